/*
 * Runs the JSON-RPC session. The main thread reads lines, parses them, sorts each into request,
 * notification, response or invalid, and answers requests that need no tool directly. Each tool
 * call is posted to a Worker, a single thread draining a bounded deque of jobs keyed by the
 * request id's JSON text. A cancellation notification uses that same key to drop a job that is
 * still queued. Before an initialize succeeds, only ping and initialize are accepted, and any
 * other valid message ends the session with a reason. The main thread and the worker both write
 * answer lines through the session's one LineWriter.
 */
#include "session.hpp"

#include <algorithm>
#include <system_error>

#include "log.hpp"
#include "quillary/text.hpp"
#include "quillary/version.hpp"
#include "transport.hpp"

namespace qmcp {

// ---- Worker ------------------------------------------------------------------------------------

std::expected<std::unique_ptr<Worker>, std::string> Worker::start(std::size_t max_waiting) {
  // The constructor is private, so std::make_unique cannot reach it and `new` is used directly.
  std::unique_ptr<Worker> w(new Worker());
  // The value is raised to at least 1. With 0, post's wait condition `size() < 0` could never hold
  // and every post would block forever.
  w->max_waiting_ = std::max<std::size_t>(max_waiting, 1);
  try {
    // The thread gets the raw pointer. The Worker stays at the same address when the unique_ptr is
    // returned, so the pointer remains valid.
    w->thread_ = std::thread([raw = w.get()] { raw->loop(); });
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.code().message()));
  }
  return w;
}

// Destruction goes through finish, so queued jobs still run before the thread is joined.
Worker::~Worker() { finish(); }

void Worker::post(std::string key, std::function<void(std::uint64_t)> job) {
  {
    std::unique_lock lock(mutex_);
    // This is the back-pressure: the posting thread (the session's reader) sleeps while the queue
    // is full. The running job is not counted, because loop pops a job before running it.
    room_.wait(lock, [&] { return queue_.size() < max_waiting_; });
    // Task numbers are handed out at post time, counting up from 1. A cancelled job keeps its
    // number, so the numbers that actually run can have gaps.
    queue_.push_back(Job{std::move(key), next_task_++, std::move(job)});
    // The high-water mark is taken right after the push, so it counts the new job too.
    most_waiting_ = std::max(most_waiting_, queue_.size());
  }
  wake_.notify_one();
}

void Worker::cancel(const std::string& key) {
  {
    std::lock_guard lock(mutex_);
    // Only the first job with the key is removed. A job that is already running has left the
    // queue, so it is never affected.
    auto it = std::find_if(queue_.begin(), queue_.end(), [&](const Job& j) { return j.key == key; });
    if (it == queue_.end()) return;
    queue_.erase(it);
  }
  // The freed slot may wake a post that is blocked on a full queue.
  room_.notify_one();
}

std::size_t Worker::most_waiting() const {
  std::lock_guard lock(mutex_);
  return most_waiting_;
}

// stopping_ is set under the lock so that loop's wait condition cannot miss it. loop still drains
// every queued job before it exits. A second call skips the join because the thread is no longer
// joinable.
void Worker::finish() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Worker::loop() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // An empty queue can only pass the wait if stopping_ is set, so returning here ends the
      // thread only once nothing is left to run.
      if (queue_.empty()) return;  // stopping and nothing left
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // The slot is announced after the lock is released and before the job runs, so a blocked post
    // can queue its job during a long call.
    room_.notify_one();
    // The job runs outside the lock, so post, cancel and most_waiting never wait on a tool call.
    job.run(job.task);
  }
}

// ---- Protocol texts ----------------------------------------------------------------------------

std::string client_actor(const std::optional<std::string>& name) {
  // Every white-space code point becomes a space and C0 and C1 control characters are dropped. The
  // words are then rejoined with single spaces and the result is cut to 64 code points. For
  // example, "  my   client " becomes "agent:my client". A name that is left empty becomes
  // "agent:unknown".
  if (!name) return "agent:unknown";
  std::string folded;
  folded.reserve(name->size());
  quillary::for_each_code_point(*name, [&](char32_t cp) {
    if (quillary::is_white_space(cp)) {
      folded.push_back(' ');
    } else if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) {
      // control characters are dropped
    } else {
      quillary::append_utf8(folded, cp);
    }
  });
  std::string joined;
  for (std::string_view word : quillary::split_white_space(folded)) {
    if (!joined.empty()) joined.push_back(' ');
    joined.append(word);
  }
  // Trimming happens after the cut, because cutting at 64 code points can end on the space between
  // two words.
  std::string_view cut = quillary::trim(quillary::take_code_points(joined, 64));
  if (cut.empty()) return "agent:unknown";
  return "agent:" + std::string(cut);
}

