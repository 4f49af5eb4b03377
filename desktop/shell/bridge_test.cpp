// The bridge: who is answered, how names and payloads are routed, the argument readers' refusal
// texts, and the page's shell commands.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "shell/bridge.hpp"
#include "shell/origin.hpp"
#include "shell/shell_commands.hpp"

namespace quillary::desktop {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// One settled call: whether it resolved, and its reply text parsed back into JSON (the refusal
// string when it was rejected).
struct Answer {
  bool ok = false;
  json value;
};

// The app's page in window "main", calling from its own frame.
const Caller kPage{"main", "quillary://localhost/day/2026-03-10", "quillary://localhost"};

// Sends raw text, so a test can hand over text that is not JSON, and waits up to five seconds for
// the responder to settle.
Answer send_text(const Bridge& bridge, std::string_view text, const Caller& caller = kPage) {
  // The promise is held by a shared_ptr that the sink copies, so the sink stays valid even when a
  // task settles it on another thread after this frame returns.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  // Every reply text, resolved or rejected, is expected to parse as JSON.
  bridge.receive(text, caller, [promise](bool ok, std::string text) { promise->set_value({ok, json::parse(text)}); });
  EXPECT_EQ(future.wait_for(5s), std::future_status::ready);
  return future.get();
}

Answer send(const Bridge& bridge, const json& message, const Caller& caller = kPage) {
  return send_text(bridge, message.dump(), caller);
}

// A bridge over a small table: "echo" (main) answers its payload, "where" (task) answers whether it
// ran off the calling thread, "silent" (task) never settles, "explode" (task) throws.
struct Fixture {
  // Two workers, so "task" and "blocking" entries run off the test's thread.
  TaskRuntime tasks{2};
  std::atomic<int> ran{0};
  // Taken when the fixture is built, on the same thread that later calls `send`, so "where" can
  // tell whether its body ran somewhere else.
  std::thread::id caller_thread = std::this_thread::get_id();
  CommandRouter router{
      {
          {"echo", Runs::main,
           [this](CommandCall& c) {
             ++ran;
             if (auto* p = std::get_if<json>(&c.payload)) c.responder->resolve(*p);
             else if (std::holds_alternative<std::monostate>(c.payload)) c.responder->resolve(json("no payload"));
             else c.responder->resolve(json(std::get<std::vector<std::uint8_t>>(c.payload)));
           }},
          {"where", Runs::task,
           [this](CommandCall& c) {
             ++ran;
             c.responder->resolve(json(std::this_thread::get_id() != caller_thread));
           }},
          {"silent", Runs::task, [this](CommandCall&) { ++ran; }},
          {"explode", Runs::blocking, [](CommandCall&) -> void { throw std::runtime_error("boom"); }},
      },
      tasks};
  // Only the app's origin is allowed. The command handler returns the router's answer, and a false
  // return is what lets the bridge reply "Command {name} not found". Shell names run with no
  // window.
  Bridge bridge{{std::string(APP_ORIGIN)}, [this](CommandCall&& c) { return router.route(std::move(c)); },
                [](CommandCall&& c) { run_shell_command(c, nullptr); }};
};

// Names match exactly: a change of case, a trailing space or an empty name is not found.
TEST(Bridge, RoutesByExactNameAndRefusesEveryOtherName) {
  Fixture f;
  EXPECT_EQ(send(f.bridge, {{"cmd", "echo"}, {"payload", {{"a", 1}}}}).value, (json{{"a", 1}}));
  EXPECT_EQ(send(f.bridge, {{"cmd", "echo"}}).value, "no payload");
  // A byte payload comes back from "echo" as a JSON array of its numbers.
  EXPECT_EQ(send(f.bridge, {{"cmd", "echo"}, {"bytes", {1, 2, 255}}}).value, (json{1, 2, 255}));
  EXPECT_EQ(send(f.bridge, {{"cmd", "where"}}).value, true) << "task commands leave the calling thread";
  // The counter after the four accepted calls, so the loop can show that no refused name ran a
  // body.
  const int ran = f.ran;
  for (const char* name : {"Echo", "echo ", "frobnicate", "", "ECHO"}) {
    auto a = send(f.bridge, {{"cmd", name}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, std::string("Command ") + name + " not found");
  }
  EXPECT_EQ(f.ran, ran) << "nothing runs for a refused name";
}

// The refusal names the frame's origin. It names the page's origin only when the frame is on the
// app origin but the page is not, as in the last case.
TEST(Bridge, AnswersOnlyWindowMainOnTheAppOrigin) {
  Fixture f;
  struct Case {
    Caller caller;
    std::string origin;
  };
  // An empty frame origin is reported as "null", the same as an opaque one. An upper-case host
  // that only starts with the app's host is still refused.
  for (const auto& c : std::vector<Case>{
           {{"main", "https://evil.example/x", "https://evil.example"}, "https://evil.example"},
           {{"main", "http://127.0.0.1:1421/", "http://127.0.0.1:1421"}, "http://127.0.0.1:1421"},
           {{"main", "QUILLARY://LOCALHOST.evil/", "quillary://localhost.evil"}, "quillary://localhost.evil"},
           {{"main", "about:blank", "null"}, "null"},
           {{"main", "data:text/html,<script>1</script>", "null"}, "null"},
           {{"main", "", "null"}, "null"},
           {{"other", "quillary://localhost/", "quillary://localhost"}, "quillary://localhost"},
           // A frame inside the app's page is judged by its own origin: a sandboxed frame's is
           // opaque ("null"), a frame of another site has that site's.
           {{"main", "quillary://localhost/", "null"}, "null"},
           {{"main", "quillary://localhost/", "https://evil.example"}, "https://evil.example"},
           {{"main", "quillary://localhost/", ""}, "null"},
           // The app's origin in a frame does not make a foreign page the app's.
           {{"main", "https://evil.example/", "quillary://localhost"}, "https://evil.example"},
       }) {
    auto a = send(f.bridge, {{"cmd", "echo"}}, c.caller);
    EXPECT_FALSE(a.ok) << c.caller.page_uri << " " << c.caller.frame_origin;
    EXPECT_EQ(a.value, "not allowed from " + c.origin);
  }
  // No refused caller reached the "echo" body.
  EXPECT_EQ(f.ran, 0);
  // Upper-case spelling of the app's own origin is the same origin.
  EXPECT_TRUE(send(f.bridge, {{"cmd", "echo"}}, {"main", "QUILLARY://localhost/settings?x#y", "quillary://localhost"}).ok);
}

TEST(Bridge, MalformedMessagesAreRefusedWithAText) {
  Fixture f;
  // Each is valid JSON but has the wrong shape: not an object, no "cmd", a non-string "cmd", a
  // byte outside 0-255, or "bytes" that is not an array.
  for (const json& m : {json(5), json::object(), json{{"cmd", 3}}, json{{"cmd", "echo"}, {"bytes", {1, 256}}}, json{{"cmd", "echo"}, {"bytes", {-1}}},
                        json{{"cmd", "echo"}, {"bytes", "abc"}}}) {
    auto a = send(f.bridge, m);
    EXPECT_FALSE(a.ok) << m;
    EXPECT_TRUE(a.value.is_string()) << m;
  }
  EXPECT_EQ(f.ran, 0);
}

TEST(Bridge, EveryMessageTextIsAnsweredHoweverDeepItNests) {
  Fixture f;
  // A payload of `depth` nested empty arrays; depth 2 gives {"cmd":"echo","payload":[[]]}.
  const auto nested = [](std::size_t depth) {
    return R"({"cmd":"echo","payload":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  struct Case {
    std::string text;
    bool ok;
    std::string refusal;
  };
  // The prefix up to the first bracket is 24 characters, so at 128 arrays the reader stops at the
  // 128th bracket, at column 24 + 128 = 152. Because it stops there, 20,000 and 100,000 levels
  // give the very same text. 127 arrays is the deepest that is accepted.
  for (const auto& c : std::vector<Case>{
           {nested(127), true, ""},
           {nested(128), false, "malformed bridge message: recursion limit exceeded at line 1 column 152"},
           {nested(20'000), false, "malformed bridge message: recursion limit exceeded at line 1 column 152"},
           {nested(100'000), false, "malformed bridge message: recursion limit exceeded at line 1 column 152"},
           {R"({"cmd":"echo")", false,
            "malformed bridge message: syntax error while parsing object - unexpected end of input; expected '}' "
            "at line 1 column 13"},
           {"", false,
            "malformed bridge message: syntax error while parsing value - unexpected end of input; expected '[', "
            "'{', or a literal at line 1 column 0"},
       }) {
    auto a = send_text(f.bridge, c.text);
    EXPECT_EQ(a.ok, c.ok) << c.text.substr(0, 40);
    if (!c.ok) EXPECT_EQ(a.value, c.refusal);
  }
  // Only the 127-level message ran a body.
  EXPECT_EQ(f.ran, 1);
  // A refused caller is refused before its text is read.
  EXPECT_EQ(send_text(f.bridge, nested(100'000), {"main", "quillary://localhost/", "null"}).value, "not allowed from null");
}

// "silent" returns without settling, and "explode" throws on the blocking pool. In both cases the
// call's responder settles itself with the rejection once nothing holds it.
TEST(Bridge, ATaskThatEndsWithoutAnsweringIsRejected) {
  Fixture f;
  for (const char* name : {"silent", "explode"}) {
    auto a = send(f.bridge, {{"cmd", name}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, std::string("command ") + name + " ended without an answer");
  }
}

// Unbuilt shell names, the bare prefix and a name with a trailing space are each refused, with the
// full name echoed back.
TEST(Bridge, ShellCommandsOtherThanTheBuiltOnesAreRefused) {
  Fixture f;
  for (const char* name : {"shell:dialog.open", "shell:window.destroy", "shell:opener.open_url", "shell:", "shell:window.set_theme "}) {
    auto a = send(f.bridge, {{"cmd", name}, {"payload", json::object()}});
    EXPECT_EQ(a.value, std::string("shell command not allowed: ") + name);
  }
}

// A window that records each theme it is given and reports fixed states; `emit` drops its events.
class ThemeWindow : public Window {
 public:
  const std::string& label() const override { return label_; }
  Result<bool> is_visible() const override { return true; }
  Result<bool> is_minimized() const override { return false; }
  Result<bool> is_maximized() const override { return false; }
  Result<void> maximize() override { return {}; }
  Result<void> unmaximize() override { return {}; }
  Result<void> minimize() override { return {}; }
  Result<void> set_theme(std::optional<Theme> t) override {
    themes.push_back(t);
    return {};
  }
  void emit(std::string_view, const json&) override {}
  std::vector<std::optional<Theme>> themes;
  std::string label_ = "main";
};

TEST(ShellCommands, SetThemeTakesLightDarkOrNull) {
  ThemeWindow w;
  // The call is built directly, without the bridge. The sink writes straight into `out`, which is
  // read after `run_shell_command` returns.
  auto run = [&](json payload) {
    Answer out;
    CommandCall call{"shell:window.set_theme", payload, "main",
                     std::make_shared<Responder>("t", [&](bool ok, std::string text) { out = {ok, json::parse(text)}; })};
    run_shell_command(call, &w);
    return out;
  };
  EXPECT_EQ(run({{"theme", "dark"}}).value, nullptr);
  EXPECT_EQ(run({{"theme", "light"}}).value, nullptr);
  EXPECT_EQ(run({{"theme", nullptr}}).value, nullptr);
  // An empty object counts as null, so the window is given no theme.
  EXPECT_EQ(run(json::object()).value, nullptr);
  auto bad = run({{"theme", "Dark"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.value,
            "invalid args `theme` for command `shell:window.set_theme`: invalid value: string \"Dark\", expected "
            "`light`, `dark` or null");
  // The refused "Dark" never reaches the window: four calls succeeded and four themes were
  // recorded, in order.
  EXPECT_EQ(w.themes, (std::vector<std::optional<Theme>>{Theme::dark, Theme::light, std::nullopt, std::nullopt}));
}

TEST(ArgumentReaders, RefusalTexts) {
  // The responder is null, because the readers only look at the name and the payload.
  auto call = [](Payload p) { return CommandCall{"open_link", std::move(p), "main", nullptr}; };
  struct Case {
    Payload payload;
    std::string refusal;
  };
  const std::string prefix = "invalid args `url` for command `open_link`: ";
  // No payload and an empty object both read as missing. A byte payload gets its own text, without
  // the "invalid args" prefix.
  for (const auto& c : std::vector<Case>{
           {std::monostate{}, prefix + "command open_link missing required key url"},
           {json::object(), prefix + "command open_link missing required key url"},
           {json{{"url", 5}}, prefix + "invalid type: integer `5`, expected a string"},
           {json{{"url", nullptr}}, prefix + "invalid type: null, expected a string"},
           {json{{"url", {1}}}, prefix + "invalid type: sequence, expected a string"},
           {json{{"url", 2.5}}, prefix + "invalid type: floating point `2.5`, expected a string"},
           {std::vector<std::uint8_t>{1, 2},
            "command open_link expected a value for key url but the IPC call used a bytes payload"},
       }) {
    auto r = read_required_text(call(c.payload), "url");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.refusal);
  }
  // Keys other than the one read are ignored.
  EXPECT_EQ(read_required_text(call(json{{"url", "https://x"}, {"extra", 1}}), "url").value(), "https://x");

  // The optional `args`: absent and null are none; anything else passes unchecked.
  EXPECT_EQ(read_optional_arg(call(std::monostate{}), "args").value(), std::nullopt);
  EXPECT_EQ(read_optional_arg(call(json{{"args", nullptr}}), "args").value(), std::nullopt);
  EXPECT_EQ(read_optional_arg(call(json{{"args", 5}}), "args").value(), json(5));
  // A payload that is not an object has no members, so the optional reader gives none.
  EXPECT_EQ(read_optional_arg(call(json("not an object")), "args").value(), std::nullopt);
  EXPECT_EQ(read_optional_arg(call(std::vector<std::uint8_t>{}), "args").error(),
            "command open_link expected a value for key args but the IPC call used a bytes payload");
}

// The cases expect lower-cased scheme and host, userinfo, path and query dropped, and a port kept.
// about:, blob:, javascript:, file:, an invalid scheme and the empty string all give "null".
TEST(Origins, OfAddressesAndTheNavigationRule) {
  struct Case {
    std::string uri, origin;
  };
  for (const auto& c : std::vector<Case>{
           {"quillary://localhost/", "quillary://localhost"},
           {"quillary://localhost", "quillary://localhost"},
           {"Quillary://LocalHost/day?x=1", "quillary://localhost"},
           {"http://user:pw@127.0.0.1:1421/x", "http://127.0.0.1:1421"},
           {"https://example.org?q", "https://example.org"},
           {"about:blank", "null"},
           {"blob:quillary://localhost/uuid", "null"},
           {"javascript:alert(1)", "null"},
           {"file:///etc/passwd", "null"},
           {"1http://x/", "null"},
           {"", "null"},
       }) {
    EXPECT_EQ(origin_of(c.uri), c.origin) << c.uri;
  }
  const std::vector<std::string> app{std::string(APP_ORIGIN)};
  // Pages on the app origin, and about:blank and about:srcdoc, may be navigated to; other about:
  // pages, other origins and other schemes may not.
  for (const char* ok : {"quillary://localhost/", "quillary://localhost/day/x", "about:blank", "about:srcdoc"}) {
    EXPECT_TRUE(navigation_allowed(ok, app)) << ok;
  }
  for (const char* no : {"http://127.0.0.1:4444/", "https://example.org/", "quillary://other/", "data:text/html,x",
                         "file:///tmp/x.html", "about:config", "javascript:alert(1)"}) {
    EXPECT_FALSE(navigation_allowed(no, app)) << no;
  }
}

}  // namespace
}  // namespace quillary::desktop
