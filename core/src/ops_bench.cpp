// One batch of 100 task additions on the large planner of bench_support.hpp (100,000 tasks).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "quillary/ops.hpp"

using namespace quillary;
using nlohmann::json;

namespace {

// Passes ScratchPlanner a name and a lambda that fills the store with the large planner, dated
// from kBenchNow.
struct Planner : bench::ScratchPlanner {
  Planner()
      : ScratchPlanner("ops-bench", [](Store& s) { bench::fill_large_planner(s, date_of(bench::kBenchNow)); }) {}
};

// Built once, outside the timed loop; the titles differ by their number and all share one
// scheduled date.
std::vector<json> hundred_adds() {
  std::vector<json> ops;
  for (int i = 0; i < 100; ++i)
    ops.push_back({{"type", "task.add"},
                   {"task", {{"title", "New task " + std::to_string(i)}, {"scheduledDate", "2026-03-10"}}}});
  return ops;
}

// A function-local static, so both benchmarks share one planner built on first use, and every
// timed batch adds 100 more tasks to that same store.
Planner& planner() {
  static Planner p;
  return p;
}

// Batch after batch on one connection.
void BM_Batch100AddsOn100kTasks(benchmark::State& state) {
  Planner& p = planner();
  const auto ops = hundred_adds();
  for (auto _ : state) {
    auto r = apply_batch(*p.store, ops, "agent:bench", std::nullopt);
    // A batch without an id wrote nothing, so its time would not be the time of the additions.
    if (!r || !r->batch_id) state.SkipWithError("batch failed");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Batch100AddsOn100kTasks)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same after another connection (the other program) has written.
void BM_Batch100AddsOn100kTasksAfterOtherWriter(benchmark::State& state) {
  Planner& p = planner();
  // A second connection on quillary.db in the planner's directory, with its own fixed clock.
  auto other = open_store(p.dir / "quillary.db", fixed_clock({2026, 3, 10, 9, 30, 0}));
  if (!other) {
    state.SkipWithError("cannot open a second connection");
    return;
  }
  const auto ops = hundred_adds();
  const std::vector<json> other_ops = {
      {{"type", "note.write"}, {"date", "2026-03-10"}, {"mode", "append"}, {"markdown", "x"}}};
  for (auto _ : state) {
    // The other connection's note append is left out of the timing; only the main store's batch
    // that follows it is measured.
    state.PauseTiming();
    if (!apply_batch(*other, other_ops, "user", std::nullopt)) state.SkipWithError("other writer failed");
    state.ResumeTiming();
    auto r = apply_batch(*p.store, ops, "agent:bench", std::nullopt);
    if (!r || !r->batch_id) state.SkipWithError("batch failed");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Batch100AddsOn100kTasksAfterOtherWriter)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