std::string negotiate_protocol_version(const json& init_params) {
  if (init_params.is_object()) {
    auto it = init_params.find("protocolVersion");
    // Only an exact string match counts. A missing or non-string value, or a version not in the
    // list, gets the server's own version.
    if (it != init_params.end() && it->is_string()) {
      const std::string& asked = it->get_ref<const std::string&>();
      for (std::string_view known : kKnownProtocolVersions)
        if (asked == known) return asked;
    }
  }
  return std::string(kServerProtocolVersion);
}

std::string server_info_json(std::string_view protocol_version) {
  // ordered_json keeps the keys in insertion order. dump(-1) writes compact text, and the replace
  // handler substitutes invalid UTF-8 instead of throwing.
  nlohmann::ordered_json info;
  info["protocolVersion"] = protocol_version;
  info["capabilities"] = nlohmann::ordered_json::object();
  info["capabilities"]["tools"] = nlohmann::ordered_json::object();
  info["serverInfo"] = {
      {"name", "quillary"},
      {"title", "Quillary"},
      {"version", std::string(quillary::VERSION)},
      {"description",
       "Local day planner and daily notes: read and edit tasks, notes and routines."}};
  info["instructions"] = instructions_text();
  return info.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// ---- Session -----------------------------------------------------------------------------------

namespace {

constexpr std::string_view kSource = "mcp::service";
constexpr std::size_t kEchoLimit = 200;

// A message line sorted into the four JSON-RPC shapes; anything else is invalid.
struct Message {
  enum class Kind { request, notification, response, invalid } kind = Kind::invalid;
  json id;             // requests and responses
  std::string method;  // requests and notifications
  const json* params = nullptr;
};

// A null id is not valid, so a message with "id":null is classed invalid and dropped without an
// answer.
bool valid_id(const json& id) {
  return id.is_string() || id.is_number_integer();  // int64 or uint64, never a fraction
}

// A "method" member makes the message a request or a notification even if "result" is also
// present. Without "method", it is a response only if it has a valid id and a "result" or "error".
// `params` points into `msg`, so the Message must not outlive the parsed value.
Message classify(const json& msg) {
  Message m;
  if (!msg.is_object()) return m;
  auto v = msg.find("jsonrpc");
  if (v == msg.end() || !v->is_string() || v->get_ref<const std::string&>() != "2.0") return m;
  auto method = msg.find("method");
  auto id = msg.find("id");
  if (method != msg.end()) {
    if (!method->is_string()) return m;
    m.method = method->get<std::string>();
    auto params = msg.find("params");
    if (params != msg.end()) m.params = &*params;
    if (id == msg.end()) {
      m.kind = Message::Kind::notification;
      return m;
    }
    if (!valid_id(*id)) return m;
    m.id = *id;
    m.kind = Message::Kind::request;
    return m;
  }
  if (id != msg.end() && valid_id(*id) && (msg.contains("result") || msg.contains("error"))) {
    m.id = *id;
    m.kind = Message::Kind::response;
  }
  return m;
}

// The answer line of a request other than a tool call, built in one piece of the right size.
std::string result_line(const json& id, std::string_view result) {
  // `result` is inserted verbatim, so it must already be JSON text.
  constexpr std::string_view head = R"({"jsonrpc":"2.0","id":)";
  constexpr std::string_view middle = R"(,"result":)";
  const std::string id_text = dump_json(id);
  std::string s;
  s.reserve(head.size() + id_text.size() + middle.size() + result.size() + 1);
  s += head;
  s += id_text;
  s += middle;
  s += result;
  s += '}';
  return s;
}

std::string error_line(const json& id, int code, std::string_view message) {
  std::string s = R"({"jsonrpc":"2.0","id":)";
  s += dump_json(id);
  s += R"(,"error":{"code":)";
  s += std::to_string(code);
  s += R"(,"message":)";
  // The message goes through the JSON dumper so that quotes and control characters in it are
  // escaped.
  s += dump_json(json(std::string(message)));
  s += "}}";
  return s;
}

// The answer line of a tool call, built in `line`: the result value's compact text as the one
// text item, the same text as the structured content, and the error flag. `line` is the worker's
// own buffer, kept from call to call: an answer of a few hundred kilobytes is then written into
// memory already in use instead of into fresh pages.
void build_tool_result_line(std::string& line, const json& id, const CallAnswer& answer) {
  std::string dumped;
  // `dumped` is declared outside the conditional so the reference stays bound to a live string.
  // Precomputed `text` is used as-is.
  const std::string& text = answer.text ? *answer.text : (dumped = dump_json(answer.value));
  line.clear();
  line += R"({"jsonrpc":"2.0","id":)";
  line += dump_json(id);
  line += R"(,"result":{"content":[{"type":"text","text":)";
  // The same text appears twice: quoted as a string in the content item, and raw as
  // structuredContent. For example, {"ok":true} gives "text":"{\"ok\":true}" and
  // "structuredContent":{"ok":true}.
  append_quoted_json_text(line, text);
  line += R"(}],"structuredContent":)";
  line += text;
  line += R"(,"isError":)";
  line += answer.is_error ? "true" : "false";
  line += "}}";
}

// The most room the worker's answer buffer keeps after an answer: a larger one is given back.
constexpr std::size_t kKeptAnswerBytes = 4u << 20;

// The message as shown in a failure text: compact JSON, cut to a readable length.
std::string echo_message(const json& msg) {
  std::string text = dump_json(msg);
  if (text.size() <= kEchoLimit) return text;
  // The length test counts bytes but the cut counts code points, so a multi-byte character is
  // never split. For example, 300 ASCII bytes become the first 200 followed by "...".
  std::string_view cut = quillary::take_code_points(text, kEchoLimit);
  return std::string(cut) + "...";
}

// The params of a request: none, or an object. Anything else is invalid params.
bool params_shape_ok(const Message& m) {
  // A null params is accepted the same as an absent one.
  return m.params == nullptr || m.params->is_null() || m.params->is_object();
}

// Both helpers accept a null or non-object `obj` and return nothing, so lookups can be chained
// without checks in between.
std::optional<std::string> string_member(const json* obj, std::string_view key) {
  if (obj == nullptr || !obj->is_object()) return std::nullopt;
  auto it = obj->find(key);
  if (it == obj->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

const json* object_member(const json* obj, std::string_view key) {
  if (obj == nullptr || !obj->is_object()) return nullptr;
  auto it = obj->find(key);
  if (it == obj->end() || !it->is_object()) return nullptr;
  return &*it;
}

class Session {
 public:
  Session(Worker& worker, const SessionConfig& config)
      : worker_(worker), config_(config), out_(config.out_fd) {
  }

  std::optional<std::string> run() {
    LineReader reader(config_.in_fd);
    std::string line;
    bool started = false;
    // The loop ends when the reader reports anything other than a line, meaning end of input or a
    // read failure. Unparsable lines and invalid messages get no answer.
    while (reader.next(line) == LineReader::Status::line) {
      std::optional<json> parsed = parse_json(line);
      if (!parsed) continue;  // unparsable: dropped
      Message m = classify(*parsed);
      if (m.kind == Message::Kind::invalid) continue;
      if (!started) {
        if (m.kind == Message::Kind::request && m.method == "ping") {
          out_.send(result_line(m.id, "{}"));
          continue;
        }
        if (m.kind == Message::Kind::request && m.method == "initialize") {
          // An initialize with bad params is answered with an error and leaves the session
          // unstarted, so the client may send it again.
          if (answer_initialize(m)) started = true;
          continue;
        }
        // Any other valid message before start, a notification included, ends the session. The
        // echoed message explains why.
        worker_.finish();
        return "MCP session did not start: expect initialized request, but received: " +
               echo_message(*parsed);
      }
      handle(m);
    }
    // End of input: the calls already received still run and are answered.
    worker_.finish();
    if (!started) return "MCP session did not start: connection closed: initialize request";
    return std::nullopt;
  }

 private:
  void invalid_params(const Message& m, std::string_view why) {
    out_.send(error_line(m.id, -32602, "invalid params: " + std::string(why)));
  }

  bool answer_initialize(const Message& m) {
    if (!params_shape_ok(m)) {
      invalid_params(m, "`params` must be an object");
      return false;
    }
    const json* params = m.params;
    const json* info = object_member(params, "clientInfo");
    // A later initialize overwrites the name, even with nothing if the new one has no client name.
    init_client_name_ = string_member(info, "name");
    json empty = json::object();
    // If params is absent, an empty object is passed, which gets the server's own version.
    std::string version = negotiate_protocol_version(params ? *params : empty);
    out_.send(result_line(m.id, server_info_json(version)));
    return true;
  }

  void handle(const Message& m) {
    switch (m.kind) {
      case Message::Kind::response:
      case Message::Kind::invalid:
        return;  // the server sends no requests, so answers to it are ignored
      case Message::Kind::notification:
        if (m.method == "notifications/cancelled") {
          const json* p = m.params;
          if (p && p->is_object()) {
            auto it = p->find("requestId");
            // The key is the id's JSON text, the same text call_tool posts under. So a requestId
            // of 1 and one of "1" name different calls.
            if (it != p->end() && valid_id(*it)) worker_.cancel(dump_json(*it));
          }
        }
        return;  // every other notification needs nothing from the server
      case Message::Kind::request:
        break;
    }
    // The params shape is checked for every request before routing, so even a ping with array
    // params gets -32602.
    if (!params_shape_ok(m)) return invalid_params(m, "`params` must be an object");
    if (m.method == "ping") return void(out_.send(result_line(m.id, "{}")));
    if (m.method == "initialize") return void(answer_initialize(m));
    if (m.method == "tools/list") return void(out_.send(result_line(m.id, config_.tools_list)));
    if (m.method == "tools/call") return call_tool(m);
    if (m.method == "prompts/list") return void(out_.send(result_line(m.id, R"({"prompts":[]})")));
    if (m.method == "resources/list")
      return void(out_.send(result_line(m.id, R"({"resources":[]})")));
    if (m.method == "resources/templates/list")
      return void(out_.send(result_line(m.id, R"({"resourceTemplates":[]})")));
    out_.send(error_line(m.id, -32601, "Method not found"));
  }

  void call_tool(const Message& m) {
    const json* p = m.params;
    // handle has already made sure params is an object, null or absent, so only the absent and
    // null cases are left to reject here.
    if (p == nullptr || p->is_null()) return invalid_params(m, "`name` is required");
    auto name_it = p->find("name");
    if (name_it == p->end() || !name_it->is_string())
      return invalid_params(m, "`name` must be a string");
    json args = json::object();
    auto args_it = p->find("arguments");
    // A null "arguments" is treated as absent and the tool gets an empty object.
    if (args_it != p->end() && !args_it->is_null()) {
      if (!args_it->is_object()) return invalid_params(m, "`arguments` must be an object");
      args = *args_it;
    }
    // The client named in the request's metadata goes before the one from initialize.
    std::optional<std::string> client = init_client_name_;
    if (const json* meta = object_member(p, "_meta")) {
      if (const json* info = object_member(meta, "io.modelcontextprotocol/clientInfo")) {
        // The name from the request's _meta applies only to this one call and does not replace the
        // one kept from initialize.
        if (auto n = string_member(info, "name")) client = std::move(n);
      }
    }
    std::string actor = client_actor(client);
    std::string name = name_it->get<std::string>();
    json id = m.id;
    // The job captures `this` and copies of the id, actor, name and arguments. run finishes the
    // worker before returning, so the Session outlives every job.
    worker_.post(dump_json(id), [this, id, actor = std::move(actor), name = std::move(name),
                                 args = std::move(args)](std::uint64_t task) {
      run_call(task, id, actor, name, args);
    });
  }

  // Runs on the worker thread. An unknown tool becomes -32602 with the name quoted. A CallAnswer
  // becomes a result line. Any exception becomes a logged -32603 error naming the task number.
  void run_call(std::uint64_t task, const json& id, const std::string& actor,
                const std::string& name, const json& args) {
    std::string failure;
    try {
      CallResult result = config_.execute(actor, name, args);
      if (auto* nf = std::get_if<ToolNotFound>(&result)) {
        out_.send(error_line(id, -32602,
                             "unknown tool " + quillary::quote_text(nf->name) +
                                 "; tools/list shows the available tools"));
      } else {
        build_tool_result_line(answer_line_, id, std::get<CallAnswer>(result));
        out_.send(answer_line_);
        // A buffer that grew past the limit is released by swapping with an empty string. A
        // smaller one keeps its capacity for the next answer.
        if (answer_line_.capacity() > kKeptAnswerBytes) std::string().swap(answer_line_);
      }
      return;
    } catch (const std::exception& e) {
      failure = "task " + std::to_string(task) + " panicked with message " + e.what();
    } catch (...) {
      failure = "task " + std::to_string(task) + " panicked";
    }
    log_event(LogLevel::error, kSource, "tool task failed: " + failure);
    out_.send(error_line(id, -32603, "tool task failed: " + failure));
  }

  Worker& worker_;
  // This is a reference: the caller's SessionConfig must stay alive for the whole run.
  const SessionConfig& config_;
  LineWriter out_;
  std::optional<std::string> init_client_name_;
  // Only run_call touches this buffer, so it is used by the worker thread alone.
  std::string answer_line_;  // the worker's: tool answers are built here
};

}  // namespace

std::optional<std::string> run_session(Worker& worker, const SessionConfig& config) {
  Session session(worker, config);
  return session.run();
}

}  // namespace qmcp
