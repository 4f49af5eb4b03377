// Every written form of the records, byte for byte, on one small planner that sets every field:
// rows read back, JSON results, change-log snapshots, the settings' stored text and the exports.
// The expected text lives in testdata/record_forms.golden; a change to any form shows up as a diff
// there. QUILLARY_WRITE_GOLDEN=1 rewrites the file (only when a form is meant to change).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "quillary/dispatch.hpp"
#include "quillary/export.hpp"
#include "quillary/json.hpp"
#include "quillary/settings.hpp"
#include "golden_test_support.hpp"
#include "reads_test_support.hpp"
#include "results.hpp"

namespace quillary {
namespace {

using namespace quillary::testing;
namespace fs = std::filesystem;

const fs::path kGolden = fs::path(__FILE__).parent_path() / "testdata" / "record_forms.golden";

// Builds a planner where every field of every record kind is set, with edge values: text needing
// JSON escapes and bytes outside plain ASCII, a negative sort order, an undated task, a
// soft-deleted task, an empty-ish note and a note revision one below the int64 maximum.
void fill(Store& s) {
  Task full = task("t-full-0001", "Full \"task\" \\ \t caf\xC3\xA9 \xF0\x9F\x98\x80", "2026-03-04", -9);
  full.note = "line\r\nline \x01 \x7f \xFF";
  full.status = "done";
  full.start_time = "09:00";
  full.end_time = "09:45";
  full.source = "agent";
  full.source_ref = "ref-1";
  full.created_at = "2026-03-01 08:00:00";
  full.updated_at = "2026-03-02 08:00:00";
  full.completed_at = "2026-03-02 08:00:00";
  full.created_by = "agent:claude";
  full.updated_by = "user";
  put(s, full);
  // A task with no scheduled date, so the exports and the range listing show how an absent date is
  // written.
  put(s, task("t-undated01", "Undated", std::nullopt, 4));
  put(s, task("t-early-001", "Early", "2026-03-01", 7));
  // The deleted_at stamp lets the golden text show whether each form keeps or drops soft-deleted
  // tasks.
  Task gone = task("t-gone-0001", "Gone", "2026-03-01", 1);
  gone.deleted_at = "2026-03-01 13:00:00";
  put(s, gone);
  Routine gym = routine("r-gym-00001", "Gym \u3000", "weekly", 21, 0, 1);
  gym.note = "shoes";
  gym.start_time = "07:00";
  gym.end_time = "08:00";
  gym.monthday_mask = 5;
  put(s, gym);
  put(s, routine("r-water-001", "Water", "daily"));
  put_note(s, "2026-03-01", "# Plan\n\n- a \"b\"\n", 3);
  put_note(s, "2026-03-02", " \n ");
  // The largest int64 less one; next_note_rev would fail only one step higher, and
  // RowsReadBackAsWritten reads this value back exactly.
  put_note(s, "2026-03-05", "x", 9223372036854775806);
  // Settings keys are passed in no particular order, so the stored text and JSON results show the
  // order each writer chooses.
  ASSERT_TRUE(write_settings(s, nlohmann::json{{"updateCheckedAt", 9007199254740991},
                                               {"theme", "dark"},
                                               {"weekStart", 7},
                                               {"locale", "zh-Hans"},
                                               {"agentAccess", "read"},
                                               {"onboarded", true},
                                               {"checkUpdates", false}}));
}

// Concatenates every form under "== name" headers into one text, so a single golden diff shows
// which form changed; a failed step adds an EXPECT failure and leaves its section out instead of
// aborting.
std::string forms_of(Store& s) {
  std::string out;
  auto section = [&](std::string_view name, const std::string& text) {
    out.append("== ").append(name).append("\n").append(text).append("\n");
  };
  auto doc = build_export_document(s);
  EXPECT_TRUE(doc);
  if (!doc) return out;
  section("export file", write_export_document(*doc));
  section("export result", dump_json(export_document_to_json(*doc)));
  // The task list is taken once in export order and reused for the tasks JSON and the per-task
  // snapshots, so both appear in the same order.
  const std::vector<Task> tasks = doc->tasks.in_export_order();
  section("tasks", dump_json(tasks_to_json(tasks)));
  section("routines", dump_json(routines_to_json(doc->routines)));
  for (const Task& t : tasks) section("task snapshot " + t.id, task_snapshot(t));
  for (const Routine& r : doc->routines) section("routine snapshot " + r.id, routine_snapshot(r));
  for (const Note& n : doc->notes) section("note snapshot " + n.date, note_snapshot(n));
  section("settings stored", settings_stored_text(doc->settings));
  section("settings result", dump_json(settings_to_json(doc->settings)));
  // Default-constructed settings appear too, so a change in default values or in how defaults are
  // stored shows as a diff.
  section("settings defaults", settings_stored_text(Settings{}) + "\n" + dump_json(settings_to_json(Settings{})));
  // Each of these methods is called with an empty params object, so the golden text also records
  // what they return when given no arguments.
  for (const char* method : {"exportJson", "settingsGet", "routinesList"}) {
    auto r = dispatch(s, method, nlohmann::json::object());
    EXPECT_TRUE(r) << method;
    if (r) section(std::string("dispatch ") + method, dump_json(*r));
  }
  // The range covers every dated task in the fill; the undated task shows whether a range listing
  // includes it.
  auto day = dispatch(s, "tasksList", nlohmann::json{{"kind", "range"}, {"from", "2026-03-01"}, {"to", "2026-03-31"}});
  EXPECT_TRUE(day);
  if (day) section("dispatch tasksList", dump_json(*day));
  auto files = build_markdown_export(s);
  EXPECT_TRUE(files);
  if (files) section("markdown", dump_json(export_files_to_json(*files)));
  return out;
}

// The clock is fixed because the planner stamps times from it, and the golden text must not change
// from run to run.
TEST(RecordForms, EveryWrittenFormIsTheGoldenText) {
  Store s = memory_planner(clock_at(2026, 3, 2, 9, 5, 7));
  fill(s);
  const std::string forms = forms_of(s);
  expect_golden_text(forms, kGolden);
}

// Rows read back are the records written, for every field of every record.
TEST(RecordForms, RowsReadBackAsWritten) {
  Store s = memory_planner(clock_at(2026, 3, 2, 9, 5, 7));
  fill(s);
  auto t = load_task(s, "t-full-0001");
  ASSERT_TRUE(t && *t);
  // Writing the loaded task to JSON and reading it back must give the same task, so the snapshot
  // reader and writer agree on every field.
  auto from_snapshot = task_from_json(task_to_json(**t));
  ASSERT_TRUE(from_snapshot);
  EXPECT_EQ(*from_snapshot, **t);
  EXPECT_EQ((*t)->source_ref, "ref-1");
  EXPECT_EQ((*t)->sort_order, -9);
  EXPECT_EQ((*t)->updated_by, "user");
  auto r = load_routine(s, "r-gym-00001");
  ASSERT_TRUE(r && *r);
  auto routine_back = routine_from_json(routine_to_json(**r));
  ASSERT_TRUE(routine_back);
  EXPECT_EQ(*routine_back, **r);
  EXPECT_EQ((*r)->monthday_mask, 5);
  auto n = load_note(s, "2026-03-05");
  ASSERT_TRUE(n && *n);
  EXPECT_EQ((*n)->rev, 9223372036854775806);
}

}  // namespace
}  // namespace quillary

