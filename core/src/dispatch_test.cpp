/*
 * Tests the dispatcher end to end on planner stores. A table of method names and argument texts is
 * checked against exact one-line answers, each case on a fresh in-memory planner. Further tests
 * use a store on a real file for the path, backup and no-argument methods, check the method list,
 * and walk apply, undo and redo through the dispatcher, including conflicts, routine instances and
 * notes. Two connections on one file show how another program's batch meets the window's redo
 * stack, and stored invalid UTF-8 still has to serialize. `call` turns any answer into the compact
 * JSON or `code: message` text that the table compares against.
 */
#include "quillary/dispatch.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "quillary/json.hpp"
#include "quillary/meta.hpp"
#include "quillary/records.hpp"
#include "journal_test_support.hpp"

using namespace quillary;
using namespace quillary::testing;
using nlohmann::json;

namespace {

// The result as one line: the compact JSON, or "code: message".
std::string call(Store& s, std::string_view method, std::string_view params) {
  // The params are given as JSON text. If that text does not parse, the failure is recorded and
  // null is dispatched in its place, so the case still runs.
  auto p = parse_json(params);
  EXPECT_TRUE(p) << params;
  auto r = dispatch(s, method, p ? *p : json());
  // Success and failure share one string form, so a single expected text covers either outcome.
  return r ? dump_json(*r) : format_core_error(r.error());
}

// The settings answer on a fresh planner, with its keys in name order as `dump_json` writes them.
// It is reused for `settingsGet`, the unchanged `settingsSet` and the export document.
constexpr const char* kDefaultSettings =
    R"({"agentAccess":"write","checkUpdates":true,"locale":"system","onboarded":false,)"
    R"("theme":"system","updateCheckedAt":null,"weekStart":1})";

// One table row: the method name, the params as JSON text, and the exact expected answer.
struct Case {
  const char* method;
  const char* params;
  std::string expected;
};

// Every refusal here happens before the database is touched: the tables stay as they were.
TEST(Dispatch, ExactAnswersAndRefusals) {
  // Argument records report the first fault in member name order. `{"date":5,"zzz":1}` fails on
  // the type of `date` because it sorts before `zzz`, while `{"aaa":1,"date":5}` fails on `aaa`
  // first. A missing field is reported only after every present member has passed. Method names
  // must match byte for byte, so a change of case, a trailing space or a trailing newline is an
  // unknown method. Methods that ignore their arguments accept null, text or arrays alike.
  const std::vector<Case> cases = {
      // Names are exact.
      {"appInfo", "null", R"({"dbPath":null,"version":"0.5.0"})"},
      {"appInfo", R"("anything")", R"({"dbPath":null,"version":"0.5.0"})"},
      {"appInfo", "[1,2]", R"({"dbPath":null,"version":"0.5.0"})"},
      {"DayGet", "null", R"(unknown_method: unknown method "DayGet")"},
      {"dayget", "null", R"(unknown_method: unknown method "dayget")"},
      {"dayGet ", "null", R"(unknown_method: unknown method "dayGet ")"},
      {"", "null", R"(unknown_method: unknown method "")"},
      {"undo\n", "null", R"(unknown_method: unknown method "undo\n")"},
      // Argument records: members in name order, the first fault wins, missing ones come last.
      {"dayGet", "null", "invalid_args: missing field `date`"},
      {"dayGet", R"({"date":5})", "invalid_args: invalid type: integer `5`, expected a string"},
      {"dayGet", R"({"date":"2026-03-10","day":1})", "invalid_args: unknown field `day`, expected `date`"},
      {"dayGet", R"({"date":5,"zzz":1})", "invalid_args: invalid type: integer `5`, expected a string"},
      {"dayGet", R"({"aaa":1,"date":5})", "invalid_args: unknown field `aaa`, expected `date`"},
      {"dayGet", R"(["2026-03-10"])", "invalid_args: invalid type: sequence, expected struct DateArgs"},
      {"dayGet", R"({"date":"2026-3-9"})", R"(invalid_date: not a YYYY-MM-DD date: "2026-3-9")"},
      {"dayGet", R"({"date":"2026-03-09"})",
       R"({"date":"2026-03-09","isToday":false,"note":{"contentMd":"","date":"2026-03-09","rev":0,)"
       R"("updatedAt":null,"updatedBy":null},"overdue":[],"overdueDone":[],"tasks":[],"virtualRoutines":[]})"},
      {"search", R"({"limit":2.5,"query":"x"})", "invalid_args: invalid type: floating point `2.5`, expected i64"},
      {"search", R"({"limit":2.0,"query":"x"})", "invalid_args: invalid type: floating point `2.0`, expected i64"},
      {"search", R"({"limit":9223372036854775808,"query":"x"})",
       "invalid_args: invalid value: integer `9223372036854775808`, expected i64"},
      {"search", R"({"limit":1})", "invalid_args: missing field `query`"},
      {"search", R"({"limit":null,"query":"milk"})", "[]"},
      {"search", R"({"limit":-5,"query":"milk"})", "[]"},
      {"activityList", R"({"afterChangeId":"1"})", R"(invalid_args: invalid type: string "1", expected i64)"},
      {"activityList", R"({"before":1})", "invalid_args: unknown field `before`, expected `afterChangeId` or `limit`"},
      {"activityList", "null", R"({"batches":[],"lastChangeId":0})"},
      {"noteSave", R"({"contentMd":"x","date":"2026-03-10"})", "invalid_args: missing field `expectedRev`"},
      {"noteSave", R"({"contentMd":"x","date":"2026-03-10","expectedRev":null})",
       "invalid_args: invalid type: null, expected i64"},
      {"noteSave", R"({"contentMd":"x","expectedRev":0,"zz":1})",
       "invalid_args: unknown field `zz`, expected one of `date`, `contentMd`, `expectedRev`, `actor`"},
      {"noteSave", R"({"actor":null,"contentMd":"hello","date":"2026-03-10","expectedRev":0})",
       R"({"note":{"contentMd":"hello","date":"2026-03-10","rev":1,"updatedAt":"2026-03-10 09:00:00",)"
       R"("updatedBy":"user"},"status":"saved"})"},
      {"noteSave", R"({"contentMd":"x","date":"2026-03-10","expectedRev":5})",
       R"({"current":{"contentMd":"","date":"2026-03-10","rev":0,"updatedAt":null,"updatedBy":null},"status":"conflict"})"},
      {"backupNow", "null", "no_db_file: in-memory databases have no backup directory"},
      {"exportMarkdown", "1", R"([{"content":"# Routines\n","path":"routines.md"},{"content":"# Unscheduled\n","path":"unscheduled.md"}])"},
      {"exportJson", R"({"a":1})",
       std::string(R"({"app":"Quillary","exportedAt":"2026-03-10 09:00:00","notes":[],"routines":[],"settings":)") +
           kDefaultSettings + R"(,"tasks":[],"version":"0.5.0"})"},
      // More argument records.
      {"daysSummary", "null", "invalid_args: missing field `from`"},
      {"daysSummary", R"({"from":"2026-03-01"})", "invalid_args: missing field `to`"},
      {"daysSummary", R"({"from":1,"to":2,"zz":3})", "invalid_args: invalid type: integer `1`, expected a string"},
      {"daysSummary", R"({"aa":1,"from":1})", "invalid_args: unknown field `aa`, expected `from` or `to`"},
      {"daysSummary", R"({"from":null,"to":"2026-03-01"})", "invalid_args: invalid type: null, expected a string"},
      {"daysSummary", R"(["2026-03-01","2026-03-02"])", "invalid_args: invalid type: sequence, expected struct RangeArgs"},
      {"daysSummary", R"("2026-03-01")", R"(invalid_args: invalid type: string "2026-03-01", expected struct RangeArgs)"},
      {"daysSummary", R"({"from":"2026-03-01","to":"2026-03-31"})", "[]"},
      // The task filter.
      {"tasksList", "null", "invalid_args: unknown filter kind None"},
      {"tasksList", R"({"kind":5})", "invalid_args: unknown filter kind None"},
      {"tasksList", R"({"kind":"Range"})", R"(invalid_args: unknown filter kind Some("Range"))"},
      {"tasksList", R"({"kind":"overdue","status":"todo"})", R"(invalid_args: unknown field "status" in filter)"},
      {"tasksList", R"({"kind":"range","to":"2026-03-01","zzz":1})", R"(invalid_args: unknown field "zzz" in filter)"},
      {"tasksList", R"({"kind":"range","to":"2026-03-01"})", "invalid_args: missing field `from`"},
      {"tasksList", R"({"from":1,"kind":"range"})", "invalid_args: invalid type: integer `1`, expected a string"},
      {"tasksList", R"([{"kind":"overdue"}])", "invalid_args: filter must be an object"},
      {"tasksList", R"({"kind":"unscheduled"})", "[]"},
      {"tasksList", R"({"from":"2026-03-01","kind":"range","status":null,"to":"2026-03-31"})", "[]"},
      {"tasksList", R"({"from":"2026-03-01","kind":"range","status":"open","to":"2026-03-31"})",
       R"(invalid_args: status must be todo or done, got "open")"},
      // apply.
      {"apply", "{}", "invalid_args: missing field `ops`"},
      {"apply", "null", "invalid_args: missing field `ops`"},
      {"apply", R"({"ops":null})", "invalid_args: invalid type: null, expected a sequence"},
      {"apply", R"({"ops":{}})", "invalid_args: invalid type: map, expected a sequence"},
      {"apply", R"({"ops":[],"zz":1})", "invalid_args: unknown field `zz`, expected one of `ops`, `actor`, `label`"},
      {"apply", R"({"label":5,"ops":[]})", "invalid_args: invalid type: integer `5`, expected a string"},
      {"apply", R"({"ops":[]})", R"({"batchId":null,"results":[]})"},
      {"apply", R"({"actor":"bot","ops":[]})", R"(invalid_actor: unknown actor "bot")"},
      {"apply", R"({"ops":[{"id":"nope12","type":"task.delete"},{"type":"task.Add"}]})",
       R"({"batchId":null,"results":[{"error":{"code":"not_found","message":"task \"nope12\" not found"},"index":0,"ok":false},)"
       R"({"error":{"code":"invalid_op","message":"unknown variant `task.Add`, expected one of `task.add`, `task.update`, `task.delete`, `task.reorder`, `routine.add`, `routine.update`, `routine.delete`, `note.write`"},"index":1,"ok":false}]})"},
      // undo and redo.
      {"undo", "{}", R"({"batchId":null})"},
      {"undo", "null", R"({"batchId":null})"},
      {"redo", "null", R"({"batchId":null})"},
      {"undo", R"({"actorKind":"system"})", R"(invalid_args: actorKind must be "user" or "agent", got "system")"},
      {"redo", R"({"actorKind":"Agent"})", R"(invalid_args: actorKind must be "user" or "agent", got "Agent")"},
      {"undo", R"({"batchId":"nope"})", R"(not_found: batch "nope" not found)"},
      {"undo", R"({"batchId":1})", "invalid_args: invalid type: integer `1`, expected a string"},
      {"undo", R"({"x":1})", "invalid_args: unknown field `x`, expected one of `batchId`, `actorKind`, `actor`"},
      {"redo", R"({"x":1})", "invalid_args: unknown field `x`, expected `actorKind` or `actor`"},
      {"undo", R"({"actor":"agent:"})", R"(invalid_actor: unknown actor "agent:")"},
      {"undo", R"([])", "invalid_args: invalid type: sequence, expected struct UndoArgs"},
      // Methods that do not read their arguments.
      {"settingsGet", R"("anything")", kDefaultSettings},
      {"routinesList", R"({"x":1})", "[]"},
      {"settingsSet", "null", kDefaultSettings},
      {"settingsSet", R"("dark")", "invalid_setting: settings patch must be an object"},
      {"settingsSet", R"({"theme":"dark"})",
       R"({"agentAccess":"write","checkUpdates":true,"locale":"system","onboarded":false,)"
       R"("theme":"dark","updateCheckedAt":null,"weekStart":1})"},
  };
  // Each case gets a fresh planner, so no earlier case's writes, such as a saved note or a changed
  // setting, leak into a later expected answer.
  for (const Case& c : cases) {
    Store s = memory_planner();
    const std::string before = dump_tables(s);
    EXPECT_EQ(call(s, c.method, c.params), c.expected) << c.method << " " << c.params;
    // The table check is limited to these two codes. Other refusals in the table, such as a bad
    // date or a missing backup directory, are compared only by their answer text.
    if (c.expected.starts_with("invalid_args") || c.expected.starts_with("unknown_method")) {
      EXPECT_EQ(dump_tables(s), before) << c.method << " " << c.params;
    }
  }
}

