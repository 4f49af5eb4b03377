// The running program with a database file that another connection uses at the same time: the
// access setting read at every call, and calls that wait for a write lock held elsewhere.
#include <sqlite3.h>

#include <atomic>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "jsonio.hpp"
#include "test_support.hpp"

namespace qmcp::testing {
namespace {

// A second connection to the same file, as the desktop program would hold it.
class OtherConnection {
 public:
  explicit OtherConnection(const std::string& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    sqlite3_busy_timeout(db_, 5000);
  }
  ~OtherConnection() { sqlite3_close(db_); }
  void exec(const std::string& sql) {
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
  }
  void set_access(const std::string& level) {
    exec("INSERT INTO meta(key, value) VALUES ('settings', '{\"agentAccess\":\"" + level +
         "\"}') ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  }
  std::string actor_of_last_change() {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, "SELECT actor FROM changes ORDER BY rowid DESC LIMIT 1", -1, &st, nullptr);
    std::string actor;
    if (sqlite3_step(st) == SQLITE_ROW) actor = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return actor;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Holds a write transaction on a thread for `hold`, from construction on.
class WriteLock {
 public:
  WriteLock(const std::string& path, std::chrono::milliseconds hold) {
    std::atomic<bool> held{false};
    thread_ = std::thread([&held, path, hold] {
      OtherConnection other(path);
      other.exec("BEGIN IMMEDIATE");
      held = true;
      std::this_thread::sleep_for(hold);
      other.exec("COMMIT");
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~WriteLock() { thread_.join(); }

 private:
  std::thread thread_;
};

json parse_line(const std::optional<std::string>& line) {
  EXPECT_TRUE(line.has_value());
  auto v = line ? parse_json(*line) : std::nullopt;
  EXPECT_TRUE(v.has_value()) << line.value_or("<none>");
  return v.value_or(json());
}

class Running : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("planner.db");
    server_ = std::make_unique<McpProcess>(std::vector<std::string>{"--db", path_});
    server_->send(initialize_line("Claude Desktop"));
    ASSERT_TRUE(server_->read_line());
    server_->send(initialized_notification());
  }
  json call(int id, const std::string& tool, const std::string& args) {
    server_->send(call_line(id, tool, args));
    json answer = parse_line(server_->read_line(std::chrono::seconds(15)));
    EXPECT_EQ(answer["id"], id);
    return answer["result"];
  }

  TempDir dir_;
  std::string path_;
  std::unique_ptr<McpProcess> server_;
};

TEST_F(Running, AccessSettingIsReadAtEveryCall) {
  OtherConnection app(path_);
  app.set_access("off");
  for (const char* tool : {"get_overview", "add_tasks"}) {
    json r = call(1, tool, R"({"tasks":[{"title":"x"}]})");
    EXPECT_EQ(r["isError"], true) << tool;
    EXPECT_EQ(r["structuredContent"]["error"]["code"], "access_off") << tool;
    EXPECT_TRUE(r["structuredContent"].contains("context")) << tool;
  }

  app.set_access("read");
  json r = call(2, "get_day", "{}");
  EXPECT_EQ(r["isError"], false);
  EXPECT_EQ(r["structuredContent"]["is_today"], true);
  r = call(3, "add_tasks", R"({"tasks":[{"title":"x"}]})");
  EXPECT_EQ(r["isError"], true);
  EXPECT_EQ(r["structuredContent"]["error"]["code"], "read_only");

  app.set_access("write");
  r = call(4, "add_tasks", R"({"tasks":[{"title":"Written"}]})");
  EXPECT_EQ(r["isError"], false);
  EXPECT_EQ(r["structuredContent"]["ok_count"], 1);
  // The text block is the same value as the structured content.
  EXPECT_EQ(parse_json(r["content"][0]["text"].get<std::string>()), r["structuredContent"]);
  EXPECT_EQ(r["content"][0]["type"], "text");
  EXPECT_EQ(app.actor_of_last_change(), "agent:Claude Desktop");

  // A name in the request's metadata goes before the one from initialize.
  server_->send(R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"add_tasks","arguments":{"tasks":[{"title":"Meta"}]},"_meta":{"io.modelcontextprotocol/clientInfo":{"name":"Other\nClient"}}}})");
  EXPECT_EQ(parse_line(server_->read_line())["result"]["isError"], false);
  EXPECT_EQ(app.actor_of_last_change(), "agent:Other Client");

  server_->close_stdin();
  EXPECT_EQ(server_->wait(), 0);
  EXPECT_NE(server_->stderr_text().find("quillary-mcp: client disconnected, exiting\n"), std::string::npos);
}

TEST_F(Running, ACallWaitsForAWriteLockWhilePingsAreAnswered) {
  {
    WriteLock lock(path_, std::chrono::milliseconds(1000));
    server_->send(call_line(1, "add_tasks", R"({"tasks":[{"title":"After the lock"}]})"));
    server_->send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
    // The ping is answered while the call still waits for the lock.
    EXPECT_EQ(server_->read_line(), R"({"jsonrpc":"2.0","id":2,"result":{}})");
    json answer = parse_line(server_->read_line(std::chrono::seconds(10)));
    EXPECT_EQ(answer["id"], 1);
    EXPECT_EQ(answer["result"]["isError"], false) << answer;
    EXPECT_EQ(answer["result"]["structuredContent"]["ok_count"], 1);
  }
  {
    // A call cancelled while it still waits in line is dropped without an answer.
    WriteLock lock(path_, std::chrono::milliseconds(500));
    server_->send(call_line(10, "add_tasks", R"({"tasks":[{"title":"Kept"}]})"));
    server_->send(call_line(11, "add_tasks", R"({"tasks":[{"title":"Cancelled"}]})"));
    server_->send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":11,"reason":"user"}})");
    server_->send(R"({"jsonrpc":"2.0","id":12,"method":"ping"})");
    EXPECT_EQ(server_->read_line(), R"({"jsonrpc":"2.0","id":12,"result":{}})");
    EXPECT_EQ(parse_line(server_->read_line())["id"], 10);
    server_->send(R"({"jsonrpc":"2.0","id":13,"method":"ping"})");
    EXPECT_EQ(server_->read_line(), R"({"jsonrpc":"2.0","id":13,"result":{}})");
  }
  {
    WriteLock lock(path_, std::chrono::milliseconds(4000));
    server_->send(call_line(3, "add_tasks", R"({"tasks":[{"title":"Never"}]})"));
    server_->send(R"({"jsonrpc":"2.0","id":4,"method":"ping"})");
    EXPECT_EQ(server_->read_line(), R"({"jsonrpc":"2.0","id":4,"result":{}})");
    json answer = parse_line(server_->read_line(std::chrono::seconds(10)));
    EXPECT_EQ(answer["id"], 3);
    EXPECT_EQ(answer["result"]["isError"], true) << answer;
    EXPECT_EQ(answer["result"]["structuredContent"]["error"]["code"], "db");
  }
  // Once the lock is gone the next call goes through, with nothing left over from the failure.
  json r = call(5, "list_tasks", R"({"unscheduled":true})");
  ASSERT_EQ(r["structuredContent"]["count"], 2);
  EXPECT_EQ(r["structuredContent"]["tasks"][0]["title"], "After the lock");
  EXPECT_EQ(r["structuredContent"]["tasks"][1]["title"], "Kept");
}

TEST_F(Running, PipelinedRequestsAreAllAnsweredWhole) {
  // Calls and pings sent back to back: every answer is one whole line of JSON, each id is
  // answered once, and the calls run in the order they were sent.
  std::string burst;
  const int kCalls = 200;
  for (int i = 0; i < kCalls; ++i) {
    burst += call_line(1000 + i, "add_tasks", R"({"tasks":[{"title":"Task )" + std::to_string(i) + R"("}]})") + "\n";
    burst += R"({"jsonrpc":"2.0","id":)" + std::to_string(5000 + i) + R"(,"method":"ping"})" "\n";
  }
  server_->send_raw(burst);
  std::set<int> seen;
  for (int i = 0; i < 2 * kCalls; ++i) {
    json answer = parse_line(server_->read_line(std::chrono::seconds(30)));
    ASSERT_TRUE(answer.is_object());
    int id = answer["id"];
    EXPECT_TRUE(seen.insert(id).second) << id;
    if (id < 5000) {
      EXPECT_EQ(answer["result"]["isError"], false) << answer;
    }
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(2 * kCalls));
  json r = call(1, "list_tasks", R"({"unscheduled":true})");
  ASSERT_EQ(r["structuredContent"]["count"], kCalls);
  for (int i = 0; i < kCalls; ++i)
    EXPECT_EQ(r["structuredContent"]["tasks"][i]["title"], "Task " + std::to_string(i));
}

TEST_F(Running, TenThousandPipelinedCallsAreAnsweredInOrderInBoundedMemory) {
  // Each call carries a 1 KiB search text, so a server that queued every call it had read
  // would grow by more than 10 MiB; one that stops reading while its queue is full stays near its
  // size after one such call.
  const int kCalls = 10000;
  const std::string query(1024, 'q');
  const std::string args = R"({"query":")" + query + R"("})";
  ASSERT_EQ(call(1, "search", args)["isError"], false);
  const long before = server_->peak_rss_kib();

  std::string burst;
  burst.reserve(static_cast<std::size_t>(kCalls) * (args.size() + 100));
  for (int i = 0; i < kCalls; ++i) burst += call_line(100 + i, "search", args) + "\n";
  server_->send_raw(burst);
  for (int i = 0; i < kCalls; ++i) {
    auto line = server_->read_line(std::chrono::seconds(60));
    ASSERT_TRUE(line) << "no answer to call " << i;
    auto answer = parse_json(*line);
    ASSERT_TRUE(answer) << *line;
    ASSERT_EQ((*answer)["id"], 100 + i);
    ASSERT_EQ((*answer)["result"]["isError"], false) << *line;
  }
  const long peak = server_->peak_rss_kib();
  EXPECT_LT(peak - before, 4 * 1024) << "before " << before << " KiB, peak " << peak << " KiB";
}

}  // namespace
}  // namespace qmcp::testing
