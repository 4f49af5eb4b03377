// The dispatcher's own cost: "dayGet" for a past date on a planner of 100,000 tasks, next to the
// same load_day called directly (the difference is argument reading and writing the answer's
// text); and one round of what the desktop program calls while a person works on a planner of
// everyday size. Both call the dispatcher as the desktop program does, for the answer as text.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "quillary/day.hpp"
#include "quillary/dispatch.hpp"
#include "quillary/records.hpp"
#include "bench_support.hpp"
#include "ids.hpp"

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
    auto r = dispatch_text(*p.store, "dayGet", json{{"date", kPastDate}});
    if (!r || r->find("\"tasks\":[]") != std::string::npos) state.SkipWithError("dayGet failed");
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

// A planner of everyday size: two months of tasks around today (10 a day, every third done, the
// first of each day timed), five routines and a note a day.
void fill_everyday_planner(Store& store) {
  if (!store.exec("BEGIN IMMEDIATE")) std::abort();
  const Date today{2026, 3, 10};
  for (int i = 0; i < 600; ++i) {
    Task t;
    t.id = "task-" + std::to_string(1000 + i);
    t.title = (i % 7 == 0 ? "Budget review " : "Call about ") + std::to_string(i);
    t.scheduled_date = format_date(add_days(today, i / 10 - 30));
    if (i % 10 == 0) t.start_time = "09:00";
    if (i % 3 == 0) {
      t.status = "done";
      t.completed_at = *t.scheduled_date + " 18:00:00";
    }
    t.sort_order = i + 1;
    t.created_at = t.updated_at = "2026-02-01 08:00:00";
    t.created_by = t.updated_by = "user";
    if (!insert_task(store, t)) std::abort();
  }
  for (int i = 0; i < 5; ++i) {
    Routine r;
    r.id = "routine-" + std::to_string(100 + i);
    r.title = "Routine " + std::to_string(i);
    r.cadence = i % 2 == 0 ? "daily" : "weekly";
    r.weekday_mask = 1 << i;
    r.sort_order = i;
    r.created_at = "2026-02-01 08:00:00";
    if (!upsert_routine(store, r)) std::abort();
  }
  for (int i = 0; i < 60; ++i) {
    const std::string day = format_date(add_days(today, i - 59));
    if (!upsert_note(store, Note{day, "- met Ana\n- budget review", 1, day + " 20:00:00", "user"}))
      std::abort();
  }
  if (!store.exec("COMMIT")) std::abort();
}

struct EverydayPlanner : bench::ScratchPlanner {
  EverydayPlanner() : ScratchPlanner("dispatch-round-bench", fill_everyday_planner) {}
};

// One round: today's page, two writes (a task marked done and open again), undo, redo, a search,
// the activity list and the month's summary. The planner ends each round as it began, apart from
// the change log.
void BM_DispatchRound(benchmark::State& state) {
  static EverydayPlanner p;
  Store& store = *p.store;
  const json day = {{"date", "2026-03-10"}};
  const json done = {{"ops", json::array({{{"type", "task.update"},
                                           {"id", "task-1400"},
                                           {"patch", {{"status", "done"}}}}})}};
  const json open = {{"ops", json::array({{{"type", "task.update"},
                                           {"id", "task-1400"},
                                           {"patch", {{"status", "todo"}}}}})}};
  const json query = {{"query", "budget"}};
  const json month = {{"from", "2026-03-01"}, {"to", "2026-03-31"}};
  // Each call's share, in microseconds per round, as counters beside the round's time.
  constexpr std::size_t kCalls = 8;
  std::array<std::chrono::steady_clock::duration, kCalls> spent{};
  auto call = [&](std::size_t slot, std::string_view method, const json& params) {
    const auto start = std::chrono::steady_clock::now();
    auto r = dispatch_text(store, method, params);
    spent[slot] += std::chrono::steady_clock::now() - start;
    if (!r) state.SkipWithError((std::string(method) + " failed: " + r.error().message).c_str());
    benchmark::DoNotOptimize(r);
  };
  for (auto _ : state) {
    call(0, "dayGet", day);
    call(1, "apply", done);
    call(2, "apply", open);
    call(3, "undo", nullptr);
    call(4, "redo", nullptr);
    call(5, "search", query);
    call(6, "activityList", json::object());
    call(7, "daysSummary", month);
  }
  static constexpr const char* kNames[kCalls] = {"dayGet_us", "apply1_us", "apply2_us", "undo_us",
                                                 "redo_us",   "search_us", "activity_us",
                                                 "summary_us"};
  for (std::size_t i = 0; i < kCalls; ++i) {
    state.counters[kNames[i]] = benchmark::Counter(
        std::chrono::duration<double, std::micro>(spent[i]).count(), benchmark::Counter::kAvgIterations);
  }
}
BENCHMARK(BM_DispatchRound)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