TEST(Dispatch, AppInfoOnAFileNamesThePath) {
  // The process id keeps concurrent runs from sharing a directory; removing it first clears
  // anything left by an earlier run.
  const auto dir = std::filesystem::temp_directory_path() / ("quillary-dispatch-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  {
    auto s = open_store(dir / "quillary.db", fixed_clock(clock_at(2026, 3, 10)));
    ASSERT_TRUE(s);
    auto r = dispatch(*s, "appInfo", nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(dump_json(*r), json({{"dbPath", (dir / "quillary.db").string()}, {"version", "0.5.0"}}).dump());
    auto v = dispatch(*s, "dataVersion", json::array());
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->is_number_integer());

    auto backup = dispatch(*s, "backupNow", nullptr);
    ASSERT_TRUE(backup) << format_core_error(backup.error());
    ASSERT_TRUE(backup->is_string());
    const std::filesystem::path file = backup->get<std::string>();
    // The backup lands in a `backups` directory beside the database file and must exist on disk.
    EXPECT_EQ(file.parent_path(), dir / "backups");
    EXPECT_TRUE(std::filesystem::exists(file));

    // Methods that take no arguments accept any value in their place.
    for (const char* method : {"routinesList", "settingsGet", "dataVersion", "exportJson", "exportMarkdown",
                               "backupNow", "appInfo"}) {
      for (const json& params : {json("text"), json::array({1, 2}), json{{"any", {{"thing", 1}}}}}) {
        auto r = dispatch(*s, method, params);
        EXPECT_TRUE(r) << method << " " << params.dump() << ": " << format_core_error(r.error());
      }
    }
  }
  std::filesystem::remove_all(dir);
}

