// Speed and size of the running server, measured through its pipes as a client sees them:
// start-up to the initialize answer, one get_day round trip on a planner of 100,000 tasks, the
// resident memory of an idle server, and a burst of 10,000 pipelined calls.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "quillary/dates.hpp"
#include "quillary/store.hpp"
#include "test_support.hpp"

namespace qmcp::testing {
namespace {

// A planner file with `count` tasks spread over ten years around today: past tasks are done,
// about one in five thousand of them left open (overdue), later ones open.
std::string large_planner(TempDir& dir, int count) {
  const std::string path = dir.file("large.db");
  auto store = quillary::open_store(path);
  if (!store) throw std::runtime_error(store.error().message);
  const std::string sql =
      "BEGIN;"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " +
      std::to_string(count) +
      ") INSERT INTO tasks (id, title, note, status, scheduled_date, start_time, end_time, source, "
      "source_ref, sort_order, created_at, updated_at, completed_at, deleted_at, created_by, "
      "updated_by) SELECT printf('t%011d', i), 'Task number ' || i, CASE WHEN i % 7 = 0 THEN "
      "'a short note' ELSE '' END, CASE WHEN (i % 3650) < 1825 AND i % 5000 <> 0 THEN 'done' ELSE "
      "'todo' END, date('now', 'localtime', ((i % 3650) - 1825) || ' days'), NULL, NULL, 'manual', "
      "NULL, i, '2024-01-01 00:00:00', '2024-01-01 00:00:00', CASE WHEN (i % 3650) < 1825 AND i % "
      "5000 <> 0 THEN '2024-01-01 00:00:00' END, NULL, 'user', 'user' FROM n;"
      "COMMIT;";
  if (auto r = store->exec(sql); !r) throw std::runtime_error(r.error().message);
  return path;
}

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

// Argument 0: today's page (with the overdue lists); 1: tomorrow's page.
void BM_GetDayRoundTripOn100kTasks(benchmark::State& state) {
  static TempDir dir;
  static const std::string path = large_planner(dir, 100000);
  std::string args = "{}";
  if (state.range(0) == 1) {
    auto tomorrow = quillary::add_days(quillary::date_of(quillary::system_local_now()), 1);
    args = R"({"date":")" + quillary::format_date(tomorrow) + R"("})";
  }
  McpProcess p({"--db", path});
  p.send(initialize_line());
  p.read_line();
  int id = 1;
  std::size_t bytes = 0;
  for (auto _ : state) {
    p.send(call_line(id++, "get_day", args));
    auto line = p.read_line();
    if (!line) state.SkipWithError("no answer");
    bytes = line ? line->size() : 0;
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
  p.close_stdin();
  p.wait();
}
BENCHMARK(BM_GetDayRoundTripOn100kTasks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
