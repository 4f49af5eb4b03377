// One tool call end to end inside the process: lookup, access level, context, answer shapes,
// and what happens when a tool fails abnormally.
#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "quillary/meta.hpp"
#include "quillary/settings.hpp"
#include "server.hpp"
#include "session.hpp"
#include "session_test_support.hpp"

namespace qmcp {
namespace {

// Fixing the store's clock is what lets ContextAndAnswerShapes expect exact "today", "weekday" and
// "now" values. EXPECT_TRUE is used rather than ASSERT_TRUE because gtest's ASSERT macros only
// work in functions that return void.
quillary::Store memory_store() {
  // Monday 16 November 2026, 09:30:15 local time.
  auto store = quillary::open_memory_store(quillary::LocalDateTime{2026, 11, 16, 9, 30, 15});
  EXPECT_TRUE(store.has_value());
  return std::move(*store);
}

// ASSERT_TRUE works here because the helper returns void. A fatal failure only leaves this helper,
// so the calling test still checks it with its own expectations.
void set_access(quillary::Store& store, const std::string& level) {
  ASSERT_TRUE(quillary::write_settings(store, json{{"agentAccess", level}}).has_value());
}

// Logs every dispatch as a (tool name, access level) pair, so a test can tell whether the
// dispatcher ran and at which level. Without an `answer`, the reply is {"ran": name}.
struct Recorder {
  std::vector<std::pair<std::string, int>> calls;
  // The returned callable captures `this`, so the Recorder must stay alive as long as the
  // ServerState may dispatch through it. Every test here keeps both in the same scope.
  ToolDispatcher dispatcher(std::function<ToolOutcome(const std::string&)> answer = nullptr) {
    return [this, answer](quillary::Store&, const std::string&, std::string_view name, const json&,
                          int level) -> ToolOutcome {
      calls.emplace_back(std::string(name), level);
      if (answer) return answer(std::string(name));
      return ToolValue{json{{"ran", name}}, false};
    };
  }
};

// If the result is a ToolNotFound, this records a non-fatal failure and returns an empty
// CallAnswer. The checks that follow then fail on empty values instead of std::get throwing.
CallAnswer answer_of(const CallResult& r) {
  EXPECT_TRUE(std::holds_alternative<CallAnswer>(r));
  return std::holds_alternative<CallAnswer>(r) ? std::get<CallAnswer>(r) : CallAnswer{};
}

// The table maps the stored access to the level the dispatcher receives: "read" gives 1 and
// "write" gives 2. "off" refuses every tool. "read" refuses the writing tools (add_tasks,
// write_note, delete_routine) without calling the dispatcher.
TEST(CallExecution, AccessLevels) {
  struct Case {
    std::string access;
    std::string tool;
    std::string expect;  // "run:<level>" or the refusal code
  };
  const std::vector<Case> cases = {
      {"off", "get_overview", "access_off"},  {"off", "add_tasks", "access_off"},
      {"read", "get_day", "run:1"},           {"read", "list_routines", "run:1"},
      {"read", "add_tasks", "read_only"},     {"read", "write_note", "read_only"},
      {"read", "delete_routine", "read_only"}, {"write", "get_overview", "run:2"},
      {"write", "save_routine", "run:2"},
      // Anything but exactly "read" or "write" stored by hand: the settings reader's default.
      {"Off", "get_day", "run:2"},
  };
  for (const auto& c : cases) {
    ServerState state(memory_store());
    // The literal "Off" is written straight into the meta row rather than through set_access, so
    // the exact stored text is what the settings reader sees.
    if (c.access == "Off") {
      ASSERT_TRUE(state.store.exec("INSERT OR REPLACE INTO meta(key, value) VALUES "
                                   "('settings', '{\"agentAccess\":\"Off\"}')"));
    } else {
      set_access(state.store, c.access);
    }
    Recorder rec;
    state.dispatch = rec.dispatcher();
    CallAnswer a = answer_of(call_tool_blocking(state, "agent:t", c.tool, json::object()));
    std::string label = c.access + "/" + c.tool;
    if (c.expect.starts_with("run:")) {
      ASSERT_EQ(rec.calls.size(), 1u) << label;
      EXPECT_EQ("run:" + std::to_string(rec.calls[0].second), c.expect) << label;
      EXPECT_FALSE(a.is_error) << label;
      EXPECT_EQ(a.value["ran"], c.tool) << label;
    } else {
      // A refused call must not reach the dispatcher. Its answer holds exactly two members,
      // "error" and "context".
      EXPECT_TRUE(rec.calls.empty()) << label;
      EXPECT_TRUE(a.is_error) << label;
      EXPECT_EQ(a.value["error"]["code"], c.expect) << label;
      EXPECT_EQ(a.value["error"]["message"],
                c.expect == "access_off" ? kAccessOffMessage : kReadOnlyMessage)
          << label;
      EXPECT_TRUE(a.value.contains("context")) << label;
      EXPECT_EQ(a.value.size(), 2u) << label;
    }
  }
}

// Tool names are matched exactly: a different case, a trailing space and the empty name are all
// unknown. Lookup happens even with access "off", and the ToolNotFound carries the name unchanged.
TEST(CallExecution, UnknownToolIsNotFoundBeforeTheAccessCheck) {
  ServerState state(memory_store());
  set_access(state.store, "off");
  Recorder rec;
  state.dispatch = rec.dispatcher();
  for (std::string name : {"Get_day", "get_day ", "", "unknown"}) {
    CallResult r = call_tool_blocking(state, "agent:t", name, json::object());
    ASSERT_TRUE(std::holds_alternative<ToolNotFound>(r)) << name;
    EXPECT_EQ(std::get<ToolNotFound>(r).name, name);
  }
  EXPECT_TRUE(rec.calls.empty());
}

TEST(CallExecution, ContextAndAnswerShapes) {
  ServerState state(memory_store());
  Recorder rec;
  // Each tool name picks one answer shape. get_day returns an object that already has a "context"
  // key. list_tasks returns an array. search returns a value flagged as an error. Every other name
  // returns a ToolError with extras.
  state.dispatch = rec.dispatcher([](const std::string& name) -> ToolOutcome {
    if (name == "get_day") return ToolValue{json{{"context", "mine"}, {"x", 1}}, false};
    if (name == "list_tasks") return ToolValue{json::array({1, 2}), false};
    if (name == "search") return ToolValue{json{{"partial", true}}, true};
    ToolError e{"rev_conflict", "note is at rev 4"};
    e.extras = json{{"hint", "read it again"}, {"context", "replaced by the real context"}};
    return e;
  });

  CallAnswer a = answer_of(call_tool_blocking(state, "agent:t", "get_day", json::object()));
  // The timezone is taken from the answer itself because it depends on the host. It is only
  // checked to be a string.
  const json context{{"today", "2026-11-16"},
                     {"weekday", "Monday"},
                     {"now", "2026-11-16 09:30"},
                     {"timezone", a.value["context"]["timezone"]}};
  EXPECT_EQ(a.value, (json{{"context", context}, {"x", 1}}));  // an existing context is replaced
  EXPECT_TRUE(a.value["context"]["timezone"].is_string());
  EXPECT_FALSE(a.is_error);

  a = answer_of(call_tool_blocking(state, "agent:t", "list_tasks", json::object()));
  EXPECT_EQ(a.value, json::array({1, 2}));  // not an object: sent unchanged

  // A value that the tool itself flags as an error keeps its own members and still has the context
  // added.
  a = answer_of(call_tool_blocking(state, "agent:t", "search", json::object()));
  EXPECT_TRUE(a.is_error);
  EXPECT_EQ(a.value["partial"], true);
  EXPECT_TRUE(a.value.contains("context"));

  // The ToolError's code and message form the "error" object. Its extras are merged at the top
  // level, and the "context" key from the extras is overwritten by the real context.
  a = answer_of(call_tool_blocking(state, "agent:t", "add_tasks", json::object()));
  EXPECT_TRUE(a.is_error);
  EXPECT_EQ(a.value["error"], (json{{"code", "rev_conflict"}, {"message", "note is at rev 4"}}));
  EXPECT_EQ(a.value["hint"], "read it again");  // extras beside the error, not inside
  EXPECT_EQ(a.value["context"], context);
}

// Without the meta table the settings cannot be read, so the call ends as a tool error with code
// "db" before any dispatch.
TEST(CallExecution, SettingsThatCannotBeReadAreAToolError) {
  ServerState state(memory_store());
  ASSERT_TRUE(state.store.exec("DROP TABLE meta"));
  Recorder rec;
  state.dispatch = rec.dispatcher();
  CallAnswer a = answer_of(call_tool_blocking(state, "agent:t", "get_day", json::object()));
  EXPECT_TRUE(a.is_error);
  EXPECT_EQ(a.value["error"]["code"], "db");
  EXPECT_TRUE(a.value.contains("context"));
  EXPECT_TRUE(rec.calls.empty());
}

// The dispatcher opens a write transaction, inserts a row, then throws. The exception reaches the
// caller, yet the store must be out of the transaction with the row gone, and a later call must
// still succeed.
TEST(CallExecution, AFailedCallLeavesNoTransactionOpen) {
  ServerState state(memory_store());
  state.dispatch = [](quillary::Store& store, const std::string&, std::string_view, const json&,
                      int) -> ToolOutcome {
    (void)store.exec("BEGIN IMMEDIATE");
    (void)store.exec("INSERT INTO meta(key, value) VALUES ('half', 'done')");
    throw std::runtime_error("boom");
  };
  EXPECT_THROW(call_tool_blocking(state, "agent:t", "get_day", json::object()), std::runtime_error);
  EXPECT_FALSE(state.store.in_transaction());
  // The outer result being true means the lookup itself worked. An empty inner value means the key
  // "half" does not exist.
  auto half = quillary::meta_get(state.store, "half");
  ASSERT_TRUE(half);
  EXPECT_FALSE(half->has_value());  // the half-done write was rolled back, never committed

  Recorder rec;
  state.dispatch = rec.dispatcher();
  CallAnswer a = answer_of(call_tool_blocking(state, "agent:t", "get_day", json::object()));
  EXPECT_FALSE(a.is_error);
}

// The session is run over pipes with a fake executor. A std::exception puts its what() text into
// the -32603 message. A thrown int gives the message without text. The session still answers id 3
// and ends normally.
TEST(CallExecution, WorkerFailureIsAnInternalErrorAndTheSessionGoesOn) {
  int calls = 0;
  auto execute = [&](const std::string&, const std::string& name, const json&) -> CallResult {
    ++calls;
    if (name == "boom") throw std::runtime_error("out of cheese");
    if (name == "odd") throw 42;
    return CallAnswer{json{{"ok", true}}, false};
  };
  const std::string input = std::string(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})") + "\n" +
                      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"boom"}})" + "\n" +
                      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"odd"}})" + "\n" +
                      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"fine"}})" + "\n";
  auto [text, result] = testing::run_piped_session(execute, input);
  EXPECT_FALSE(result.has_value());
  EXPECT_EQ(calls, 3);
  // Task numbers count posted jobs from 1, and initialize is never posted. That is why id 1 runs
  // as task 1 and id 2 as task 2.
  EXPECT_NE(text.find(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"tool task failed: task 1 panicked with message out of cheese"}})"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"({"jsonrpc":"2.0","id":2,"error":{"code":-32603,"message":"tool task failed: task 2 panicked"}})"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"({"jsonrpc":"2.0","id":3,"result":{"content":[{"type":"text","text":"{\"ok\":true}"}],"structuredContent":{"ok":true},"isError":false}})"),
            std::string::npos)
      << text;
}