// The count of 17 is exact. Each listed name is then called with an unknown member, and it may
// fail on its arguments but must never come back as `unknown_method`, so the list and the
// dispatcher agree name for name.
TEST(Dispatch, MethodListHasSeventeenNames) {
  auto names = dispatch_methods();
  EXPECT_EQ(names.size(), 17u);
  Store s = memory_planner();
  for (auto name : names) {
    auto r = dispatch(s, name, json{{"zzzz", 1}});
    if (!r) {
      EXPECT_NE(r.error().code, ErrorCode::unknown_method) << name;
    }
  }
}

// The page's road: apply, undo, redo, all through the dispatcher.
TEST(Dispatch, ApplyUndoRedoThroughTheDispatcher) {
  Store s = memory_planner();
  auto added = dispatch(s, "apply",
                        json{{"ops", json::array({{{"type", "task.add"},
                                                   {"task", {{"id", "task-001"}, {"title", "  Buy oat milk "}}}}})},
                             {"label", "Added a task"}});
  ASSERT_TRUE(added) << format_core_error(added.error());
  ASSERT_TRUE((*added)["batchId"].is_string());
  const std::string batch = (*added)["batchId"];
  EXPECT_EQ(dump_json((*added)["results"]), R"([{"id":"task-001","index":0,"ok":true}])");

  // The clock moves forward before undo, so the redone task's `updatedAt` shows that redo stamps
  // with the current clock rather than restoring the old time.
  s.set_clock(fixed_clock(clock_at(2026, 3, 10, 11)));
  auto undone = dispatch(s, "undo", json{{"batchId", batch}});
  ASSERT_TRUE(undone) << format_core_error(undone.error());
  EXPECT_EQ(dump_json(*undone), R"({"batchId":")" + batch + R"(","label":"Added a task"})");
  EXPECT_EQ(count_rows(s, "SELECT count(*) FROM tasks"), 0);
  // Undo also clears the full-text index, not just the row.
  EXPECT_EQ(count_rows(s, "SELECT count(*) FROM search_fts WHERE search_fts MATCH 'oat milk'"), 0);

  // Null params mean the user's redo stack, and the batch that comes back is the same id with the
  // same label.
  auto redone = dispatch(s, "redo", nullptr);
  ASSERT_TRUE(redone);
  EXPECT_EQ(dump_json(*redone), R"({"batchId":")" + batch + R"(","label":"Added a task"})");
  auto listed = dispatch(s, "tasksList", json{{"kind", "unscheduled"}});
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  // The stored title is trimmed of its outer spaces.
  EXPECT_EQ((*listed)[0]["title"], "Buy oat milk");
  EXPECT_EQ((*listed)[0]["updatedAt"], "2026-03-10 11:00:00");
  // `completedAt` sorts first among the task's keys and is null for an open task.
  EXPECT_EQ(dump_json((*listed)[0]).substr(0, 16), R"({"completedAt":n)");

  // A new batch clears the user's redo stack: the undone one cannot come back.
  ASSERT_TRUE(dispatch(s, "undo", nullptr));
  ASSERT_TRUE(dispatch(s, "apply", json{{"ops", json::array({{{"type", "task.add"}, {"task", {{"title", "B"}}}}})}}));
  // The new batch emptied the user's redo stack, so redo answers with a null batch instead of an
  // error.
  EXPECT_EQ(dump_json(*dispatch(s, "redo", nullptr)), R"({"batchId":null})");
}

