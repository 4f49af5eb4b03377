#pragma once
// The MCP session over stdin and stdout: JSON-RPC 2.0, one message per line. The main thread
// reads, routes and answers everything that needs no database (initialize, ping, tools/list);
// tool calls go, in arrival order, to one worker thread, so the protocol thread never waits on
// the database and a ping is answered while a call waits for a lock. At most kMaxWaitingCalls
// calls wait for the worker: with that many waiting the main thread stops reading input until
// the worker takes the next one, so a client that sends faster than calls run is slowed down
// instead of growing the queue without end, and nothing is dropped.
#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "jsonio.hpp"

namespace qmcp {

// The five protocol versions the server speaks; the last is its own.
inline constexpr std::string_view kKnownProtocolVersions[] = {
    "2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28"};
inline constexpr std::string_view kServerProtocolVersion = "2026-07-28";

// The outcome of one tool call as the session sends it: the result value, or, when `text` is
// set, the result written as compact JSON text with sorted keys (`value` then unused).
struct CallAnswer {
  json value;
  bool is_error = false;
  std::optional<std::string> text{};
};
struct ToolNotFound {
  std::string name;
};
using CallResult = std::variant<ToolNotFound, CallAnswer>;

// Runs one tool call on the worker thread: (actor, tool name, arguments object).
using ToolExecutor =
    std::function<CallResult(const std::string& actor, const std::string& name, const json& args)>;

// Tool calls that may wait for the worker at once (the running one not counted).
inline constexpr std::size_t kMaxWaitingCalls = 32;

// The thread that runs tool calls one after another, in the order they were queued.
class Worker {
 public:
  // Starts the thread; the error is the system's description when it cannot be started.
  // `max_waiting` (at least 1) is how many queued jobs make post wait.
  static std::expected<std::unique_ptr<Worker>, std::string> start(
      std::size_t max_waiting = kMaxWaitingCalls);
  ~Worker();

  // Queues a job under a request key (the id's JSON text). While `max_waiting` jobs already
  // wait, it blocks until the worker takes one or one is cancelled.
  void post(std::string key, std::function<void(std::uint64_t task)> job);
  // Drops a queued job that has not started; a running or unknown one is left alone.
  void cancel(const std::string& key);
  // Runs what is queued, then stops the thread.
  void finish();
  // The most jobs that were ever waiting at once.
  std::size_t most_waiting() const;

 private:
  Worker() = default;
  void loop();

  struct Job {
    std::string key;
    std::uint64_t task;
    std::function<void(std::uint64_t)> run;
  };
  mutable std::mutex mutex_;
  std::condition_variable wake_;  // a job was queued, or finish was called
  std::condition_variable room_;  // a queued job was taken or cancelled
  std::deque<Job> queue_;
  std::size_t max_waiting_ = kMaxWaitingCalls;
  std::size_t most_waiting_ = 0;
  bool stopping_ = false;
  std::uint64_t next_task_ = 1;
  std::thread thread_;
};

struct SessionConfig {
  std::string tools_list = R"({"tools":[]})";  // the tools/list answer, written once
  ToolExecutor execute;
  int in_fd = 0;
  int out_fd = 1;
};

// Serves one client until the input ends. None when the connection closed normally; otherwise
// the reason: "MCP session did not start: {}" or "MCP session ended with an error: {}".
std::optional<std::string> run_session(Worker& worker, const SessionConfig& config);

// "agent:" and the cleaned client name, or "agent:unknown".
std::string client_actor(const std::optional<std::string>& name);

// The protocol version answered to initialize: the client's when it is one of the known ones,
// else the server's own.
std::string negotiate_protocol_version(const json& init_params);

// The initialize answer for a negotiated version.
std::string server_info_json(std::string_view protocol_version);

// The instructions text sent with the initialize answer.
std::string_view instructions_text();

}  // namespace qmcp
