// The eleven tools against a planner in memory whose clock stands at Monday 16 November 2026,
// 09:30 local time.
#include <gtest/gtest.h>

#include "quillary/ops.hpp"
#include "quillary/store.hpp"
#include "quillary/text.hpp"
#include "tools.hpp"

namespace qmcp {
namespace {

// Actor handed to every tool call. AddTasks checks that the changes table records it, and
// UpdateTasks checks that a task's updated_by carries it.
constexpr const char* kActor = "agent:Tester";

// One tool call flattened for assertions. A ToolError becomes the value {"code","message"} with
// both flags set; a ToolValue keeps its value and error flag, with tool_error false.
struct Outcome {
  json value;       // the result value, or {"code","message"} of a ToolError
  bool is_error = false;
  bool tool_error = false;
  // Both accessors return "" unless the call failed with a ToolError. An EXPECT_EQ on code() or
  // message() of a successful call then fails with a readable mismatch, not a json exception from
  // a missing member.
  std::string code() const { return tool_error ? value["code"].get<std::string>() : ""; }
  std::string message() const { return tool_error ? value["message"].get<std::string>() : ""; }
};

// Gives each test a fresh in-memory planner. call drives the tools the way the server does, while
// add and count reach past the tools into the core and the database to set up or check state.
class Tools : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock stands at 2026-11-16 09:30:15, a Monday. Every date in the expectations (today,
    // days overdue, the next seven days) is counted from it.
    auto s = quillary::open_memory_store(quillary::LocalDateTime{2026, 11, 16, 9, 30, 15});
    ASSERT_TRUE(s) << s.error().message;
    // Held in an optional because the store exists only once open_memory_store succeeds inside
    // SetUp. store() dereferences it, so no helper may run before SetUp.
    store_.emplace(std::move(*s));
  }
  quillary::Store& store() { return *store_; }

  // Runs one tool through run_tool at write level unless a test lowers it. The argument text must
  // be valid JSON, since json::parse throws otherwise.
  Outcome call(std::string_view tool, const std::string& args_json, int level = kLevelWrite) {
    json args = json::parse(args_json);
    ToolOutcome out = run_tool(store(), kActor, tool, args, level);
    if (auto* e = std::get_if<ToolError>(&out))
      return Outcome{json{{"code", e->code}, {"message", e->message}}, true, true};
    auto& v = std::get<ToolValue>(out);
    // A large result comes back as WrittenObject text rather than a tree. Writing it out and
    // parsing it again lets the tests index it like any other value, and also shows that the
    // written text parses as JSON.
    if (v.written) {
      std::string text;
      v.written->append_to(text);
      v.value = *parse_json(text);
    }
    return Outcome{v.value, v.is_error, false};
  }

  // Adds tasks through the core as the user would, returning their ids.
  std::vector<std::string> add(const std::vector<json>& tasks) {
    // Each task becomes a core task.add op using the core's field names (scheduledDate, startTime,
    // ...), not the tools' date and start_time. All of them are applied as one batch under actor
    // "user", so they are not counted as agent-made.
    std::vector<json> ops;
    for (const auto& t : tasks) ops.push_back(json{{"type", "task.add"}, {"task", t}});
    auto r = quillary::apply_batch(store(), ops, "user", std::nullopt);
    EXPECT_TRUE(r);
    std::vector<std::string> ids;
    // Yields one id per input task, in order. A failed op records an expectation failure and adds
    // an empty id, so the indexes still line up with the input.
    for (const auto& op : r->results) {
      EXPECT_TRUE(op.ok) << (op.error ? op.error->message : "");
      ids.push_back(op.id.value_or(""));
    }
    return ids;
  }

  // Returns the first column of the first row of `sql`. The query must yield at least one row.
  int64_t count(const std::string& sql) {
    auto stmt = store().prepare(sql);
    EXPECT_TRUE(stmt);
    auto row = stmt->step();
    EXPECT_TRUE(row && *row);
    return *stmt->column_int(0);
  }