// The user adds a task and an agent actor then changes it. A plain undo targets the user's add,
// finds the task changed since, and refuses as a whole.
TEST(Dispatch, UndoOfAChangedTaskIsAConflictAndTheFileStaysTheSame) {
  Store s = memory_planner();
  auto add = dispatch(s, "apply", json{{"ops", json::array({{{"type", "task.add"},
                                                              {"task", {{"id", "task-001"}, {"title", "A"}}}}})}});
  ASSERT_TRUE(add);
  ASSERT_TRUE(dispatch(s, "apply", json{{"actor", "agent:Claude"},
                                        {"ops", json::array({{{"type", "task.update"},
                                                              {"id", "task-001"},
                                                              {"patch", {{"title", "A2"}}}}})}}));
  const std::string before = dump_tables(s);
  auto r = dispatch(s, "undo", nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(format_core_error(r.error()), "undo_conflict: changed since: task-001");
  // The refused undo must leave every table byte-identical.
  EXPECT_EQ(dump_tables(s), before);

  // The assistant's batch is undone by kind; then the user's batch undoes cleanly.
  auto agent = dispatch(s, "undo", json{{"actorKind", "agent"}});
  ASSERT_TRUE(agent);
  EXPECT_EQ((*agent)["label"], "Updated 1 task");
  // The agent redo stack is stored as a JSON array of batch ids, here holding just the batch that
  // was undone.
  EXPECT_EQ(meta_value(s, "redo_stack:agent"), "[\"" + (*agent)["batchId"].get<std::string>() + "\"]");
  // With the agent's change gone, the user's add undoes and the task table empties.
  EXPECT_TRUE(dispatch(s, "undo", nullptr));
  EXPECT_EQ(count_rows(s, "SELECT count(*) FROM tasks"), 0);
}

}  // namespace