// Each case gives a TZ value, a localtime link target and the expected name. Leading colons and
// surrounding white space are removed from TZ. When TZ is a rule such as "EST5EDT", a path, or
// text with non-ASCII bytes, the name comes from the link instead. A link that does not lead into
// a zoneinfo directory gives no name. Only the first "zoneinfo/" prefix is cut. Names are
// case-sensitive, so "utc" is rejected.
TEST(TimeZone, NameRules) {
  using O = std::optional<std::string_view>;
  struct Case {
    O tz;
    O link;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {":Europe/Paris", O{}, "Europe/Paris"},
      {"  ::Europe/Paris \t", O{}, "Europe/Paris"},
      {"UTC", O{}, "UTC"},
      {"America/Port-au-Prince", O{}, "America/Port-au-Prince"},
      {"Etc/GMT+5", O{}, "Etc/GMT+5"},
      {"EST5EDT", "/usr/share/zoneinfo/Europe/Berlin", "Europe/Berlin"},
      {"/usr/share/zoneinfo/Europe/Paris", "../usr/share/zoneinfo/Asia/Tokyo", "Asia/Tokyo"},
      {"Europe/Par is", O{}, std::nullopt},
      {"", O{}, std::nullopt},
      {O{}, "/usr/share/zoneinfo/Etc/UTC", "Etc/UTC"},
      {O{}, "/usr/share/zoneinfo/zoneinfo/X/Y", "zoneinfo/X/Y"},
      {O{}, "/etc/alternatives/localtime", std::nullopt},
      {O{}, O{}, std::nullopt},
      {"utc", O{}, std::nullopt},
      {"\xFF/x", "/usr/share/zoneinfo/Europe/Oslo", "Europe/Oslo"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(timezone_name_from(c.tz, c.link), c.expected) << c.tz.value_or("<unset>");
}

// The offset in seconds becomes a sign and HH:MM, with :SS added only when there are leftover
// seconds. For example, -3661 is 1 h 1 min 1 s, giving "-01:01:01", and 0 gives "+00:00".
TEST(TimeZone, OffsetText) {
  EXPECT_EQ(utc_offset_text(3600), "+01:00");
  EXPECT_EQ(utc_offset_text(7200), "+02:00");
  EXPECT_EQ(utc_offset_text(-19800), "-05:30");
  EXPECT_EQ(utc_offset_text(0), "+00:00");
  EXPECT_EQ(utc_offset_text(-(3600 + 61)), "-01:01:01");
  EXPECT_EQ(utc_offset_text(50400), "+14:00");
}

}  // namespace
}  // namespace qmcp