  std::optional<quillary::Store> store_;
};

// Each row of the table reaches its own body: a call with an argument no tool takes is refused
// with the body's list of allowed arguments, which is the row's schema's properties in their
// written order. A name that is in no row runs nothing.
TEST_F(Tools, EachRowRunsTheBodyThatTakesItsSchemasArguments) {
  // Exactly eleven rows are expected, so adding a tool means changing this count.
  ASSERT_EQ(tool_table().size(), 11u);
  for (const ToolSpec& row : tool_table()) {
    // ordered_json keeps the properties in the order the schema text writes them, which is the
    // order the refusal message must list them in. An empty properties object gives "none".
    const auto schema = nlohmann::ordered_json::parse(row.schema_text);
    std::string allowed;
    for (const auto& property : schema["properties"].items())
      allowed += (allowed.empty() ? "" : ", ") + property.key();
    // No schema declares unheard_of, so each body must reject it as invalid_args. The allowed list
    // in the message proves the name reached the body that owns that schema.
    Outcome o = call(row.name, R"({"unheard_of":1})");
    EXPECT_EQ(o.code(), "invalid_args") << row.name;
    EXPECT_EQ(o.message(), "unknown argument `unheard_of` (allowed here: " +
                               (allowed.empty() ? std::string("none") : allowed) + ")")
        << row.name;
  }
  // Lookup is exact: a different case, a trailing space and the empty name all miss. A miss is
  // reported as internal, not invalid_args, with the name quoted by quote_text.
  for (std::string_view name : {"Get_day", "get_day ", ""}) {
    Outcome o = call(name, "{}");
    EXPECT_EQ(o.code(), "internal") << name;
    EXPECT_EQ(o.message(), "no tool named " + quillary::quote_text(name)) << name;
  }
}

// list_tasks needs exactly one mode: a date range (from, optionally to), unscheduled, or overdue.
TEST_F(Tools, ListTasksChecksItsModes) {
  // The 367-day case counts both ends: 2026-01-01 to 2027-01-02 is the 365 days of 2026 plus two.
  // The accepted range 2026-01-01 to 2027-01-01 is 366 days, the most allowed.
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {R"({})", "say which tasks: pass `from` (and optionally `to`) for a date range, or `unscheduled: true`, or `overdue: true`"},
      {R"({"to":"2026-11-20"})", "`to` needs `from` (the first day of the range)"},
      {R"({"unscheduled":true,"overdue":true})", "use either `unscheduled: true` or `overdue: true`, not both (overdue tasks always have a date)"},
      {R"({"overdue":true,"from":"2026-11-01"})", "`from`/`to` cannot be combined with `unscheduled` or `overdue`: unscheduled tasks have no date and overdue already means \"before today\"; make two calls instead"},
      {R"({"unscheduled":true,"to":"2026-11-01"})", "`from`/`to` cannot be combined with `unscheduled` or `overdue`: unscheduled tasks have no date and overdue already means \"before today\"; make two calls instead"},
      {R"({"overdue":true,"done":true})", "overdue tasks are unfinished by definition; drop `done`, or use `from`/`to` with `done: true`"},
      {R"({"from":"2026-11-20","to":"2026-11-19"})", "`to` is before `from`"},
      {R"({"from":"2026-01-01","to":"2027-01-02"})", "the range spans 367 days; at most 366 per call"},
      {R"({"from":"2026-01-01","status":"done"})", "unknown argument `status` (allowed here: from, to, done, unscheduled, overdue)"},
  };
  for (const auto& [args, message] : refusals) {
    Outcome o = call("list_tasks", args);
    EXPECT_EQ(o.code(), "invalid_args") << args;
    EXPECT_EQ(o.message(), message) << args;
  }
  // A date that is well formed but impossible (30 February) gets its own code, invalid_date, not
  // invalid_args.
  EXPECT_EQ(call("list_tasks", R"({"from":"2026-02-30"})").code(), "invalid_date");
  EXPECT_FALSE(call("list_tasks", R"({"from":"2026-01-01","to":"2026-12-31"})").tool_error);
  EXPECT_FALSE(call("list_tasks", R"({"from":"2026-01-01","to":"2027-01-01"})").tool_error);

  // Adds open tasks in the past, in the future and unscheduled. Two of them are then marked done
  // through update_tasks; the id of Loose done is taken by title from the unscheduled listing.
  add({{{"title", "Past open"}, {"scheduledDate", "2026-11-10"}},
       {{"title", "Friday"}, {"scheduledDate", "2026-11-20"}},
       {{"title", "Loose"}},
       {{"title", "Loose done"}}});
  auto ids = add({{{"title", "Past done"}, {"scheduledDate", "2026-11-09"}}});
  ASSERT_FALSE(call("update_tasks", R"({"updates":[{"id":")" + ids[0] + R"(","done":true}]})").is_error);
  auto loose = call("list_tasks", R"({"unscheduled":true})");
  std::string loose_done_id;
  for (auto& t : loose.value["tasks"])
    if (t["title"] == "Loose done") loose_done_id = t["id"];
  ASSERT_FALSE(call("update_tasks", R"({"updates":[{"id":")" + loose_done_id + R"(","done":true}]})").is_error);

  // unscheduled:false does not choose that mode, so it combines with from. The filter echo leaves
  // it out and sets to equal to from, a one-day range.
  Outcome o = call("list_tasks", R"({"from":"2026-11-20","unscheduled":false})");
  EXPECT_EQ(o.value["filter"], (json{{"from", "2026-11-20"}, {"to", "2026-11-20"}}));
  EXPECT_EQ(o.value["count"], 1);
  EXPECT_EQ(o.value["tasks"][0]["title"], "Friday");

  // Only Past open qualifies: Past done is before today but finished, and Friday lies ahead.
  // done:false is echoed in the filter.
  o = call("list_tasks", R"({"overdue":true,"done":false})");
  EXPECT_EQ(o.value["filter"], (json{{"overdue", true}, {"done", false}}));
  EXPECT_EQ(o.value["count"], 1);
  EXPECT_EQ(o.value["tasks"][0]["title"], "Past open");

  // done:true narrows the unscheduled list to Loose done, leaving out the open Loose.
  o = call("list_tasks", R"({"unscheduled":true,"done":true})");
  EXPECT_EQ(o.value["count"], 1);
  EXPECT_EQ(o.value["tasks"][0]["title"], "Loose done");
  EXPECT_EQ(o.value["tasks"][0]["done"], true);

