// Speed and size of the running server, measured through its pipes as a client sees them:
// start-up to the initialize answer, get_day and search round trips on a planner of 100,000
// tasks (today's page also beside the core's own read of it, and a short Chinese query beside a
// bare scan of the texts), 100 task additions after the other program wrote, the resident memory
// of an idle server, and a burst of 10,000 pipelined calls.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "bench_ratio.hpp"
#include "bench_support.hpp"
#include "quillary/day.hpp"
#include "quillary/dates.hpp"
#include "quillary/ops.hpp"
#include "quillary/store.hpp"
#include "test_support.hpp"

namespace qmcp::testing {
namespace {

// The large planner of the core's benchmarks (100,000 tasks over five years, 2,000 notes, 50
// routines), made around the real today, since the server reads the system clock; in English or
// in Chinese.
struct LargePlannerFile {
  TempDir dir;
  std::string path = dir.file("large.db");
  quillary::Date today = quillary::date_of(quillary::system_local_now());
  quillary::bench::LargePlanner shape = quillary::bench::large_planner_shape(today);
  explicit LargePlannerFile(const quillary::bench::PlannerTexts& texts = quillary::bench::kEnglishTexts) {
    quillary::bench::in_child_process([&] {
      auto store = quillary::open_store(path);
      if (!store) std::abort();
      quillary::bench::fill_large_planner(*store, today, texts);
    });
  }
};

LargePlannerFile& large_planner() {
  static LargePlannerFile file;
  return file;
}

LargePlannerFile& chinese_planner() {
  static LargePlannerFile file(quillary::bench::kChineseTexts);
  return file;
}

// A server on `file`, past its initialize answer.
struct Server {
  McpProcess process;
  int next_id = 1;
  explicit Server(const LargePlannerFile& file) : process({"--db", file.path}) {
    process.send(initialize_line());
    process.read_line();
  }
  ~Server() {
    process.close_stdin();
    process.wait();
  }
  // One tools/call round trip: the answer line, or none.
  std::optional<std::string> call(const std::string& tool, const std::string& args) {
    process.send(call_line(next_id++, tool, args));
    return process.read_line();
  }
};

void BM_StartToInitializeAnswer(benchmark::State& state) {
  TempDir dir;
  const std::string path = dir.file("planner.db");
  { run_mcp({"--db", path}, initialize_line() + "\n"); }  // create the file once
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    McpProcess p({"--db", path});
    p.send(initialize_line());
    auto line = p.read_line();
    auto end = std::chrono::steady_clock::now();
    if (!line) state.SkipWithError("no initialize answer");
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    p.close_stdin();
    p.wait();
  }
}
BENCHMARK(BM_StartToInitializeAnswer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// One get_day round trip through the server's pipes. Argument 0: today's page (with its ~500
// overdue tasks); 1: tomorrow's page; 2: a busy past day.
void BM_GetDayRoundTripOn100kTasks(benchmark::State& state) {
  LargePlannerFile& file = large_planner();
  std::string args = "{}";
  if (state.range(0) == 1) {
    auto tomorrow = quillary::add_days(quillary::date_of(quillary::system_local_now()), 1);
    args = R"({"date":")" + quillary::format_date(tomorrow) + R"("})";
  } else if (state.range(0) == 2) {
    args = R"({"date":")" + file.shape.busy_day + R"("})";
  }
  Server server(file);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto line = server.call("get_day", args);
    if (!line) state.SkipWithError("no answer");
    bytes = line ? line->size() : 0;
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GetDayRoundTripOn100kTasks)->Arg(0)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SearchTwoWordsRoundTripOn100kTasks(benchmark::State& state) {
  LargePlannerFile& file = large_planner();
  Server server(file);
  const std::string args = R"({"query":")" + file.shape.two_words + R"("})";
  for (auto _ : state) {
    if (!server.call("search", args)) state.SkipWithError("no answer");
  }
}
BENCHMARK(BM_SearchTwoWordsRoundTripOn100kTasks)->UseRealTime()->Unit(benchmark::kMillisecond);

// The round trips held to their anchors, measured by turns in one loop (bench_ratio.hpp): counter
// `ratio` is the server's total time over the anchor's.

// get_day for today (about 500 overdue tasks) beside the core's own read of the same page, on a
// connection of this process.
void BM_RatioGetDayTodayRoundTripToLoadDay(benchmark::State& state) {
  LargePlannerFile& file = large_planner();
  quillary::bench::use_warm_heap();
  auto store = quillary::open_store(file.path);
  if (!store) {
    state.SkipWithError("cannot open a second connection");
    return;
  }
  const std::string today = quillary::format_date(file.today);
  Server server(file);
  if (!server.call("get_day", "{}")) state.SkipWithError("no answer");  // today's instances made here
  std::size_t bytes = 0;
  quillary::bench::measure_ratio(
      state,
      [&] {
        auto line = server.call("get_day", "{}");
        if (!line) state.SkipWithError("no answer");
        bytes = line ? line->size() : 0;
      },
      [&] {
        auto day = quillary::load_day(*store, today);
        if (!day) state.SkipWithError("load_day failed");
        benchmark::DoNotOptimize(day);
      },
      "server_us", "load_day_us");
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RatioGetDayTodayRoundTripToLoadDay)->UseRealTime()->Unit(benchmark::kMillisecond);

// search with a two-character Chinese query, which the scan answers, beside the bare scan of the
// same texts for it. Argument 0: "会议", in about a third of the tasks and nearly every note; 1: a
// query found nowhere.
void BM_RatioShortCjkSearchRoundTripToBareScan(benchmark::State& state) {
  LargePlannerFile& file = chinese_planner();
  const std::string query = state.range(0) == 0 ? quillary::bench::kCjkShortQuery : quillary::bench::kCjkAbsentQuery;
  const std::string args = R"({"query":")" + query + R"("})";
  quillary::bench::BareQuery bare(file.path, quillary::bench::kBareTextScanSql);
  Server server(file);
  std::size_t bytes = 0;
  quillary::bench::measure_ratio(
      state,
      [&] {
        auto line = server.call("search", args);
        if (!line) state.SkipWithError("no answer");
        bytes = line ? line->size() : 0;
      },
      [&] { bare.run(query); }, "server_us", "bare_us");
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RatioShortCjkSearchRoundTripToBareScan)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// add_tasks with 100 items right after another connection (the other program) wrote a note.
void BM_Add100TasksAfterOtherWriterRoundTrip(benchmark::State& state) {
  LargePlannerFile& file = large_planner();
  auto other = quillary::open_store(file.path);
  if (!other) {
    state.SkipWithError("cannot open a second connection");
    return;
  }
  Server server(file);
  std::string items;
  for (int i = 0; i < 100; ++i) items += std::string(i ? "," : "") + R"({"title":"New task )" + std::to_string(i) + R"("})";
  const std::string args = R"({"tasks":[)" + items + "]}";
  const std::vector<nlohmann::json> other_ops = {
      {{"type", "note.write"}, {"date", file.shape.today}, {"mode", "append"}, {"markdown", "x"}}};
  for (auto _ : state) {
    state.PauseTiming();
    if (!quillary::apply_batch(*other, other_ops, "user", std::nullopt)) state.SkipWithError("other writer failed");
    state.ResumeTiming();
    auto line = server.call("add_tasks", args);
    if (!line || line->find("\"isError\":true") != std::string::npos) state.SkipWithError("add_tasks failed");
  }
}
BENCHMARK(BM_Add100TasksAfterOtherWriterRoundTrip)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_IdleResidentMemory(benchmark::State& state) {
  TempDir dir;
  const std::string path = dir.file("planner.db");
  long rss = 0;
  for (auto _ : state) {
    McpProcess p({"--db", path});
    p.send(initialize_line());
    p.read_line();
    p.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    p.read_line();
    p.send(call_line(2, "get_overview", "{}"));
    p.read_line();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    rss = p.rss_kib();
    p.close_stdin();
    p.wait();
  }
  state.counters["rss_kib"] = static_cast<double>(rss);
}
BENCHMARK(BM_IdleResidentMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

// 10,000 search calls (1 KiB of search text each) sent back to back without waiting for
// answers, then all answers read: the time for the whole burst, and how far the server's peak
// resident memory rose above its size after one such call.
void BM_TenThousandPipelinedCalls(benchmark::State& state) {
  TempDir dir;
  const std::string path = dir.file("planner.db");
  const int kCalls = 10000;
  const std::string args = R"({"query":")" + std::string(1024, 'q') + R"("})";
  std::string burst;
  for (int i = 0; i < kCalls; ++i) burst += call_line(100 + i, "search", args) + "\n";
  long growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    McpProcess p({"--db", path});
    p.send(initialize_line());
    p.read_line();
    p.send(call_line(1, "search", args));
    p.read_line();
    const long before = p.peak_rss_kib();
    state.ResumeTiming();
    p.send_raw(burst);
    for (int i = 0; i < kCalls; ++i)
      if (!p.read_line(std::chrono::seconds(60))) state.SkipWithError("an answer is missing");
    state.PauseTiming();
    growth = p.peak_rss_kib() - before;
    p.close_stdin();
    p.wait();
    state.ResumeTiming();
  }
  state.counters["calls_per_s"] =
      benchmark::Counter(static_cast<double>(kCalls), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_rss_growth_kib"] = static_cast<double>(growth);
}
BENCHMARK(BM_TenThousandPipelinedCalls)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qmcp::testing

BENCHMARK_MAIN();
