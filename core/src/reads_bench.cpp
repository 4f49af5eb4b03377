// The store reads on the large planner of bench_support.hpp (100,000 tasks over five years, 50
// routines, 2,000 notes) with 2,000 batches in the change log: today's page, the page of a busy
// past day next to a bare SQLite read of the same rows, search by the full-text path (next to the
// bare full-text candidate query) and by the scan (also a two-character Chinese query on the same
// planner written in Chinese, next to a bare scan of the texts), an activity page of 500 batches, both exports
// (time and peak memory), and opening the file.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quillary/day.hpp"
#include "quillary/export.hpp"
#include "quillary/search.hpp"
#include "activity.hpp"
#include "aux_indexes.hpp"
#include "bench_ratio.hpp"
#include "bench_support.hpp"

using namespace quillary;
using quillary::bench::BareQuery;
using quillary::bench::measure_ratio;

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

// The ratios the planner is held to, measured by turns in one loop with the bare read of the same
// rows (bench_ratio.hpp): counter `ratio` is the core's total time over the bare total.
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

// The same planner written in Chinese (without the change log, which no search reads).
struct ChinesePlanner : bench::ScratchPlanner {
  ChinesePlanner()
      : ScratchPlanner("reads-bench-zh", [](Store& s) {
          bench::fill_large_planner(s, date_of(bench::kBenchNow), bench::kChineseTexts);
        }) {}
};

ChinesePlanner& chinese_planner() {
  static ChinesePlanner p;
  return p;
}

// A two-character query, searched by the scan, beside the bare scan of the same texts for it.
// Argument 0: "会议", in about a third of the tasks and nearly every note; 1: a query found nowhere.
void BM_RatioShortCjkSearchToBareScan(benchmark::State& state) {
  ChinesePlanner& p = chinese_planner();
  const std::string query = state.range(0) == 0 ? bench::kCjkShortQuery : bench::kCjkAbsentQuery;
  BareQuery q(p.file(), bench::kBareTextScanSql);
  std::size_t hits = 0, matches = 0;
  measure_ratio(
      state,
      [&] {
        auto r = run_search(*p.store, query, std::nullopt);
        if (!r) state.SkipWithError("search failed");
        hits = r ? r->size() : 0;
      },
      [&] { matches = q.run(query); });
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["bare_matches"] = static_cast<double>(matches);
}
BENCHMARK(BM_RatioShortCjkSearchToBareScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