  // Within November only Past done is finished; the done flag is echoed together with from and to.
  o = call("list_tasks", R"({"from":"2026-11-01","to":"2026-11-30","done":true})");
  EXPECT_EQ(o.value["filter"], (json{{"from", "2026-11-01"}, {"to", "2026-11-30"}, {"done", true}}));
  EXPECT_EQ(o.value["count"], 1);
  EXPECT_EQ(o.value["tasks"][0]["title"], "Past done");
}

// Today holds three tasks: one added through the core, one added by the tool with a source_ref,
// and the weekday routine, which get_day itself turns into a task for Monday.
TEST_F(Tools, GetDayShowsWhatBelongsToPastTodayAndFuture) {
  add({{{"title", "Yesterday"}, {"scheduledDate", "2026-11-15"}},
       {{"title", "Now"}, {"scheduledDate", "2026-11-16"}, {"startTime", "10:00"}, {"endTime", "11:00"}}});
  ASSERT_FALSE(call("add_tasks", R"({"tasks":[{"title":"Synced","date":"2026-11-16","source_ref":"evt-1"}]})").is_error);
  ASSERT_FALSE(call("save_routine", R"({"title":"Standup","cadence":"weekday"})").is_error);

  // An empty arguments object means today.
  Outcome today = call("get_day", R"({})");
  ASSERT_FALSE(today.tool_error) << today.value;
  EXPECT_EQ(today.value["date"], "2026-11-16");
  EXPECT_EQ(today.value["weekday"], "Monday");
  EXPECT_EQ(today.value["is_today"], true);
  // A day with no stored note still reports one, empty at rev 0, rather than leaving the member
  // out.
  EXPECT_EQ(today.value["note"], (json{{"markdown", ""}, {"rev", 0}}));
  ASSERT_EQ(today.value["tasks"].size(), 3u);
  bool saw_routine = false;
  for (const auto& t : today.value["tasks"]) {
    if (t["title"] == "Now") {
      // The whole record is compared, so a task without a source reference has no source_ref
      // member at all, and an empty note shows as "".
      EXPECT_EQ(t, (json{{"id", t["id"]}, {"title", "Now"}, {"done", false}, {"date", "2026-11-16"},
                         {"start_time", "10:00"}, {"end_time", "11:00"}, {"note", ""}, {"kind", "one_off"}}));
    }
    if (t["title"] == "Synced") {
      EXPECT_EQ(t["source_ref"], "evt-1");
    }
    if (t["title"] == "Standup") {
      saw_routine = true;
      EXPECT_EQ(t["kind"], "routine");
      EXPECT_FALSE(t.contains("source_ref"));  // a routine's reference is not shown
    }
  }
  EXPECT_TRUE(saw_routine);  // today's routine task was made on the way
  // Yesterday's open task is the single overdue entry, one day old. The overdue lists appear only
  // when the day asked for is today.
  ASSERT_EQ(today.value["overdue"].size(), 1u);
  EXPECT_EQ(today.value["overdue"][0]["days_overdue"], 1);
  EXPECT_EQ(today.value["overdue_done"], json::array());
  EXPECT_FALSE(today.value.contains("upcoming_routines"));

  // A past day (Sunday the 15th) carries neither the overdue lists nor upcoming_routines.
  Outcome past = call("get_day", R"({"date":"2026-11-15"})");
  EXPECT_EQ(past.value["weekday"], "Sunday");
  EXPECT_FALSE(past.value.contains("overdue"));
  EXPECT_FALSE(past.value.contains("upcoming_routines"));

  // A future day lists the routines that fall on it as upcoming_routines, present even when empty.
  // The weekday routine is absent on Saturday the 21st and present on Tuesday the 17th, with its
  // routine_id.
  Outcome future = call("get_day", R"({"date":"2026-11-21"})");  // a Saturday
  EXPECT_EQ(future.value["upcoming_routines"], json::array());
  future = call("get_day", R"({"date":"2026-11-17"})");
  ASSERT_EQ(future.value["upcoming_routines"].size(), 1u);
  EXPECT_EQ(future.value["upcoming_routines"][0]["title"], "Standup");
  EXPECT_TRUE(future.value["upcoming_routines"][0].contains("routine_id"));
  EXPECT_FALSE(future.value.contains("overdue"));

  // Month 13 is refused as invalid_date, and the message quotes the value as sent.
  Outcome bad = call("get_day", R"({"date":"2026-13-01"})");
  EXPECT_EQ(bad.code(), "invalid_date");
  EXPECT_EQ(bad.message(), "`date` must be a date like 2026-11-16, got \"2026-13-01\"");
}