// ---- Field lists against the schema ----

namespace quillary {
namespace {

struct Column {
  std::string name;
  std::string type;
  bool not_null = false;
  friend bool operator==(const Column&, const Column&) = default;
};

std::vector<Column> table_columns(Store& s, std::string_view table) {
  std::vector<Column> out;
  // "notnull" is quoted as an identifier, and ORDER BY cid keeps the table's declaration order,
  // which the field lists must follow.
  auto stmt = s.prepare("SELECT name, type, \"notnull\" FROM pragma_table_info(?1) ORDER BY cid");
  EXPECT_TRUE(stmt);
  EXPECT_TRUE(stmt->bind_text(1, table));
  while (*stmt->step()) out.push_back({*stmt->column_text(0), *stmt->column_text(1), *stmt->column_int(2) != 0});
  return out;
}

// The column list a record's field list implies: int64 members map to INTEGER, every other member
// to TEXT, and only optional text may be null.
template <class R>
std::vector<Column> list_columns() {
  std::vector<Column> out;
  const R blank{};
  for_each_field(blank, [&](FieldName name, const auto& m) {
    using M = std::decay_t<decltype(m)>;
    out.push_back({std::string(name.column), std::is_same_v<M, std::int64_t> ? "INTEGER" : "TEXT",
                   !std::is_same_v<M, std::optional<std::string>>});
  });
  return out;
}

// Turns snake_case into camelCase by uppercasing the letter after each underscore, e.g.
// "source_ref" gives "sourceRef"; a trailing underscore is kept as is.
std::string camel_case(std::string_view column) {
  std::string out;
  for (std::size_t i = 0; i < column.size(); ++i) {
    if (column[i] == '_' && i + 1 < column.size()) {
      out.push_back(static_cast<char>(column[++i] - 'a' + 'A'));
    } else {
      out.push_back(column[i]);
    }
  }
  return out;
}

// Each record's list names the table's columns in their order, with the column's type and
// nullability, and each JSON key is its column's name in camelCase.
TEST(FieldLists, MatchTheTablesColumnForColumn) {
  // No clock is needed because only the schema is read.
  Store s = memory_planner();
  EXPECT_EQ(list_columns<Task>(), table_columns(s, TASKS_TABLE));
  EXPECT_EQ(list_columns<Routine>(), table_columns(s, ROUTINES_TABLE));
  EXPECT_EQ(list_columns<Note>(), table_columns(s, NOTES_TABLE));
  auto keys_follow_columns = [](const auto& record) {
    for_each_field(record, [](FieldName name, const auto&) { EXPECT_EQ(name.key, camel_case(name.column)); });
  };
  keys_follow_columns(Task{});
  keys_follow_columns(Routine{});
  keys_follow_columns(Note{});
  // The exact task column text is pinned, since statements built from it must match the table's
  // order.
  EXPECT_EQ(task_columns(),
            "id, title, note, status, scheduled_date, start_time, end_time, source, source_ref, sort_order, "
            "created_at, updated_at, completed_at, deleted_at, created_by, updated_by");
}

// The first cell that does not fit its field fails the row, naming nothing past it.
TEST(FieldLists, RowReadingStopsAtTheFirstCellThatDoesNotFit) {
  // weekday_mask gets the text 'x' while the routine's field for it is a number, so reading the
  // row into a routine has to fail.
  Store s = memory_planner();
  exec_sql(s, "INSERT INTO routines (id, title, note, cadence, weekday_mask, monthday_mask, sort_order, created_at) "
              "VALUES ('r1', 'A', '', 'daily', 'x', 0, 0, '2026-01-01 08:00:00')");
  auto r = load_routine(s, "r1");
  ASSERT_FALSE(r);
  // The failure must carry ErrorCode::db rather than a record with a made-up value.
  EXPECT_EQ(r.error().code, ErrorCode::db);
}

}  // namespace
}  // namespace quillary
