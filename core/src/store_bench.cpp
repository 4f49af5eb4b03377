// Figures for the store's hot paths: the statement cache, whole-task updates (every update
// rewrites the task's full-text row), note saves of large notes, and the list reads.
#include <benchmark/benchmark.h>

#include <string>

#include "quillary/records.hpp"
#include "quillary/settings.hpp"
#include "quillary/store.hpp"
#include "quillary/task_lists.hpp"
#include "days_summary.hpp"

using namespace quillary;

namespace {

const LocalDateTime kMorning{2026, 3, 2, 9, 0, 0};

Store make_store() {
  auto s = open_memory_store(kMorning);
  if (!s) std::abort();
  return std::move(*s);
}

Task make_task(int i, int days) {
  Task t;
  t.id = "task" + std::to_string(100000000 + i);
  t.title = "Task number " + std::to_string(i) + " with some words";
  t.note = "A short note about task " + std::to_string(i);
  t.scheduled_date = format_date(add_days(Date{2026, 1, 1}, i % days));
  t.status = i % 3 == 0 ? "done" : "todo";
  t.sort_order = i;
  t.created_at = t.updated_at = "2026-01-01 08:00:00";
  return t;
}

void fill(Store& store, int n, int days) {
  auto r = with_write_tx(store, [&]() -> Result<void> {
    for (int i = 0; i < n; ++i) {
      if (auto w = insert_task(store, make_task(i, days)); !w) return w;
    }
    return {};
  });
  if (!r) std::abort();
}

void BM_CachedStatement(benchmark::State& state) {
  Store store = make_store();
  for (auto _ : state) {
    auto s = store.prepare("SELECT value FROM meta WHERE key = ?1");
    benchmark::DoNotOptimize(s->bind_text(1, "settings"));
    benchmark::DoNotOptimize(s->step());
  }
}
BENCHMARK(BM_CachedStatement);

// Reordering a list of N tasks: N whole-row updates in one transaction.
void BM_ReorderTasks(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Store store = make_store();
  fill(store, n, 1);
  auto tasks = query_tasks(store, tasks_filter::Range{"2026-01-01", "2026-01-01", {}}, "2026-03-02");
  if (!tasks) std::abort();
  int64_t round = 0;
  for (auto _ : state) {
    ++round;
    auto r = with_write_tx(store, [&]() -> Result<void> {
      for (auto& t : *tasks) {
        t.sort_order = round * n - t.sort_order;
        if (auto w = update_task(store, t); !w) return w;
      }
      return {};
    });
    if (!r) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ReorderTasks)->Arg(500);

// Saving a large note (every save replaces the note's trigrams).
void BM_SaveLargeNote(benchmark::State& state) {
  Store store = make_store();
  std::string text;
  while (text.size() < static_cast<std::size_t>(state.range(0))) {
    text += "Line " + std::to_string(text.size()) + ": groceries, dentist, weekly review.\n";
  }
  int64_t rev = 0;
  for (auto _ : state) {
    ++rev;
    text[0] = static_cast<char>('A' + rev % 26);
    auto r = with_write_tx(store, [&] {
      return upsert_note(store, Note{"2026-03-02", text, rev, "2026-03-02 09:00:00", "user"});
    });
    if (!r) std::abort();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_SaveLargeNote)->Arg(100 << 10)->Arg(1 << 20);

// A month's range and the days summary over 10k tasks spread across a year.
void BM_RangeMonth(benchmark::State& state) {
  Store store = make_store();
  fill(store, 10000, 365);
  for (auto _ : state) {
    auto r = query_tasks(store, tasks_filter::Range{"2026-03-01", "2026-03-31", {}}, "2026-03-02");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_RangeMonth);

void BM_SummarizeYear(benchmark::State& state) {
  Store store = make_store();
  fill(store, 10000, 365);
  for (auto _ : state) {
    auto r = summarize_days(store, "2026-01-01", "2026-12-31");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SummarizeYear);

void BM_ReadSettings(benchmark::State& state) {
  Store store = make_store();
  if (!write_settings(store, nlohmann::json{{"theme", "dark"}})) std::abort();
  for (auto _ : state) {
    auto r = read_settings(store);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ReadSettings);

}  // namespace
