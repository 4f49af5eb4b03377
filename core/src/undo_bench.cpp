// Undo of one batch of 1,000 changes, on a planner file in a scratch folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quillary/ops.hpp"
#include "bench_support.hpp"
#include "undo.hpp"

using namespace quillary;
using nlohmann::json;

namespace {

// Prefixes the scratch name with "undo-bench-", so the adds and updates benchmarks each get their
// own named scratch planner.
struct Planner : bench::ScratchPlanner {
  explicit Planner(const std::string& name) : ScratchPlanner("undo-bench-" + name) {}
};

// Undo a batch of `kind` 1,000 changes; each iteration first redoes it (not timed).
void run_undo(benchmark::State& state, Planner& p) {
  // Each iteration needs a batch in effect to undo, so it first redoes the batch the previous undo
  // pushed onto the user's redo stack, with the timer paused.
  for (auto _ : state) {
    state.PauseTiming();
    auto redo = redo_batch(*p.store, std::nullopt, "user");
    if (!redo || !redo->batch_id) state.SkipWithError("redo failed");
    state.ResumeTiming();
    // With no batch id and no kind, this undoes the newest batch of kind "user", which is the
    // batch the redo above just put back.
    auto r = undo_batch(*p.store, std::nullopt, std::nullopt, "user");
    if (!r || !r->batch_id) state.SkipWithError("undo failed");
    benchmark::DoNotOptimize(r);
  }
}

// Undoing 1,000 additions deletes 1,000 rows (and their search entries).
void BM_UndoBatchOf1000Adds(benchmark::State& state) {
  Planner p("adds");
  std::vector<json> ops;
  for (int i = 0; i < 1000; ++i) {
    ops.push_back({{"type", "task.add"},
                   {"task", {{"title", "Task number " + std::to_string(i)}, {"scheduledDate", "2026-03-10"}}}});
  }
  // The batch is undone once before the loop so that the first iteration's redo finds its id on
  // the redo stack.
  auto applied = apply_batch(*p.store, ops, "user", std::nullopt);
  if (!applied || !applied->batch_id) std::abort();
  if (!undo_batch(*p.store, std::nullopt, std::nullopt, "user")) std::abort();
  run_undo(state, p);
}
BENCHMARK(BM_UndoBatchOf1000Adds)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Undoing 1,000 title changes rewrites 1,000 rows with their snapshots.
void BM_UndoBatchOf1000Updates(benchmark::State& state) {
  Planner p("updates");
  std::vector<json> adds, updates;
  for (int i = 0; i < 1000; ++i) {
    // Fixed ids let each update op name the task its matching add creates.
    const std::string id = "task-" + std::to_string(10000 + i);
    adds.push_back({{"type", "task.add"}, {"task", {{"id", id}, {"title", "Task " + std::to_string(i)}}}});
    updates.push_back({{"type", "task.update"}, {"id", id}, {"patch", {{"title", "Renamed " + std::to_string(i)}}}});
  }
  // The adds form a batch of their own, so the undo below and the timed undos only touch the newer
  // batch of updates.
  if (!apply_batch(*p.store, adds, "user", std::nullopt)) std::abort();
  auto applied = apply_batch(*p.store, updates, "user", std::nullopt);
  if (!applied || !applied->batch_id) std::abort();
  if (!undo_batch(*p.store, std::nullopt, std::nullopt, "user")) std::abort();
  run_undo(state, p);
}
BENCHMARK(BM_UndoBatchOf1000Updates)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
