// JSON export of a 100,000-task planner through export_json_to_file: the whole command (date,
// dialog, document, writing, replace) and the time the Db lock is held.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>

#include <quillary/records.hpp>

#include "features/exports.hpp"

using namespace quillary;
using namespace quillary::desktop;
namespace fs = std::filesystem;

namespace {

// These words are drawn by a generator seeded with 7, so every run builds the same planner.
const char* const kWords[] = {"call", "email", "review", "draft", "plan", "buy", "fix", "book", "pay", "clean",
                              "report", "meeting", "groceries", "dentist", "garden", "invoice", "budget"};

struct Planner {
  // The process id in the name keeps concurrent runs apart. The constructor clears any leftover
  // folder first.
  fs::path dir = fs::temp_directory_path() / ("quillary-export-bench-" + std::to_string(::getpid()));
  // The store is optional so the destructor can close it with `reset` before the folder is
  // deleted.
  std::optional<PoisonMutex<Store>> db;

  Planner() {
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto s = open_store(dir / "quillary.db", fixed_clock({2026, 3, 10, 9, 30, 0}));
    if (!s) std::abort();
    std::mt19937 rng(7);
    auto word = [&] { return std::string(kWords[rng() % std::size(kWords)]); };
    // All inserts run in one transaction, 100,000 tasks and 2,000 notes committed together, so
    // building stays fast.
    if (!s->exec("BEGIN IMMEDIATE")) std::abort();
    for (int i = 0; i < 100000; ++i) {
      Task t;
      t.id = "task-" + std::to_string(1000000 + i);
      t.title = word() + " " + word() + " " + std::to_string(i % 97);
      if (i % 5 == 0) t.note = "Remember to " + word() + " the " + word() + " before " + word() + ".";
      // Every 50th task stays undated. The rest are spread over the 1826 days starting from
      // 2021-03-11.
      if (i % 50 != 0) t.scheduled_date = format_date(add_days(Date{2021, 3, 11}, i % 1826));
      if (i % 3 == 0) {
        t.status = "done";
        t.completed_at = "2025-01-02 10:00:00";
      }
      if (i % 4 == 0) t.start_time = "09:00";
      t.sort_order = i + 1;
      t.created_at = t.updated_at = "2025-01-01 08:00:00";
      t.created_by = t.updated_by = "user";
      if (!insert_task(*s, t)) std::abort();
    }
    for (int i = 0; i < 2000; ++i) {
      Note n;
      n.date = format_date(add_days(Date{2021, 3, 11}, i));
      n.content_md = "# Day " + std::to_string(i) + "\n\n- " + word() + " " + word() + "\n- " + word() + "\n";
      n.rev = 1;
      n.updated_at = "2025-01-01 08:00:00";
      n.updated_by = "user";
      if (!upsert_note(*s, n)) std::abort();
    }
    if (!s->exec("COMMIT")) std::abort();
    // The store goes behind the lock only after the commit.
    db.emplace(std::move(*s));
  }
  ~Planner() {
    db.reset();
    fs::remove_all(dir);
  }
};

// This is declared ahead so the first benchmark can use the function-local static below. The
// planner is built once, on first use, and shared by all three benchmarks.
Planner& shared_planner();

void BM_ExportJsonToFile_100k(benchmark::State& state) {
  Planner& planner = shared_planner();
  const StoreAccess plain = store_access(*planner.db);
  double held_ms = 0;
  double worst_held_ms = 0;
  // The same access, timing each hold of the lock.
  const StoreAccess timed = [&](const std::function<void(Store&)>& work) {
    return plain([&](Store& s) {
      const auto t0 = std::chrono::steady_clock::now();
      work(s);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      held_ms += ms;
      worst_held_ms = std::max(worst_held_ms, ms);
    });
  };
  const fs::path target = planner.dir / "Quillary Export.json";
  // The dialog always answers the same target, so each iteration replaces the previous file.
  const SaveDialog dialog = [&](const SaveDialogRequest&) -> desktop::Result<std::optional<fs::path>> { return target; };
  RevealState reveal(planner.dir / "quillary.db");
  for (auto _ : state) {
    auto r = export_json_to_file(timed, dialog, reveal);
    if (!r) state.SkipWithError(r.error().message.c_str());
  }
  // The held time is averaged per iteration. `file_mb` reads the file left by the last run.
  state.counters["db_held_ms"] = benchmark::Counter(held_ms / static_cast<double>(state.iterations()));
  state.counters["db_held_worst_ms"] = worst_held_ms;
  state.counters["file_mb"] = static_cast<double>(fs::file_size(target)) / 1e6;
}
BENCHMARK(BM_ExportJsonToFile_100k)->Unit(benchmark::kMillisecond)->Iterations(5);

Planner& shared_planner() {
  static Planner planner;
  return planner;
}

// The two halves of the command: the core's read of the export's records under the Db lock, and
// the file's text written after it.
void BM_ReadExport_100k(benchmark::State& state) {
  // The lock stays held across all iterations, so only the core's read of the records is timed.
  auto guard = shared_planner().db->lock();
  for (auto _ : state) benchmark::DoNotOptimize(build_export_document(*guard));
}
BENCHMARK(BM_ReadExport_100k)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WriteExport_100k(benchmark::State& state) {
  auto guard = shared_planner().db->lock();
  auto doc = build_export_document(*guard);
  std::size_t bytes = 0;
  // The counting sink discards the bytes, so only the generation of the text is timed, not any
  // disk writing.
  const ContentSink count = [&](std::string_view piece) -> desktop::Result<void> {
    bytes += piece.size();
    return {};
  };
  for (auto _ : state) benchmark::DoNotOptimize(write_export_file(*doc, count));
}
BENCHMARK(BM_WriteExport_100k)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