// Sets up twenty-five overdue tasks on 1 to 25 October, one task today, one tomorrow, one
// unscheduled, a Tuesday/Saturday routine and a note on Wednesday the 18th.
TEST_F(Tools, OverviewCountsAndNextSevenDays) {
  std::vector<json> old;
  for (int i = 1; i <= 25; ++i) {
    char date[16];
    std::snprintf(date, sizeof date, "2026-10-%02d", i);
    old.push_back({{"title", "Old " + std::to_string(i)}, {"scheduledDate", date}});
  }
  add(old);
  add({{{"title", "Today"}, {"scheduledDate", "2026-11-16"}},
       {{"title", "Tuesday"}, {"scheduledDate", "2026-11-17"}},
       {{"title", "Someday"}}});
  ASSERT_FALSE(call("save_routine", R"({"title":"Gym","cadence":"weekly","weekdays":["tue","sat"]})").is_error);
  ASSERT_FALSE(call("write_note", R"({"date":"2026-11-18","markdown":"plan"})").is_error);

  // Called at read level, which get_overview reports back as access "read".
  Outcome o = call("get_overview", "{}", kLevelRead);
  ASSERT_FALSE(o.tool_error) << o.value;
  EXPECT_EQ(o.value["access"], "read");
  EXPECT_EQ(o.value["today"], (json{{"date", "2026-11-16"}, {"open", 1}, {"done", 0}, {"has_note", false}}));
  // The count covers all 25 tasks, while oldest stops at 20 entries, oldest first. Old 1 (1
  // October) is 46 days overdue: 31 days to 1 November plus 15 to the 16th.
  EXPECT_EQ(o.value["overdue"]["count"], 25);
  ASSERT_EQ(o.value["overdue"]["oldest"].size(), 20u);
  EXPECT_EQ(o.value["overdue"]["oldest"][0]["title"], "Old 1");
  EXPECT_EQ(o.value["overdue"]["oldest"][0]["days_overdue"], 46);
  EXPECT_EQ(o.value["unscheduled"], (json{{"open", 1}, {"done", 0}}));
  // The seven days start tomorrow (the 17th) and end Monday the 23rd, since today is reported on
  // its own. routines_due counts Gym on Tuesday the 17th and Saturday the 21st (index 4) but not
  // on Monday the 23rd, and the note makes index 1 (the 18th) has_note true.
  const json& next = o.value["next_7_days"];
  ASSERT_EQ(next.size(), 7u);
  EXPECT_EQ(next[0], (json{{"date", "2026-11-17"}, {"weekday", "Tuesday"}, {"open", 1}, {"done", 0},
                           {"has_note", false}, {"routines_due", 1}}));
  EXPECT_EQ(next[1]["has_note"], true);
  EXPECT_EQ(next[4]["weekday"], "Saturday");
  EXPECT_EQ(next[4]["routines_due"], 1);
  EXPECT_EQ(next[6]["date"], "2026-11-23");
  EXPECT_EQ(next[6]["routines_due"], 0);

  EXPECT_EQ(call("get_overview", "{}", kLevelWrite).value["access"], "write");
  // A tool that takes no arguments reports "none" as its allowed list.
  EXPECT_EQ(call("get_overview", R"({"x":1})").message(), "unknown argument `x` (allowed here: none)");
  EXPECT_EQ(call("list_routines", R"({"x":1})").message(), "unknown argument `x` (allowed here: none)");
}

// A query that is blank after trimming is refused, and a missing one has its own message. limit
// must be an integer from 1 to 200, both ends included.
TEST_F(Tools, SearchArguments) {
  add({{{"title", "Dentist appointment"}, {"scheduledDate", "2026-11-20"}}, {{"title", "Dentist bill"}}});
  EXPECT_EQ(call("search", R"({"query":"  \t"})").message(), "`query` is blank");
  EXPECT_EQ(call("search", R"({})").message(), "`query` is required");
  EXPECT_EQ(call("search", R"({"query":"x","limit":0})").message(), "`limit` must be 1-200, got 0");
  EXPECT_EQ(call("search", R"({"query":"x","limit":201})").message(), "`limit` must be 1-200, got 201");
  EXPECT_FALSE(call("search", R"({"query":"x","limit":200})").tool_error);

  // 1.0 is taken as the integer 1. The query keeps its spaces in the echo but still matches titles
  // of a different case. With limit 1 only one of the two dentist tasks comes back; without a
  // limit both do.
  Outcome o = call("search", R"({"query":" dentist ","limit":1.0})");
  ASSERT_FALSE(o.tool_error) << o.value;
  EXPECT_EQ(o.value["query"], " dentist ");  // echoed as sent
  EXPECT_EQ(o.value["count"], 1);
  const json& hit = o.value["hits"][0];
  EXPECT_EQ(hit["kind"], "task");
  EXPECT_EQ(hit["title"], "Dentist appointment");
  EXPECT_EQ(hit["date"], "2026-11-20");
  EXPECT_EQ(hit["done"], false);
  EXPECT_TRUE(hit["id"].is_string());
  EXPECT_TRUE(hit["snippet"].is_string());
  EXPECT_EQ(call("search", R"({"query":"dentist"})").value["count"], 2);
}

