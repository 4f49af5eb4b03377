// The program's commands through the bridge, as the page calls them: the table of names, the data
// commands over a real planner, the poisoned database lock, and the three main-thread commands.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include <quillary/store.hpp>

#include "states.hpp"
#include "test_support.hpp"

namespace quillary::desktop {
namespace {

using nlohmann::json;
using testing::Answer;
using testing::FakeApp;
using testing::ProgramBridge;

// The app is declared before the bridge, so it exists when bridge{app} is initialized; the
// constructor puts the in-memory database and its path into the app's managed state.
struct Program {
  FakeApp app;
  ProgramBridge bridge{app};

  explicit Program(std::filesystem::path db_path = "/planner/quillary.db") {
    auto store = open_memory_store(LocalDateTime{2026, 3, 10, 9, 0, 0});
    EXPECT_TRUE(store);
    app.state().put(std::make_shared<Db>(std::move(*store)));
    app.state().put(std::make_shared<DbPath>(std::move(db_path)));
  }
  Db& db() { return *app.state().get<Db>(); }
};

// Wraps one task.add op for the test day in the args member that the data commands unwrap before
// the core dispatcher sees it.
json add_task_args(const std::string& title) {
  return {{"args", {{"ops", {{{"type", "task.add"}, {"task", {{"title", title}, {"scheduledDate", "2026-03-10"}}}}}}}}};
}

TEST(CommandTable, HoldsExactlyTheNamesThePageCalls) {
  FakeApp app;
  std::set<std::string> names;
  // insert's second member is false for a name already seen, so a name registered twice fails with
  // that name in the message.
  for (const auto& entry : command_table(app)) EXPECT_TRUE(names.insert(entry.name).second) << "twice: " << entry.name;
  const std::set<std::string> page = {
      "app_info", "day_get", "days_summary", "tasks_list", "routines_list", "search", "activity_list",
      "settings_get", "settings_set", "apply", "note_save", "undo", "redo", "backup_now", "data_version",
      "export_json", "export_markdown", "export_json_to_file", "export_markdown_to_folder", "reveal_path",
      "reveal_notices", "claude_status", "claude_install_desktop", "claude_remove_desktop", "update_status",
      "update_check", "update_install", "support_status", "support_dismiss", "support_open", "app_relaunch",
      "open_link", "titlebar_double_click"};
  // Set equality catches both a missing command and an extra one; the size check pins the count at
  // 33.
  EXPECT_EQ(names, page);
  EXPECT_EQ(names.size(), 33u);
}

TEST(DataCommands, PassArgumentsAndAnswersThroughUnchanged) {
  Program p;
  // No args, null args and empty args read the same settings.
  auto plain = p.bridge.call("settings_get");
  ASSERT_TRUE(plain.ok) << plain.text;
  EXPECT_EQ(plain.value["theme"], "system");
  EXPECT_EQ(p.bridge.call("settings_get", {{"args", nullptr}}).text, plain.text);
  EXPECT_EQ(p.bridge.call("settings_get", {{"args", json::object()}}).text, plain.text);
  EXPECT_EQ(p.bridge.call("settings_get", json::object()).text, plain.text);

  // The core's refusals arrive as its error record, unchanged.
  auto missing_date = p.bridge.call("day_get", json::object());
  EXPECT_FALSE(missing_date.ok);
  EXPECT_EQ(missing_date.text, R"({"code":"invalid_args","message":"missing field `date`"})");
  // A number where an object belongs is refused by the core itself, so the answer is its
  // invalid_args record.
  auto number = p.bridge.call("tasks_list", {{"args", 5}});
  EXPECT_FALSE(number.ok);
  EXPECT_EQ(number.value["code"], "invalid_args");

  // A write and the read that sees it; the answer keeps the dispatcher's sorted members.
  auto applied = p.bridge.call("apply", add_task_args("Buy milk"));
  ASSERT_TRUE(applied.ok) << applied.text;
  EXPECT_TRUE(applied.value["batchId"].is_string());
  auto day = p.bridge.call("day_get", {{"args", {{"date", "2026-03-10"}}}});
  ASSERT_TRUE(day.ok);
  EXPECT_EQ(day.value["tasks"][0]["title"], "Buy milk");
  // Dumping the parsed value again with the core's dumper must give back the same text, which
  // fails if the bridge reorders members in passing.
  EXPECT_EQ(day.text, quillary::dump_json(day.value)) << "members stay in the dispatcher's order";
}

TEST(DataCommands, ConcurrentAppliesEachGetTheirOwnBatch) {
  Program p;
  std::vector<std::thread> threads;
  std::vector<Answer> answers(8);
  for (int i = 0; i < 8; ++i) {
    // Each thread writes only its own slot of the pre-sized vector, so the answers need no lock; i
    // is copied because the loop moves on before the thread runs.
    threads.emplace_back([&, i] { answers[i] = p.bridge.call("apply", add_task_args("Task " + std::to_string(i))); });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> batches;
  for (const auto& a : answers) {
    ASSERT_TRUE(a.ok) << a.text;
    batches.insert(a.value["batchId"].get<std::string>());
  }
  // Eight distinct batch ids and eight tasks on the day show that no apply was lost or merged
  // while the threads contended for the store lock.
  EXPECT_EQ(batches.size(), 8u);
  auto day = p.bridge.call("day_get", {{"args", {{"date", "2026-03-10"}}}});
  EXPECT_EQ(day.value["tasks"].size(), 8u);
}

TEST(DataCommands, APoisonedDatabaseLockAnswersInternalForEveryDataCommand) {
  Program p;
  try {
    // The guard is destroyed while the exception unwinds, which is what leaves the store's lock
    // poisoned; the catch only stops the exception.
    auto g = p.db().store.lock();
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
  // The poison check must come before argument checks: day_get with empty args would otherwise
  // answer invalid_args for its missing date.
  for (const auto& dc : data_commands()) {
    auto a = p.bridge.call(std::string(dc.command), {{"args", json::object()}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, R"({"code":"internal","message":"database lock poisoned"})") << dc.command;
  }
  // app_info needs no database and still answers.
  auto info = p.bridge.call("app_info");
  EXPECT_TRUE(info.ok);
}

TEST(DataCommands, WithDbHoldsTheLockForTheWholeCall) {
  Program p;
  // The test holds the store lock itself, so a command that read settings without taking it would
  // set answered within the 100 ms wait.
  auto guard = p.db().store.lock();
  std::atomic<bool> answered{false};
  std::thread t([&] {
    p.bridge.call("settings_get");
    answered = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(answered) << "the command waits for the lock";
  guard.unlock();
  // join orders the thread's write of answered before the final check.
  t.join();
  EXPECT_TRUE(answered);
}

TEST(Commands, ArgumentRefusalsReachThePageAsPlainTexts) {
  Program p;
  struct Case {
    std::string name;
    std::optional<json> payload;
    std::vector<int> bytes;
    std::string refusal;
  };
  // Each case is a name, an optional JSON payload, an optional byte payload that wins when
  // present, and the exact refusal text; names match case-sensitively, so Day_Get is unknown.
  for (const auto& c : std::vector<Case>{
           {"Day_Get", json::object(), {}, "Command Day_Get not found"},
           {"frobnicate", std::nullopt, {}, "Command frobnicate not found"},
           {"open_link", json::object(), {},
            "invalid args `url` for command `open_link`: command open_link missing required key url"},
           {"open_link", json{{"url", 5}}, {},
            "invalid args `url` for command `open_link`: invalid type: integer `5`, expected a string"},
           {"open_link", json{{"url", nullptr}}, {},
            "invalid args `url` for command `open_link`: invalid type: null, expected a string"},
           {"reveal_path", std::nullopt, {47, 101, 116, 99},
            "command reveal_path expected a value for key path but the IPC call used a bytes payload"},
           {"day_get", std::nullopt, {1}, "command day_get expected a value for key args but the IPC call used a bytes payload"},
           {"support_status", std::nullopt, {1},
            "command support_status expected a value for key args but the IPC call used a bytes payload"},
           {"open_link", json{{"url", "javascript:alert(1)"}}, {}, "not a web or mail link: javascript:alert(1)"},
       }) {
    Answer a = c.bytes.empty() ? (c.payload ? p.bridge.call(c.name, *c.payload) : p.bridge.call(c.name))
                               : p.bridge.call_bytes(c.name, c.bytes);
    EXPECT_FALSE(a.ok) << c.name;
    // Refusals reach the page as a bare JSON string, not as an error record with a code.
    EXPECT_EQ(a.value, c.refusal) << c.name;
  }
  EXPECT_TRUE(p.app.fake_opener().opened.empty()) << "no refused link reaches the system";
  // Commands that read no argument ignore a byte payload.
  auto info = p.bridge.call_bytes("app_info", {1, 2});
  EXPECT_TRUE(info.ok);
}

TEST(Commands, AppInfoAnswersTheVersionAndTheDatabasePathAsText) {
  // The path holds a byte that is not valid UTF-8; app_info converts the path lossily, so that
  // byte comes back as the Unicode replacement character and the answer stays valid text.
  Program p(std::filesystem::path(std::string("/home/u/pl\xff" "anner/quillary.db")));
  auto a = p.bridge.call("app_info");
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.text, "{\"version\":\"0.5.0\",\"dbPath\":\"/home/u/pl\xef\xbf\xbd" "anner/quillary.db\"}");
}

TEST(Commands, OpenLinkHandsWebAndMailLinksToTheSystem) {
  Program p;
  // The scheme check ignores case, so HTTPS is accepted, and a successful open answers null.
  EXPECT_EQ(p.bridge.call("open_link", {{"url", "HTTPS://x"}}).text, "null");
  p.app.fake_opener().failure = Opener::OpenFailure::refused;
  // With the fake opener refusing, the page gets a could-not-open text, yet the link did reach the
  // opener, as the recorded list shows.
  EXPECT_EQ(p.bridge.call("open_link", {{"url", "mailto:a@b.c"}}).value, "could not open mailto:a@b.c");
  EXPECT_EQ(p.app.fake_opener().opened, (std::vector<std::string>{"HTTPS://x", "mailto:a@b.c"}));
}

TEST(Commands, TitlebarDoubleClickFollowsThePreferenceOnTheCallingWindow) {
  Program p;
  auto& w = p.app.fake_window();
  // Maximize toggles: the first call maximizes and the second, with an empty args object,
  // restores.
  p.app.fake_prefs().pref = {"Maximize", false};
  EXPECT_EQ(p.bridge.call("titlebar_double_click").text, "null");
  EXPECT_TRUE(w.maximized);
  EXPECT_EQ(p.bridge.call("titlebar_double_click", json::object()).text, "null");
  EXPECT_FALSE(w.maximized);
  // None records no action, and an absent action with the second field true leads to minimize, as
  // the action list shows.
  p.app.fake_prefs().pref = {"None", true};
  p.bridge.call("titlebar_double_click");
  p.app.fake_prefs().pref = {std::nullopt, true};
  p.bridge.call("titlebar_double_click");
  EXPECT_EQ(w.actions, (std::vector<std::string>{"maximize", "unmaximize", "minimize"}));
  w.action_failure = "cannot minimize";
  // A failing window action passes its text to the page as the refusal.
  EXPECT_EQ(p.bridge.call("titlebar_double_click").value, "cannot minimize");
  p.app.window_present = false;
  EXPECT_TRUE(p.bridge.call("titlebar_double_click").value.is_string());
}

TEST(Commands, FeatureCommandsAnswerThatTheyAreNotBuiltYet) {
  Program p;
  // This Program registers only the database and its path; over it each of these commands answers
  // with the not_implemented code.
  for (const char* name : {"export_json_to_file", "claude_status", "update_install", "app_relaunch"}) {
    auto a = p.bridge.call(name, json::object());
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value["code"], "not_implemented") << name;
  }
  EXPECT_EQ(p.bridge.call("reveal_path", {{"path", "/x"}}).value["code"], "not_implemented");
}

}  // namespace
}  // namespace quillary::desktop
