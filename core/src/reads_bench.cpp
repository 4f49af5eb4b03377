// The store reads on the large planner of bench_support.hpp (100,000 tasks over five years, 50
// routines, 2,000 notes) with 2,000 batches in the change log: today's page, the page of a busy
// past day next to a bare SQLite read of the same rows, search by the full-text path (next to the
// bare full-text candidate query) and by the scan, an activity page of 500 batches, both exports
// (time and peak memory), and opening the file.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "quillary/activity.hpp"
#include "quillary/aux_indexes.hpp"
#include "quillary/day.hpp"
#include "quillary/export.hpp"
#include "quillary/search.hpp"

using namespace quillary;

namespace {

void fill_planner(Store& store) {
  bench::fill_large_planner(store, date_of(bench::kBenchNow));
  if (!store.exec("BEGIN IMMEDIATE")) std::abort();
  for (int b = 0; b < 2000; ++b) {
    for (int c = 0; c < 3; ++c) {
      auto st = store.prepare(
          "INSERT INTO changes (batch_id, at, actor, label, entity, entity_id, before_json, after_json) "
          "VALUES (?1, '2026-03-10 09:00:00', 'user', 'Edited 3 tasks', 'task', ?2, ?3, ?4)");
      if (!st) std::abort();
      (void)st->bind_text(1, "batch-" + std::to_string(b));
      (void)st->bind_text(2, "task-" + std::to_string(1000000 + b * 3 + c));
      (void)st->bind_text(3, R"({"title":"before","deletedAt":null,"note":"x"})");
      (void)st->bind_text(4, R"({"title":"after","deletedAt":null,"note":"y"})");
      if (!st->run()) std::abort();
    }
  }
  if (!store.exec("COMMIT")) std::abort();
  // Today's routine instances exist from here on, as after the first look at today's page.
  if (!load_day(store, format_date(date_of(bench::kBenchNow)))) std::abort();
}

struct Planner : bench::ScratchPlanner {
  bench::LargePlanner shape = bench::large_planner_shape(date_of(bench::kBenchNow));
  Planner() : ScratchPlanner("reads-bench", fill_planner) {}
};

Planner& planner() {
  static Planner p;
  return p;
}

double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Today's page: the page the desktop program asks for at start and after every change.
void BM_LoadDayToday(benchmark::State& state) {
  Planner& p = planner();
  std::size_t overdue = 0;
  for (auto _ : state) {
    auto day = load_day(*p.store, p.shape.today);
    if (!day) state.SkipWithError("load_day failed");
    overdue = day->overdue.size();
    benchmark::DoNotOptimize(day);
  }
  state.counters["overdue"] = static_cast<double>(overdue);
}
BENCHMARK(BM_LoadDayToday)->Unit(benchmark::kMicrosecond);

void BM_LoadDayPast(benchmark::State& state) {
  Store& s = *planner().store;
  for (auto _ : state) {
    auto day = load_day(s, "2024-06-12");
    if (!day) state.SkipWithError("load_day failed");
    benchmark::DoNotOptimize(day);
  }
}
BENCHMARK(BM_LoadDayPast)->Unit(benchmark::kMicrosecond);

void BM_LoadDayBusyPast(benchmark::State& state) {
  Planner& p = planner();
  std::size_t tasks = 0;
  for (auto _ : state) {
    auto day = load_day(*p.store, p.shape.busy_day);
    if (!day) state.SkipWithError("load_day failed");
    tasks = day->tasks.size();
    benchmark::DoNotOptimize(day);
  }
  state.counters["tasks"] = static_cast<double>(tasks);
}
BENCHMARK(BM_LoadDayBusyPast)->Unit(benchmark::kMicrosecond);

// Steps through a prepared statement on a second connection to the same file and touches every
// column of every row, as the least any reader of those rows must do.
struct BareQuery {
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  BareQuery(const std::filesystem::path& file, const char* sql) {
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) std::abort();
    sqlite3_exec(db, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) std::abort();
  }
  ~BareQuery() {
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
  std::size_t run(const std::string& param) {
    sqlite3_bind_text(stmt, 1, param.data(), static_cast<int>(param.size()), SQLITE_STATIC);
    std::size_t rows = 0, bytes = 0;
    const int columns = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      ++rows;
      for (int c = 0; c < columns; ++c) {
        if (sqlite3_column_type(stmt, c) == SQLITE_INTEGER) {
          bytes += static_cast<std::size_t>(sqlite3_column_int64(stmt, c) & 1);
        } else {
          benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
          bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
        }
      }
    }
    sqlite3_reset(stmt);
    benchmark::DoNotOptimize(bytes);
    return rows;
  }
};