// Two tasks in one call with a label. Each task's change row carries the actor and the label, and
// tasks made by the tool are stored with source 'agent'.
TEST_F(Tools, AddTasks) {
  Outcome o = call("add_tasks", R"({"tasks":[{"title":"One","date":"2026-11-18","start_time":"09:00","note":"n"},{"title":"Two"}],"label":"Planned Wednesday"})");
  ASSERT_FALSE(o.tool_error) << o.value;
  EXPECT_FALSE(o.is_error);
  EXPECT_TRUE(o.value["batch_id"].is_string());
  EXPECT_EQ(o.value["ok_count"], 2);
  EXPECT_EQ(o.value["failed_count"], 0);
  EXPECT_EQ(o.value["results"][1]["index"], 1);
  EXPECT_TRUE(o.value["results"][1]["id"].is_string());
  EXPECT_FALSE(o.value["results"][0].contains("deduped"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM changes WHERE actor = 'agent:Tester' AND label = 'Planned Wednesday'"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE source = 'agent'"), 2);

  // The same source reference twice: the second call finds the first task.
  Outcome first = call("add_tasks", R"({"tasks":[{"title":"Sync","source_ref":"cal-7"}]})");
  // A deduplicated item writes nothing, so batch_id is null, yet the call is not flagged. The
  // result is marked deduped and carries the first task's id, while a result that created a task
  // has no deduped member.
  Outcome again = call("add_tasks", R"({"tasks":[{"title":"Sync","source_ref":"cal-7"}]})");
  EXPECT_EQ(again.value["batch_id"], nullptr);
  EXPECT_FALSE(again.is_error);
  EXPECT_EQ(again.value["results"][0]["deduped"], true);
  EXPECT_EQ(again.value["results"][0]["id"], first.value["results"][0]["id"]);

  // A bad date fails its item in the core; alone, the call is flagged.
  o = call("add_tasks", R"({"tasks":[{"title":"Bad","date":"2026-13-01"}]})");
  // When every item fails in the core, the call is flagged is_error and no batch is recorded
  // (batch_id null).
  EXPECT_TRUE(o.is_error);
  EXPECT_EQ(o.value["batch_id"], nullptr);
  EXPECT_EQ(o.value["results"][0]["ok"], false);
  EXPECT_EQ(o.value["results"][0]["error"]["code"], "invalid_date");
  // Beside a good item it is not.
  o = call("add_tasks", R"({"tasks":[{"title":"Bad","date":"2026-13-01"},{"title":"Good"}]})");
  // One good item is enough to clear the flag; the counts tell the caller that one item failed.
  EXPECT_FALSE(o.is_error);
  EXPECT_EQ(o.value["ok_count"], 1);
  EXPECT_EQ(o.value["failed_count"], 1);

  // Faults the tool finds refuse the whole call.
  const int64_t before = count("SELECT COUNT(*) FROM tasks");
  // Counted after the mixed call above added Good. The tool finds each of these argument faults
  // before the core runs, so no item is written even when an earlier item was valid.
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {R"({"tasks":[{"title":"A"},{"date":"2026-11-17"}]})", "`tasks[1].title` is required"},
      {R"({"tasks":[{"title":"A","scheduledDate":"2026-11-17"}]})",
       "unknown argument `tasks[0].scheduledDate` (allowed here: title, date, start_time, end_time, note, source_ref)"},
      {R"({"tasks":[{"title":"A"},"B"]})", "`tasks[1]` must be an object, got a string"},
      {R"({"label":5})", "`label` must be a string, got a number"},
      {R"({"tasks":[]})", "`tasks` is empty: pass at least one item"},
      {R"({"tasks":[{"title":"A","note":7}]})", "`tasks[0].note` must be a string, got a number"},
  };
  for (const auto& [args, message] : refusals) {
    Outcome r = call("add_tasks", args);
    EXPECT_EQ(r.code(), "invalid_args") << args;
    EXPECT_EQ(r.message(), message) << args;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), before);
}

// The task has a date, start and end times and a note, so each clearing rule can be seen on the
// stored row through load_task.
TEST_F(Tools, UpdateTasks) {
  auto ids = add({{{"title", "Timed"}, {"scheduledDate", "2026-11-18"}, {"startTime", "09:00"}, {"endTime", "10:00"}, {"note", "old"}}});
  const std::string id = ids[0];
  // Builds one update for the task. `fields` starts with a comma and adds members after the id, or
  // is empty for an update that names only the id.
  auto upd = [&](const std::string& fields) {
    return call("update_tasks", R"({"updates":[{"id":")" + id + "\"" + fields + "}]}");
  };
  // Nulls differ by field: note, title and done refuse null, while start_time and date take null
  // to clear the value.
  EXPECT_EQ(upd("").message(), "`updates[0]` changes nothing: give at least one of title, date, start_time, end_time, done, note");
  EXPECT_EQ(upd(R"(,"note":null)").message(), "`updates[0].note` cannot be null; use \"\" to clear the note");
  EXPECT_EQ(upd(R"(,"title":null)").message(), "`updates[0].title` cannot be null");
  EXPECT_EQ(upd(R"(,"done":null)").message(), "`updates[0].done` cannot be null");
  EXPECT_EQ(upd(R"(,"startTime":"08:00")").message(),
            "unknown argument `updates[0].startTime` (allowed here: id, title, date, start_time, end_time, done, note)");

  // Clearing start_time also clears end_time; note "" clears the note; done true stores status
  // "done".
  Outcome o = upd(R"(,"start_time":null,"note":"","done":true)");
  ASSERT_FALSE(o.is_error) << o.value;
  auto task = quillary::load_task(store(), id);
  ASSERT_TRUE(task && *task);
  EXPECT_FALSE((*task)->start_time.has_value());
  EXPECT_FALSE((*task)->end_time.has_value());  // clearing the start clears the end
  EXPECT_EQ((*task)->note, "");
  EXPECT_EQ((*task)->status, "done");
  EXPECT_EQ((*task)->updated_by, kActor);

  // date null unschedules the task.
  o = upd(R"(,"date":null)");
  ASSERT_FALSE(o.is_error) << o.value;
  task = quillary::load_task(store(), id);
  EXPECT_FALSE((*task)->scheduled_date.has_value());

  // An unknown id fails its item in the core as not_found; as the only item, it flags the call.
  o = call("update_tasks", R"({"updates":[{"id":"nosuchtask1","title":"x"}]})");
  EXPECT_TRUE(o.is_error);
  EXPECT_EQ(o.value["results"][0]["error"]["code"], "not_found");
}