namespace {

// Wraps the given operations as the `ops` array of apply params, with no actor or label, so the
// default actor applies.
json ops_of(std::initializer_list<json> ops) {
  json arr = json::array();
  for (const json& op : ops) arr.push_back(op);
  return json{{"ops", arr}};
}

// Deleting, adding a routine (whose instance the day page then makes) and writing a note, each
// undone through the dispatcher the way the window does it.
TEST(Dispatch, DeleteRoutineAndNoteBatchesUndoThroughTheDispatcher) {
  // The clock is set to the same day the task is scheduled for, so `dayGet` treats that day as
  // today.
  Store s = memory_planner(clock_at(2026, 3, 10, 9));
  ASSERT_TRUE(dispatch(s, "apply", ops_of({{{"type", "task.add"},
                                            {"task", {{"id", "task-001"}, {"title", "Call the bank"},
                                                      {"scheduledDate", "2026-03-10"}}}}})));
  auto del = dispatch(s, "apply", ops_of({{{"type", "task.delete"}, {"id", "task-001"}}}));
  ASSERT_TRUE(del);
  // A deleted task no longer shows on its day.
  EXPECT_TRUE((*dispatch(s, "dayGet", json{{"date", "2026-03-10"}}))["tasks"].empty());
  auto undone = dispatch(s, "undo", nullptr);
  ASSERT_TRUE(undone);
  EXPECT_EQ((*undone)["label"], "Deleted 1 task");
  auto day = dispatch(s, "dayGet", json{{"date", "2026-03-10"}});
  ASSERT_EQ((*day)["tasks"].size(), 1u);
  // Undoing the delete brings the same row back with `deletedAt` cleared.
  EXPECT_TRUE((*day)["tasks"][0]["deletedAt"].is_null());
  // Search finds the task again, so the undo restored its index entry too.
  EXPECT_EQ(dump_json(*dispatch(s, "search", json{{"query", "bank"}})).substr(0, 24), R"([{"date":"2026-03-10","i)");

  // A routine: today's page turns it into a task; undoing the routine's addition removes the
  // routine and that untouched instance.
  ASSERT_TRUE(dispatch(s, "apply", ops_of({{{"type", "routine.add"},
                                            {"routine", {{"id", "rout-001"}, {"title", "Stretch"},
                                                         {"cadence", "daily"}}}}})));
  // Reading today's page creates the routine's instance, so the day now shows two tasks.
  ASSERT_EQ((*dispatch(s, "dayGet", json{{"date", "2026-03-10"}}))["tasks"].size(), 2u);
  // The instance was made by the page rather than by the batch, yet undoing the routine's addition
  // removes both the routine and that untouched instance.
  auto routine_undo = dispatch(s, "undo", nullptr);
  ASSERT_TRUE(routine_undo) << format_core_error(routine_undo.error());
  EXPECT_EQ((*routine_undo)["label"], "Added 1 routine");
  EXPECT_EQ(count_rows(s, "SELECT count(*) FROM routines"), 0);
  EXPECT_EQ(count_rows(s, "SELECT count(*) FROM tasks WHERE source = 'routine'"), 0);

  // A note written by the assistant, undone by the user by kind.
  ASSERT_TRUE(dispatch(s, "apply", json{{"actor", "agent:Claude"},
                                        {"ops", json::array({{{"type", "note.write"},
                                                              {"date", "2026-03-10"},
                                                              {"mode", "append"},
                                                              {"markdown", "- called Ann"}}})}}));
  // The note write was made by an agent actor; the user undoes it by naming the agent kind.
  auto note_undo = dispatch(s, "undo", json{{"actorKind", "agent"}});
  ASSERT_TRUE(note_undo);
  EXPECT_EQ((*note_undo)["label"], "Wrote 1 note");
  auto note = (*dispatch(s, "dayGet", json{{"date", "2026-03-10"}}))["note"];
  EXPECT_EQ(note["contentMd"], "");
  // The revision does not go back to 0. The append made revision 1, and the undo wrote revision 2
  // with empty text, recorded as made by the user.
  EXPECT_EQ(note["rev"], 2);
  EXPECT_EQ(note["updatedBy"], "user");
  auto activity = dispatch(s, "activityList", nullptr);
  ASSERT_TRUE(activity);
  // The first listed batch in the activity page is marked as undone rather than being removed from
  // the list.
  EXPECT_EQ((*activity)["batches"][0]["undone"], true);
}

}  // namespace

