// The store reads on a generated planner of 100,000 tasks over five years, 50 routines, 2,000
// notes and 2,000 batches in the change log: the day page of a past date, search by the full-text
// path and by the scan, an activity page of 500 batches, and both exports (time and peak memory).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "quillary/activity.hpp"
#include "quillary/day.hpp"
#include "quillary/export.hpp"
#include "quillary/search.hpp"

using namespace quillary;

namespace {

const char* const kWords[] = {"call", "email", "review", "draft", "plan", "buy", "fix", "book", "pay", "clean",
                              "report", "meeting", "groceries", "dentist", "garden", "invoice", "budget",
                              "slides", "backup", "laundry", "train", "tickets", "gift", "doctor", "taxes"};

struct Planner : bench::ScratchPlanner {
  Planner() : ScratchPlanner("reads-bench") {
    std::mt19937 rng(7);
    auto word = [&] { return std::string(kWords[rng() % std::size(kWords)]); };
    const Date first{2021, 3, 11};
    if (!store->exec("BEGIN IMMEDIATE")) std::abort();
    for (int i = 0; i < 100000; ++i) {
      Task t;
      t.id = "task-" + std::to_string(1000000 + i);
      t.title = word() + " " + word() + " " + std::to_string(i % 97);
      if (i % 1000 == 7) t.title += " zebra";
      if (i % 5 == 0) t.note = "Remember to " + word() + " the " + word() + " before " + word() + ".";
      if (i % 50 != 0) t.scheduled_date = format_date(add_days(first, i % 1826));
      if (i % 3 == 0) t.status = "done";
      if (i % 4 == 0) t.start_time = "09:00";
      if (i % 40 == 0) t.deleted_at = "2025-01-01 10:00:00";
      t.sort_order = i + 1;
      t.created_at = t.updated_at = "2025-01-01 08:00:00";
      if (!insert_task(*store, t)) std::abort();
    }
    for (int i = 0; i < 50; ++i) {
      Routine r;
      r.id = "routine-" + std::to_string(100 + i);
      r.title = word() + " routine";
      r.cadence = i % 4 == 0 ? "daily" : i % 4 == 1 ? "weekday" : i % 4 == 2 ? "weekly" : "monthly";
      r.weekday_mask = i % 127;
      r.monthday_mask = (1 << (i % 31)) | (1 << 30);
      r.sort_order = i;
      r.created_at = "2025-01-01 08:00:00";
      if (!upsert_routine(*store, r)) std::abort();
    }
    for (int i = 0; i < 2000; ++i) {
      Note n;
      n.date = format_date(add_days(first, i));
      for (int line = 0; line < 8; ++line) n.content_md += "- " + word() + " " + word() + " " + word() + "\n";
      n.rev = 1;
      if (!upsert_note(*store, n)) std::abort();
    }
    for (int b = 0; b < 2000; ++b) {
      for (int c = 0; c < 3; ++c) {
        auto st = store->prepare(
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
    if (!store->exec("COMMIT")) std::abort();
  }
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

void BM_LoadDayPast(benchmark::State& state) {
  Store& s = *planner().store;
  for (auto _ : state) {
    auto day = load_day(s, "2024-06-12");
    if (!day) state.SkipWithError("load_day failed");
    benchmark::DoNotOptimize(day);
  }
}
BENCHMARK(BM_LoadDayPast)->Unit(benchmark::kMicrosecond);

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