// Faults in the ids list (a repeat, a non-string) refuse the whole call. Neither task is deleted,
// as the count of rows with null deleted_at shows.
TEST_F(Tools, DeleteTasks) {
  auto ids = add({{{"title", "A"}}, {{"title", "B"}}});
  EXPECT_EQ(call("delete_tasks", R"({"ids":[")" + ids[0] + R"(",")" + ids[0] + R"("]})").message(),
            "`ids` lists \"" + ids[0] + "\" twice");
  EXPECT_EQ(call("delete_tasks", R"({"ids":[")" + ids[0] + R"(",12.5]})").message(),
            "`ids[1]` must be a string task id, got 12.5");
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE deleted_at IS NULL"), 2);

  // A missing id fails only its own item. Beside a real id the call is not flagged, and the real
  // task is deleted.
  Outcome o = call("delete_tasks", R"({"ids":["missing-id"]})");
  EXPECT_TRUE(o.is_error);
  EXPECT_EQ(o.value["results"][0]["error"]["code"], "not_found");

  o = call("delete_tasks", R"({"ids":[")" + ids[0] + R"(","missing-id"]})");
  EXPECT_FALSE(o.is_error);
  EXPECT_EQ(o.value["ok_count"], 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE deleted_at IS NULL"), 1);
}

// With no date and no mode, the note is today's and the mode is append. The first write takes rev
// from 0 to 1.
TEST_F(Tools, WriteNote) {
  Outcome o = call("write_note", R"({"markdown":"First"})");
  ASSERT_FALSE(o.is_error) << o.value;
  EXPECT_EQ(o.value["mode"], "append");
  EXPECT_EQ(o.value["ok"], true);
  EXPECT_EQ(o.value["changed"], true);
  EXPECT_EQ(o.value["note"], (json{{"date", "2026-11-16"}, {"rev", 1}, {"markdown", "First"}}));
  EXPECT_FALSE(o.value.contains("error"));

  // Appending to existing text joins the two with a blank line, and rev rises to 2.
  o = call("write_note", R"({"markdown":"Second","date":"2026-11-16"})");
  EXPECT_EQ(o.value["note"]["markdown"], "First\n\nSecond");
  EXPECT_EQ(o.value["note"]["rev"], 2);

  // replace needs expected_rev, and the message names the date the write would apply to. mode is
  // matched case-sensitively, append refuses markdown that is only whitespace, and a date in
  // another format is invalid_date.
  EXPECT_EQ(call("write_note", R"({"markdown":"x","mode":"replace"})").message(),
            "mode \"replace\" needs `expected_rev`: call get_day for 2026-11-16 and pass its note.rev");
  EXPECT_EQ(call("write_note", R"({"markdown":"x","mode":"Append"})").message(),
            "`mode` must be \"append\" or \"replace\", got \"Append\"");
  EXPECT_EQ(call("write_note", R"({"markdown":" \n "})").message(), "`markdown` is empty; there is nothing to append");
  EXPECT_EQ(call("write_note", R"({})").message(), "`markdown` is required");
  EXPECT_EQ(call("write_note", R"({"markdown":"x","date":"16.11.2026"})").code(), "invalid_date");
  // The label is read after the other arguments.
  EXPECT_EQ(call("write_note", R"({"markdown":"x","mode":"replace","label":3})").message(),
            "mode \"replace\" needs `expected_rev`: call get_day for 2026-11-16 and pass its note.rev");

  // A stale expected_rev fails the write as a whole, so nothing is written (batch_id null). The
  // answer carries the current note at rev 2, so the caller can retry with it.
  o = call("write_note", R"({"markdown":"Stale","mode":"replace","expected_rev":1})");
  EXPECT_TRUE(o.is_error);
  EXPECT_EQ(o.value["ok"], false);
  EXPECT_EQ(o.value["changed"], false);
  EXPECT_EQ(o.value["batch_id"], nullptr);
  EXPECT_EQ(o.value["error"]["code"], "rev_conflict");
  EXPECT_EQ(o.value["hint"], "The note changed since you read it. Read it again with get_day, then retry with the new rev.");
  EXPECT_EQ(o.value["note"]["rev"], 2);
  EXPECT_EQ(o.value["note"]["markdown"], "First\n\nSecond");

  // replace may set empty markdown, which clears the note and still counts as a new revision.
  o = call("write_note", R"({"markdown":"","mode":"replace","expected_rev":2})");
  ASSERT_FALSE(o.is_error) << o.value;
  EXPECT_EQ(o.value["note"]["markdown"], "");
  EXPECT_EQ(o.value["note"]["rev"], 3);
}

TEST_F(Tools, AWrittenNoteIsReportedAsWrittenWhenTheDayCannotBeReadBack) {
  // Today's routine tasks cannot be made, so reading today's page fails after the note was
  // written: the answer must still say that the write happened, or a retried append would add
  // the text twice.
  ASSERT_FALSE(call("save_routine", R"({"title":"Daily","cadence":"daily"})").is_error);
  // The trigger aborts any insert of a task with source 'routine'. Making today's instance of the
  // daily routine therefore fails, and with it reading today's page.
  ASSERT_TRUE(store().exec("CREATE TRIGGER no_instances BEFORE INSERT ON tasks WHEN new.source = "
                           "'routine' BEGIN SELECT RAISE(ABORT, 'instances refused'); END"));
  ASSERT_TRUE(call("get_day", "{}").tool_error);  // the day read fails here
  // The note write itself succeeds, and the answer still reports ok, changed and the new note at
  // rev 1, although the page could not be read afterwards.
  Outcome o = call("write_note", R"({"markdown":"Kept"})");
  ASSERT_FALSE(o.tool_error) << o.value;
  EXPECT_FALSE(o.is_error);
  EXPECT_EQ(o.value["ok"], true);
  EXPECT_EQ(o.value["changed"], true);
  EXPECT_EQ(o.value["note"], (json{{"date", "2026-11-16"}, {"rev", 1}, {"markdown", "Kept"}}));
}

// Weekday names are trimmed, matched regardless of case, accepted in full or three-letter form and
// merged when repeated, then shown as mon, thu. The stored mask for Monday and Thursday is 9, that
// is 1 + 8.
TEST_F(Tools, SaveRoutine) {
  Outcome o = call("save_routine", R"({"title":"Gym","cadence":"weekly","weekdays":[" Monday ","THU","thu"]})");
  ASSERT_FALSE(o.is_error) << o.value;
  EXPECT_EQ(o.value["created"], true);
  EXPECT_EQ(o.value["changed"], true);
  EXPECT_EQ(o.value["routine"]["weekdays"], (json{"mon", "thu"}));
  EXPECT_FALSE(o.value["routine"].contains("month_days"));
  const std::string gym = o.value["routine"]["id"];
  EXPECT_EQ(count("SELECT weekday_mask FROM routines WHERE id = '" + gym + "'"), 9);

  // Day 31 is accepted for a monthly routine.
  o = call("save_routine", R"({"title":"Rent","cadence":"monthly","month_days":[31]})");
  ASSERT_FALSE(o.is_error) << o.value;
  const std::string rent = o.value["routine"]["id"];
  EXPECT_EQ(o.value["routine"]["month_days"], json::array({31}));

  // On creation both title and cadence are required, and a cadence without its day list is
  // refused; with no cadence, the message shows it as "". Days of the month must be integers 1 to
  // 31. On update, an id alone changes nothing, the stored cadence decides which day list applies,
  // and switching Rent to weekly still needs weekdays.
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {R"({"cadence":"daily"})", "`title` is required"},
      {R"({"title":"X"})", "`cadence` is required to create a routine"},
      {R"({"title":"X","cadence":"weekly"})", "a weekly routine needs `weekdays`, e.g. [\"mon\", \"thu\"]"},
      {R"({"title":"X","cadence":"monthly"})", "a monthly routine needs `month_days`, e.g. [1, 15]"},
      {R"({"title":"X","cadence":"daily","weekdays":["mon"]})", "`weekdays` only applies to weekly routines (cadence here is \"daily\")"},
      {R"({"title":"X","weekdays":["mon"]})", "`weekdays` only applies to weekly routines (cadence here is \"\")"},
      {R"({"title":"X","cadence":"monthly","month_days":[0]})", "`month_days` has 0; days of the month are integers 1\u201331"},
      {R"({"title":"X","cadence":"monthly","month_days":[1.5]})", "`month_days` has 1.5; days of the month are integers 1\u201331"},
      {R"({"title":"X","cadence":"monthly","month_days":[]})", "`month_days` is empty: give at least one day of the month, e.g. [1]"},
      {R"({"title":"X","cadence":"weekly","weekdays":["Mo"]})", "`weekdays` has \"Mo\"; use mon, tue, wed, thu, fri, sat or sun"},
      {R"({"title":"X","cadence":"weekly","weekdays":["mond"]})", "`weekdays` has \"mond\"; use mon, tue, wed, thu, fri, sat or sun"},
      {R"({"title":"X","cadence":"weekly","weekdays":[1]})", "`weekdays` must contain strings like \"mon\", got 1"},
      {R"({"title":"X","cadence":"weekly","weekdays":[]})", "`weekdays` is empty: give at least one day, e.g. [\"mon\"]"},
      {R"({"title":"X","cadence":"Weekly"})", "`cadence` must be one of daily, weekday, weekly, monthly, got \"Weekly\""},
      {R"({"id":")" + gym + R"("})", "nothing to change: pass at least one of title, cadence, weekdays, month_days, start_time, end_time, note"},
      {R"({"id":")" + gym + R"(","month_days":[1]})", "`month_days` only applies to monthly routines (cadence here is \"weekly\")"},
      {R"({"id":")" + rent + R"(","cadence":"weekly"})", "a weekly routine needs `weekdays`, e.g. [\"mon\", \"thu\"]"},
      {R"({"id":")" + gym + R"(","note":null})", "`note` cannot be null; use \"\" to clear the note"},
  };
  for (const auto& [args, message] : refusals) {
    Outcome r = call("save_routine", args);
    EXPECT_EQ(r.code(), "invalid_args") << args;
    EXPECT_EQ(r.message(), message) << args;
  }
  // An unknown id is reported before any other argument.
  Outcome missing = call("save_routine", R"({"id":"nope","cadence":"Weekly"})");
  // not_found here is a ToolError code, not an item failure, and the message points to
  // list_routines for the ids.
  EXPECT_EQ(missing.code(), "not_found");
  EXPECT_EQ(missing.message(), "routine \"nope\" not found; list_routines shows the ids");

  // Updates: a weekly routine keeps its days when only the title changes; switching to daily
  // sends no mask.
  o = call("save_routine", R"({"id":")" + gym + R"(","title":"Gym!","start_time":"18:00"})");
  // Changing only title and start_time leaves the cadence and weekdays as they were.
  ASSERT_FALSE(o.is_error) << o.value;
  EXPECT_EQ(o.value["created"], false);
  EXPECT_EQ(o.value["routine"]["title"], "Gym!");
  EXPECT_EQ(o.value["routine"]["start_time"], "18:00");
  o = call("save_routine", R"({"id":")" + gym + R"(","cadence":"daily"})");
  ASSERT_FALSE(o.is_error) << o.value;
  EXPECT_FALSE(o.value["routine"].contains("weekdays"));
  // The view shows no weekdays for a daily routine, while the stored mask keeps its earlier value
  // 9.
  EXPECT_EQ(count("SELECT weekday_mask FROM routines WHERE id = '" + gym + "'"), 9);

  // A core refusal is an answer flagged as error.
  o = call("save_routine", R"({"id":")" + gym + R"(","title":"   "})");
  // A title of only spaces passes the tool, but the core rejects it as invalid_title. The answer
  // is then a value with routine null rather than a ToolError.
  EXPECT_TRUE(o.is_error);
  EXPECT_EQ(o.value["ok"], false);
  EXPECT_EQ(o.value["routine"], nullptr);
  EXPECT_EQ(o.value["error"]["code"], "invalid_title");

  // Only Gym and Rent exist, so none of the refused calls created a routine.
  Outcome list = call("list_routines", "{}");
  EXPECT_EQ(list.value["count"], 2);
}