namespace {

// The assistant server writes through its own connection between the window's undo and redo: its
// batch clears only the agent stack, and the user's redo then meets the assistant's change.
TEST(Dispatch, OtherProgramsChangeBetweenUndoAndRedoIsAConflict) {
  const auto dir = std::filesystem::temp_directory_path() / ("quillary-two-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  {
    auto window = open_store(dir / "quillary.db", fixed_clock(clock_at(2026, 3, 10, 9)));
    // Both stores open the same file, each with its own clock, standing for two programs sharing
    // one database.
    auto assistant = open_store(dir / "quillary.db", fixed_clock(clock_at(2026, 3, 10, 9, 5)));
    ASSERT_TRUE(window && assistant);
    ASSERT_TRUE(dispatch(*window, "apply", ops_of({{{"type", "task.add"}, {"task", {{"id", "task-001"}, {"title", "A"}}}}})));
    ASSERT_TRUE(dispatch(*window, "apply", ops_of({{{"type", "task.update"}, {"id", "task-001"}, {"patch", {{"title", "B"}}}}})));
    // After add, update and undo, the window has an entry on its user redo stack.
    ASSERT_TRUE(dispatch(*window, "undo", nullptr));
    ASSERT_TRUE(meta_value(*window, "redo_stack:user"));

    // The assistant's agent stack is given a placeholder entry so the next check can show that the
    // assistant's own batch clears it.
    ASSERT_TRUE(meta_set(*assistant, "redo_stack:agent", R"(["x"])"));
    auto theirs = dispatch(*assistant, "apply", json{{"actor", "agent:Claude"},
                                                     {"ops", json::array({{{"type", "task.update"},
                                                                           {"id", "task-001"},
                                                                           {"patch", {{"title", "C"}}}}})}});
    ASSERT_TRUE(theirs);
    // The window reads the shared file and sees the agent stack gone, but the user stack stays as
    // it was.
    EXPECT_EQ(meta_value(*window, "redo_stack:agent"), std::nullopt);
    ASSERT_TRUE(meta_value(*window, "redo_stack:user"));

    const std::string before = dump_tables(*window);
    // Redoing the user's title change meets the assistant's later edit to the same task and is
    // refused, with the tables left exactly as they were.
    auto redo = dispatch(*window, "redo", nullptr);
    ASSERT_FALSE(redo);
    EXPECT_EQ(format_core_error(redo.error()), "undo_conflict: changed since: task-001");
    EXPECT_EQ(dump_tables(*window), before);
  }
  std::filesystem::remove_all(dir);
}

// Text that another tool stored as invalid UTF-8 still comes back as an answer that serializes.
TEST(Dispatch, InvalidUtf8InStoredTextStillAnswers) {
  Store s = memory_planner();
  // Inserted through the record layer, not the dispatcher, so the stored title keeps bytes that
  // are not valid UTF-8.
  Task t = make_task("task-001", std::string("bad \xff\xfe title"));
  ASSERT_TRUE(insert_task(s, t));
  auto r = dispatch(s, "tasksList", json{{"kind", "unscheduled"}});
  ASSERT_TRUE(r);
  // The dumped list carries the title with those bytes swapped for the sequence this check
  // expects, rather than failing to serialize.
  EXPECT_NE(dump_json(*r).find("bad \xef\xbf\xbd\xef\xbf\xbd title"), std::string::npos);
  // The export document also serializes despite the bad title.
  auto doc = dispatch(s, "exportJson", nullptr);
  ASSERT_TRUE(doc);
  EXPECT_FALSE(dump_json(*doc).empty());
}

}  // namespace