// The same rows as BM_LoadDayBusyPast's task list, read bare.
void BM_BareReadBusyPast(benchmark::State& state) {
  Planner& p = planner();
  const std::string sql = "SELECT " + task_columns() +
                          " FROM tasks WHERE scheduled_date = ?1 AND deleted_at IS NULL ORDER BY sort_order, id";
  BareQuery q(p.file(), sql.c_str());
  std::size_t rows = 0;
  for (auto _ : state) rows = q.run(p.shape.busy_day);
  state.counters["tasks"] = static_cast<double>(rows);
}
BENCHMARK(BM_BareReadBusyPast)->Unit(benchmark::kMicrosecond);

void BM_Search(benchmark::State& state, const char* query) {
  Store& s = *planner().store;
  size_t hits = 0;
  for (auto _ : state) {
    auto r = run_search(s, query, std::nullopt);
    if (!r) state.SkipWithError("search failed");
    hits = r->size();
  }
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK_CAPTURE(BM_Search, three_chars_rare, "zeb")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, three_chars_common, "pay")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, two_chars, "ta")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, two_words_fts, "pay invoice")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, two_common_words, "budget review")->Unit(benchmark::kMillisecond);

// The full-text candidates of "budget review" alone: the statement search starts from, read bare.
void BM_BareFullTextCandidates(benchmark::State& state) {
  Planner& p = planner();
  BareQuery q(p.file(),
              "SELECT r.kind, r.ref FROM search_fts f JOIN search_ref r ON r.id = f.rowid "
              "WHERE search_fts MATCH ?1");
  std::size_t rows = 0;
  for (auto _ : state) rows = q.run(fts_match_text(search_terms(p.shape.two_words)));
  state.counters["candidates"] = static_cast<double>(rows);
}
BENCHMARK(BM_BareFullTextCandidates)->Unit(benchmark::kMillisecond);

