// The dispatcher's own cost: "dayGet" for a past date on a planner of 100,000 tasks, next to the
// same load_day called directly (the difference is argument reading and the JSON conversion).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "bench_support.hpp"
#include "quillary/day.hpp"
#include "quillary/dispatch.hpp"
#include "quillary/records.hpp"
#include "quillary/rules.hpp"

using namespace quillary;
using nlohmann::json;

namespace {

constexpr const char* kPastDate = "2025-06-15";

// 100,000 tasks spread over the 365 days of 2025 (about 274 a day), a third of them done.
void fill_planner(Store& store) {
  if (!store.exec("BEGIN IMMEDIATE")) std::abort();
  const Date first{2025, 1, 1};
  for (int i = 0; i < 100000; ++i) {
    Task t;
    t.id = new_id();
    t.title = "Existing task number " + std::to_string(i);
    t.scheduled_date = format_date(add_days(first, i % 365));
    if (i % 5 == 0) t.start_time = "09:00";
    if (i % 3 == 0) {
      t.status = "done";
      t.completed_at = "2025-12-31 18:00:00";
    }
    t.sort_order = i + 1;
    t.created_at = t.updated_at = "2025-01-01 08:00:00";
    t.created_by = t.updated_by = "user";
    if (!insert_task(store, t)) std::abort();
  }
  if (!store.exec("COMMIT")) std::abort();
}

struct Planner : bench::ScratchPlanner {
  Planner() : ScratchPlanner("dispatch-bench", fill_planner) {}
};

Planner& planner() {
  static Planner p;
  return p;
}

void BM_DispatchDayGetPastDateOn100kTasks(benchmark::State& state) {
  Planner& p = planner();
  for (auto _ : state) {
    auto r = dispatch(*p.store, "dayGet", json{{"date", kPastDate}});
    if (!r || (*r)["tasks"].empty()) state.SkipWithError("dayGet failed");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DispatchDayGetPastDateOn100kTasks)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_LoadDayPastDateOn100kTasks(benchmark::State& state) {
  Planner& p = planner();
  for (auto _ : state) {
    auto r = load_day(*p.store, kPastDate);
    if (!r || r->tasks.empty()) state.SkipWithError("load_day failed");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_LoadDayPastDateOn100kTasks)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