// A deletion's answer has id, ok and batch_id, without the changed member that save_routine gives.
TEST_F(Tools, DeleteRoutine) {
  Outcome made = call("save_routine", R"({"title":"Walk","cadence":"daily"})");
  const std::string id = made.value["routine"]["id"];
  Outcome o = call("delete_routine", R"({"id":")" + id + R"(","label":"No more walks"})");
  ASSERT_FALSE(o.is_error) << o.value;
  EXPECT_EQ(o.value["id"], id);
  EXPECT_EQ(o.value["ok"], true);
  EXPECT_TRUE(o.value["batch_id"].is_string());
  EXPECT_FALSE(o.value.contains("changed"));

  // Deleting again finds no routine, so the answer carries not_found and is flagged as an error.
  o = call("delete_routine", R"({"id":")" + id + R"("})");
  EXPECT_TRUE(o.is_error);
  EXPECT_EQ(o.value["error"]["code"], "not_found");
  EXPECT_EQ(call("delete_routine", R"({})").message(), "`id` is required");
}

// These rows are written straight into the routines table, bypassing save_routine, so the views
// must cope with masks the tool would not store.
TEST_F(Tools, RoutineViewsOfStoredMasks) {
  // Masks the app itself may have stored: empty masks count as Monday and the 1st.
  ASSERT_TRUE(store().exec(
      "INSERT INTO routines (id, title, note, cadence, weekday_mask, monthday_mask, start_time, "
      "end_time, sort_order, created_at) VALUES "
      "('rw0000', 'W', '', 'weekly', 0, 0, NULL, NULL, 1, '2026-01-01 00:00:00'),"
      "('rm0000', 'M', '', 'monthly', 0, 1073741824, NULL, NULL, 2, '2026-01-01 00:00:00'),"
      "('rd0000', 'D', '', 'daily', 5, 5, NULL, NULL, 3, '2026-01-01 00:00:00')"));
  // The daily row's masks are ignored, so it shows neither weekdays nor month_days. The monthly
  // row's mask is reported as day 31.
  Outcome o = call("list_routines", "{}");
  ASSERT_EQ(o.value["count"], 3);
  EXPECT_EQ(o.value["routines"][0]["weekdays"], json::array({"mon"}));
  EXPECT_EQ(o.value["routines"][1]["month_days"], json::array({31}));
  EXPECT_FALSE(o.value["routines"][2].contains("weekdays"));
  EXPECT_FALSE(o.value["routines"][2].contains("month_days"));
}

}  // namespace
}  // namespace qmcp