// The ratios the planner is held to, measured by turns in one loop so that both sides see the
// same machine: each iteration runs the core's read and then the bare read of the same rows.
// Counter `ratio` is the core's total time over the bare total.
template <class Core, class Bare>
void measure_ratio(benchmark::State& state, Core core, Bare bare) {
  using clock = std::chrono::steady_clock;
  clock::duration core_total{}, bare_total{};
  for (auto _ : state) {
    auto t0 = clock::now();
    core();
    auto t1 = clock::now();
    bare();
    auto t2 = clock::now();
    core_total += t1 - t0;
    bare_total += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["core_us"] = std::chrono::duration<double, std::micro>(core_total).count() / n;
  state.counters["bare_us"] = std::chrono::duration<double, std::micro>(bare_total).count() / n;
  state.counters["ratio"] = std::chrono::duration<double>(core_total).count() /
                            std::chrono::duration<double>(bare_total).count();
}

void BM_RatioBusyPastDayToBareRead(benchmark::State& state) {
  Planner& p = planner();
  const std::string sql = "SELECT " + task_columns() +
                          " FROM tasks WHERE scheduled_date = ?1 AND deleted_at IS NULL ORDER BY sort_order, id";
  BareQuery q(p.file(), sql.c_str());
  measure_ratio(
      state,
      [&] {
        auto day = load_day(*p.store, p.shape.busy_day);
        if (!day) state.SkipWithError("load_day failed");
        benchmark::DoNotOptimize(day);
      },
      [&] { q.run(p.shape.busy_day); });
}
BENCHMARK(BM_RatioBusyPastDayToBareRead)->Unit(benchmark::kMillisecond);

void BM_RatioTwoWordSearchToBareCandidates(benchmark::State& state) {
  Planner& p = planner();
  BareQuery q(p.file(),
              "SELECT r.kind, r.ref FROM search_fts f JOIN search_ref r ON r.id = f.rowid "
              "WHERE search_fts MATCH ?1");
  const std::string match = fts_match_text(search_terms(p.shape.two_words));
  measure_ratio(
      state,
      [&] {
        auto r = run_search(*p.store, p.shape.two_words, std::nullopt);
        if (!r || r->size() != 50) state.SkipWithError("search failed");
      },
      [&] { q.run(match); });
}
BENCHMARK(BM_RatioTwoWordSearchToBareCandidates)->Unit(benchmark::kMillisecond);

// Opening the planner: the first time, when the auxiliary indexes are built, and afterwards.
// Each iteration opens a fresh copy of the file (the copy is not timed).
void BM_OpenFirstTime(benchmark::State& state) {
  Planner& p = planner();
  const auto dir = p.dir / "open";
  std::filesystem::create_directories(dir);
  const auto original = dir / "original.db";
  std::filesystem::remove(original);
  auto vacuumed = p.store->exec("VACUUM INTO '" + original.string() + "'");
  if (!vacuumed) std::abort();
  {
    auto s = open_store(original, fixed_clock(bench::kBenchNow));
    if (!s || !drop_aux_indexes(*s)) std::abort();
  }
  const auto copy = dir / "copy.db";
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(copy.string() + suffix);
    std::filesystem::copy_file(original, copy);
    state.ResumeTiming();
    auto s = open_store(copy, fixed_clock(bench::kBenchNow));
    if (!s) state.SkipWithError("open failed");
    state.PauseTiming();
    if (s) {
      auto missing = missing_aux_indexes(*s);
      if (!missing || !missing->empty()) state.SkipWithError("indexes missing after the open");
      Store closing = std::move(*s);
    }
    state.ResumeTiming();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_OpenFirstTime)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OpenLater(benchmark::State& state) {
  Planner& p = planner();
  for (auto _ : state) {
    auto s = open_store(p.file(), fixed_clock(bench::kBenchNow));
    if (!s) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_OpenLater)->Unit(benchmark::kMicrosecond);

// What a later open does beyond earlier builds: list the table's indexes and find none missing.
void BM_OpenLaterIndexCheck(benchmark::State& state) {
  Store& s = *planner().store;
  for (auto _ : state) {
    auto missing = missing_aux_indexes(s);
    if (!missing || !missing->empty()) state.SkipWithError("indexes missing");
  }
}
BENCHMARK(BM_OpenLaterIndexCheck)->Unit(benchmark::kMicrosecond);

void BM_ActivityPage500(benchmark::State& state) {
  Store& s = *planner().store;
  for (auto _ : state) {
    auto page = read_activity(s, std::nullopt, 500);
    if (!page || page->batches.size() != 500) state.SkipWithError("activity failed");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_ActivityPage500)->Unit(benchmark::kMillisecond);

void BM_ExportJson(benchmark::State& state) {
  Store& s = *planner().store;
  size_t bytes = 0;
  for (auto _ : state) {
    auto doc = build_export_document(s);
    if (!doc) state.SkipWithError("export failed");
    bytes = write_export_document(*doc).size();
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_ExportJson)->Unit(benchmark::kMillisecond);

// The two halves of the JSON export: reading the document, and writing its text.
void BM_ExportJsonRead(benchmark::State& state) {
  Store& s = *planner().store;
  for (auto _ : state) {
    auto doc = build_export_document(s);
    if (!doc) state.SkipWithError("export failed");
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_ExportJsonRead)->Unit(benchmark::kMillisecond);

void BM_ExportJsonWrite(benchmark::State& state) {
  auto doc = build_export_document(*planner().store);
  if (!doc) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(write_export_document(*doc));
}
BENCHMARK(BM_ExportJsonWrite)->Unit(benchmark::kMillisecond);

void BM_ExportMarkdown(benchmark::State& state) {
  Store& s = *planner().store;
  size_t files = 0;
  for (auto _ : state) {
    auto out = build_markdown_export(s);
    if (!out) state.SkipWithError("export failed");
    files = out->size();
  }
  state.counters["files"] = static_cast<double>(files);
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_ExportMarkdown)->Unit(benchmark::kMillisecond);

}  // namespace
