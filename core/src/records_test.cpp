/*
 * Exercises the task, routine and note row functions against in-memory stores, the schema's search
 * triggers and change-id rule, and the JSON conversions of records in both directions. Each test
 * opens its own store through memory_store, so no rows carry over between tests. full_task fills
 * every field so that any column or key that fails to round-trip shows up. bare_task leaves most
 * fields at their defaults, and the JSON tests spell those defaults out. Records are compared
 * whole with ==, and snapshot reader errors are compared as exact message texts, including which
 * problem is reported first.
 */
#include "quillary/records.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "quillary/json.hpp"

using namespace quillary;

namespace {

// The fixed local time every store in these tests is opened with.
const LocalDateTime kMorning{2026, 3, 2, 9, 0, 0};

// Opens a fresh in-memory store. A failure is reported through the test with the formatted error
// text instead of aborting the helper.
Store memory_store() {
  auto s = open_memory_store(kMorning);
  EXPECT_TRUE(s) << format_core_error(s.error());
  return std::move(*s);
}

// Every field gets a non-default value, including a negative sort_order and both creator fields. A
// load that drops or defaults any column therefore fails the equality checks. deleted_at is the
// only optional left empty.
Task full_task() {
  Task t;
  t.id = "task00000001";
  t.title = "Standup";
  t.note = "daily sync";
  t.status = "done";
  t.scheduled_date = "2026-03-02";
  t.start_time = "09:00";
  t.end_time = "09:30";
  t.source = "agent";
  t.source_ref = "ref-1";
  t.sort_order = -3;
  t.created_at = "2026-03-01 08:00:00";
  t.updated_at = "2026-03-02 09:31:00";
  t.completed_at = "2026-03-02 09:31:00";
  t.deleted_at = std::nullopt;
  t.created_by = "agent:claude";
  t.updated_by = "user";
  return t;
}

Task bare_task(std::string id) {
  Task t;
  t.id = std::move(id);
  t.title = "Bare";
  t.created_at = "2026-03-01 08:00:00";
  t.updated_at = "2026-03-01 08:00:00";
  return t;
}

// Returns the first column of the first row as an integer. It is also used to fetch a single id,
// not only counts.
int64_t count(Store& store, const std::string& sql) {
  auto s = store.prepare(sql);
  EXPECT_TRUE(s);
  EXPECT_TRUE(*s->step());
  return *s->column_int(0);
}

}  // namespace

TEST(TaskRows, InsertLoadUpdateRoundTrip) {
  Store store = memory_store();
  Task t = full_task();
  ASSERT_TRUE(insert_task(store, t));
  auto loaded = load_task(store, t.id);
  ASSERT_TRUE(loaded);
  // load_task yields a result holding an optional: the outer check is for errors, the inner one
  // for whether the row exists.
  ASSERT_TRUE(*loaded);
  EXPECT_EQ(**loaded, t);

  // Clearing the optionals checks that update_task writes NULL into those columns rather than
  // keeping the old values.
  t.title = "Standup (moved)";
  t.scheduled_date.reset();
  t.start_time.reset();
  t.end_time.reset();
  t.sort_order = 9;
  ASSERT_TRUE(update_task(store, t));
  EXPECT_EQ(**load_task(store, t.id), t);

  // An unknown id is not an error; it comes back as an empty optional.
  auto missing = load_task(store, "nope");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

// A soft-deleted row still loads with its deleted_at. Its id stays taken, so inserting a new task
// under the same id is a constraint error.
TEST(TaskRows, SoftDeletedTasksAreFoundAndKeepTheirId) {
  Store store = memory_store();
  Task t = bare_task("deleted00001");
  t.deleted_at = "2026-03-02 08:00:00";
  ASSERT_TRUE(insert_task(store, t));
  auto loaded = load_task(store, t.id);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->deleted_at, t.deleted_at);

  auto again = insert_task(store, bare_task("deleted00001"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, ErrorCode::constraint);
}

// Updating an id with no row succeeds and does not insert one.
TEST(TaskRows, UpdateOfAMissingIdChangesNothing) {
  Store store = memory_store();
  ASSERT_TRUE(update_task(store, bare_task("ghost0000001")));
  EXPECT_EQ(count(store, "SELECT count(*) FROM tasks"), 0);
}

// An update from the stored row sets the columns that differ, every one of them, and no other:
// a temporary trigger per column records which ones the statement named.
TEST(TaskRows, UpdateFromTheStoredRowSetsExactlyTheChangedColumns) {
  // One scenario: a name for the trace, the edit applied to a copy of full_task, and the columns
  // the update statement is expected to name.
  struct Case {
    const char* name;
    std::function<void(Task&)> change;
    std::vector<std::string> columns;  // the columns the update names
  };
  const std::vector<Case> cases = {
      {"status only",
       [](Task& t) {
         t.status = "todo";
         t.completed_at.reset();
         // A status change with completed_at and updated_at changed alongside it, so all three
         // columns must appear.
         t.updated_at = "2026-03-02 10:00:00";
       },
       {"status", "updated_at", "completed_at"}},
      {"title and note: the search text",
       [](Task& t) {
         t.title = "Standup (moved)";
         // The note goes from its full_task text to empty, which still counts as a difference.
         t.note = "";
       },
       {"title", "note"}},
      {"optional texts cleared and set",
       [](Task& t) {
         t.scheduled_date.reset();
         t.start_time.reset();
         t.end_time = "10:00";
         t.source_ref.reset();
         t.deleted_at = "2026-03-02 11:00:00";
       },
       {"scheduled_date", "start_time", "end_time", "source_ref", "deleted_at"}},
      {"every column but the key",
       [](Task& t) {
         t.title = "T";
         t.note = "N";
         t.status = "todo";
         t.scheduled_date = "2026-04-01";
         t.start_time = "08:00";
         t.end_time = "08:15";
         t.source = "manual";
         t.source_ref = "ref-2";
         t.sort_order = 7;
         t.created_at = "2026-01-01 00:00:00";
         t.updated_at = "2026-01-02 00:00:00";
         t.completed_at.reset();
         t.deleted_at = "2026-01-03 00:00:00";
         t.created_by = "user";
         t.updated_by = "agent:x";
       },
       {"title", "note", "status", "scheduled_date", "start_time", "end_time", "source", "source_ref",
        "sort_order", "created_at", "updated_at", "completed_at", "deleted_at", "created_by", "updated_by"}},
      {"nothing", [](Task&) {}, {}},
  };
  // Every column except id, the key the updates match on; each gets its own trigger.
  const std::vector<std::string> all = {"title", "note", "status", "scheduled_date", "start_time",
                                        "end_time", "source", "source_ref", "sort_order", "created_at",
                                        "updated_at", "completed_at", "deleted_at", "created_by", "updated_by"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store store = memory_store();
    // Scratch table that each trigger appends a column name to, in a new store for every case.
    ASSERT_TRUE(store.exec("CREATE TEMP TABLE named (seq INTEGER PRIMARY KEY, col TEXT)"));
    for (const std::string& col : all) {
      // An AFTER UPDATE OF trigger fires when the UPDATE statement lists that column in its SET
      // clause, whether or not the value changes. The table therefore records what the statement
      // named, not what actually differed.
      ASSERT_TRUE(store.exec("CREATE TEMP TRIGGER named_" + col + " AFTER UPDATE OF " + col +
                             " ON tasks BEGIN INSERT INTO named (col) VALUES ('" + col + "'); END"));
    }
    const Task stored = full_task();
    ASSERT_TRUE(insert_task(store, stored));
    // A second row that must come through the update untouched, which shows the update is limited
    // to the stored task's id.
    ASSERT_TRUE(insert_task(store, bare_task("bystander001")));
    Task changed = stored;
    c.change(changed);

    // The three-argument update_task gets both the stored and the changed record, so it can name
    // only the columns that differ.
    ASSERT_TRUE(update_task(store, stored, changed));
    EXPECT_EQ(**load_task(store, stored.id), changed);
    EXPECT_EQ(load_task(store, "bystander001")->value(), bare_task("bystander001"));
    std::vector<std::string> named;
    auto st = store.prepare("SELECT col FROM named");
    ASSERT_TRUE(st);
    while (*st->step()) named.push_back(*st->column_text(0));
    std::vector<std::string> expected = c.columns;
    std::sort(named.begin(), named.end());  // triggers run in no set order
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(named, expected);
  }
}

// Schema checks and unique indexes surface as ErrorCode::constraint, not as a generic database
// error.
TEST(TaskRows, ConstraintViolationsAreConstraintErrors) {
  Store store = memory_store();
  Task bad = bare_task("badstatus001");
  // A status outside the schema's allowed values is rejected on insert.
  bad.status = "open";
  auto r = insert_task(store, bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::constraint);

  // Routine instances: one row per routine and date, and the first one being soft-deleted does not
  // free the slot.
  Task a = bare_task("routineinst1");
  a.source = "routine";
  a.source_ref = "routine00001";
  a.scheduled_date = "2026-03-02";
  a.deleted_at = "2026-03-02 08:00:00";
  ASSERT_TRUE(insert_task(store, a));
  Task b = a;
  b.id = "routineinst2";
  b.deleted_at.reset();
  auto slot = insert_task(store, b);
  ASSERT_FALSE(slot);  // one routine task per routine and day, deleted ones included
  EXPECT_EQ(slot.error().code, ErrorCode::constraint);

  // Agent tasks sharing a source_ref: the deleted x does not block y, but a live y blocks z. This
  // uniqueness covers only rows that are not deleted, unlike the routine slot above.
  Task x = bare_task("agenttask001");
  x.source = "agent";
  x.source_ref = "same";
  x.deleted_at = "2026-03-01 10:00:00";
  Task y = x;
  y.id = "agenttask002";
  y.deleted_at.reset();
  Task z = y;
  z.id = "agenttask003";
  ASSERT_TRUE(insert_task(store, x));
  ASSERT_TRUE(insert_task(store, y));
  EXPECT_EQ(insert_task(store, z).error().code, ErrorCode::constraint);
}

TEST(TaskRows, RowsThatDoNotFitTheRecordFailWholeList) {
  Store store = memory_store();
  ASSERT_TRUE(insert_task(store, bare_task("good00000001")));
  // Raw SQL, bypassing insert_task, puts text into sort_order. Only reading that row back can then
  // detect it.
  ASSERT_TRUE(store.exec(
      "INSERT INTO tasks (id, title, sort_order, created_at, updated_at) "
      "VALUES ('bad000000001', 'Bad', 'first', '2026-03-01 08:00:00', '2026-03-01 08:00:00')"));
  // One unreadable row fails the whole list with a db error whose message names the column. No
  // partial list is returned.
  auto all = select_tasks_where(store, "ORDER BY id");
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().code, ErrorCode::db);
  EXPECT_NE(all.error().message.find("sort_order"), std::string::npos) << all.error().message;
  // Loading the good row by id still works, while loading the bad one is an error rather than an
  // empty result.
  EXPECT_TRUE(load_task(store, "good00000001"));
  EXPECT_FALSE(load_task(store, "bad000000001"));
}

TEST(TaskRows, SelectWhereBindsParametersInOrder) {
  Store store = memory_store();
  // The ids end in 0, 1 and 2, on consecutive dates, with sort orders 10, 9 and 8.
  for (int i = 0; i < 3; ++i) {
    Task t = bare_task("task0000000" + std::to_string(i));
    t.scheduled_date = "2026-03-0" + std::to_string(i + 1);
    t.sort_order = 10 - i;
    ASSERT_TRUE(insert_task(store, t));
  }
  // Only the first two dates are in range, so ids ending 0 and 1 match. Ordering by sort_order
  // puts the one with 9 (id ending 1) before the one with 10 (id ending 0).
  auto r = select_tasks_where(store, "WHERE scheduled_date BETWEEN ?1 AND ?2 ORDER BY sort_order",
                              {"2026-03-01", "2026-03-02"});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].id, "task00000001");
  EXPECT_EQ((*r)[1].id, "task00000000");

  // Too few bound values is a db error, and too many also fails, so the count must match the
  // placeholders exactly.
  auto wrong = select_tasks_where(store, "WHERE id = ?1", {});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().code, ErrorCode::db);
  EXPECT_FALSE(select_tasks_where(store, "WHERE id = ?1", {"a", "b"}));
}

// A second upsert replaces every column, created_at included, even though it moves back in time.
TEST(RoutineRows, UpsertReplacesEveryColumn) {
  Store store = memory_store();
  Routine r;
  r.id = "routine00001";
  r.title = "Gym";
  r.cadence = "weekly";
  r.weekday_mask = 21;
  r.start_time = "07:00";
  r.sort_order = 2;
  r.created_at = "2026-03-01 08:00:00";
  ASSERT_TRUE(upsert_routine(store, r));
  EXPECT_EQ(**load_routine(store, r.id), r);

  r.title = "Gym (evening)";
  r.cadence = "monthly";
  // Both masks are stored whatever the cadence; this is the largest month-day mask check_masks
  // accepts.
  r.monthday_mask = 2147483647;
  r.start_time.reset();
  r.created_at = "2020-01-01 00:00:00";
  ASSERT_TRUE(upsert_routine(store, r));
  EXPECT_EQ(**load_routine(store, r.id), r);
  EXPECT_FALSE(*load_routine(store, "other"));
}

// Upsert writes the rev it is given, jumping from 1 to 7, rather than incrementing the stored one.
// Empty content is kept as it is.
TEST(NoteRows, UpsertKeepsTheCallersRevision) {
  Store store = memory_store();
  Note n{"2026-03-02", "# Plan", 1, "2026-03-02 09:00:00", "user"};
  ASSERT_TRUE(upsert_note(store, n));
  EXPECT_EQ(**load_note(store, "2026-03-02"), n);
  n.content_md = "";
  n.rev = 7;
  n.updated_by = "agent:x";
  ASSERT_TRUE(upsert_note(store, n));
  EXPECT_EQ(**load_note(store, "2026-03-02"), n);
  // A key that is not a date is simply absent, not an error.
  EXPECT_FALSE(*load_note(store, "not a date"));
}

TEST(ExecutePair, BindsTwoParametersAndCountsRows) {
  Store store = memory_store();
  ASSERT_TRUE(store.exec(
      "INSERT INTO changes (batch_id, at, actor, label, entity, entity_id) VALUES "
      "('b1', '2026-03-02 09:00:00', 'user', 'x', 'task', 't1'),"
      "('b1', '2026-03-02 09:00:00', 'user', 'x', 'task', 't2')"));
  // ?1 takes the batch id and ?2 the timestamp; the result is the number of rows changed, here
  // both rows of batch b1.
  auto n = execute_pair(store, "UPDATE changes SET undone_at = ?2 WHERE batch_id = ?1", "b1",
                        "2026-03-02 10:00:00");
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 2);
  // std::nullopt binds SQL NULL, which sets both rows back to not undone.
  n = execute_pair(store, "UPDATE changes SET undone_at = ?2 WHERE batch_id = ?1", "b1", std::nullopt);
  ASSERT_TRUE(n);
  EXPECT_EQ(count(store, "SELECT count(*) FROM changes WHERE undone_at IS NULL"), 2);
  // A statement with only one placeholder fails when given two values.
  EXPECT_FALSE(execute_pair(store, "UPDATE changes SET undone_at = ?1", "a", "b"));
}

// The search tables follow tasks and notes through triggers alone; the test calls only the row
// functions and plain SQL.
TEST(SchemaTriggers, FollowTasksAndNotes) {
  Store store = memory_store();
  auto fts_rows = [&] { return count(store, "SELECT count(*) FROM search_fts"); };
  auto refs = [&] { return count(store, "SELECT count(*) FROM search_ref"); };

  Task t = bare_task("searchtask01");
  t.deleted_at = "2026-03-01 09:00:00";
  ASSERT_TRUE(insert_task(store, t));  // inserted deleted: nothing indexed
  EXPECT_EQ(refs(), 0);
  EXPECT_EQ(fts_rows(), 0);
  t.deleted_at.reset();
  // Clearing deleted_at indexes the task: one reference row and one full-text row.
  ASSERT_TRUE(update_task(store, t));
  EXPECT_EQ(refs(), 1);
  EXPECT_EQ(fts_rows(), 1);
  int64_t ref_id = count(store, "SELECT id FROM search_ref WHERE ref = 'searchtask01'");
  t.deleted_at = "2026-03-02 09:00:00";
  // Soft delete removes the full-text row but keeps the reference row, so a restore reuses the
  // same reference id.
  ASSERT_TRUE(update_task(store, t));  // soft delete keeps the number
  EXPECT_EQ(refs(), 1);
  EXPECT_EQ(fts_rows(), 0);
  t.deleted_at.reset();
  ASSERT_TRUE(update_task(store, t));
  EXPECT_EQ(count(store, "SELECT id FROM search_ref WHERE ref = 'searchtask01'"), ref_id);
  // After the restore, the task is found again by a part of its title in a different case.
  EXPECT_EQ(count(store, "SELECT count(*) FROM search_fts WHERE search_fts MATCH 'BAR'"), 1);
  // A hard delete removes both the reference and the full-text row.
  ASSERT_TRUE(store.exec("DELETE FROM tasks"));
  EXPECT_EQ(refs(), 0);
  EXPECT_EQ(fts_rows(), 0);

  ASSERT_TRUE(upsert_note(store, Note{"2026-03-02", "", 1, std::nullopt, std::nullopt}));
  EXPECT_EQ(fts_rows(), 1);  // an empty note still has its row
  // A second upsert of the same date replaces the note's full-text row instead of adding one.
  ASSERT_TRUE(upsert_note(store, Note{"2026-03-02", "Groceries", 2, std::nullopt, std::nullopt}));
  EXPECT_EQ(count(store, "SELECT count(*) FROM search_fts WHERE search_fts MATCH 'groc'"), 1);
  EXPECT_EQ(fts_rows(), 1);
}

// With plain rowid allocation, the next insert after deleting id 2 would take max(id)+1, which is
// 2 again. Getting 3 shows the table never hands out an id it has used before.
TEST(SchemaChanges, IdsAreNeverReused) {
  Store store = memory_store();
  const char* insert =
      "INSERT INTO changes (batch_id, at, actor, label, entity, entity_id) VALUES "
      "('b', '2026-03-02 09:00:00', 'user', 'x', 'task', 't')";
  ASSERT_TRUE(store.exec(insert));
  ASSERT_TRUE(store.exec(insert));
  ASSERT_TRUE(store.exec("DELETE FROM changes WHERE id = 2"));
  ASSERT_TRUE(store.exec(insert));
  EXPECT_EQ(count(store, "SELECT max(id) FROM changes"), 3);
}

// task_to_json gives all 16 keys, even for a bare task, with its 8 empty optionals as null. The
// snapshot text lists keys in sorted order.
TEST(TaskJson, SortedTreeWithEveryKey) {
  Task t = bare_task("abcdefghijkl");
  nlohmann::json j = task_to_json(t);
  ASSERT_EQ(j.size(), 16u);
  int nulls = 0;
  for (const auto& [k, v] : j.items()) nulls += v.is_null();
  EXPECT_EQ(nulls, 8);
  std::string snap = task_snapshot(t);
  EXPECT_EQ(snap,
            "{\"completedAt\":null,\"createdAt\":\"2026-03-01 08:00:00\",\"createdBy\":null,"
            "\"deletedAt\":null,\"endTime\":null,\"id\":\"abcdefghijkl\",\"note\":\"\","
            "\"scheduledDate\":null,\"sortOrder\":0,\"source\":\"manual\",\"sourceRef\":null,"
            "\"startTime\":null,\"status\":\"todo\",\"title\":\"Bare\","
            "\"updatedAt\":\"2026-03-01 08:00:00\",\"updatedBy\":null}");
}

// The ordered form keeps declaration order for export, while the snapshots sort the same keys. A
// default Routine shows cadence daily, both masks 0 and an empty created_at.
TEST(TaskJson, DeclaredOrderForExport) {
  nlohmann::ordered_json j = task_to_ordered_json(full_task());
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  const std::vector<std::string> expected = {
      "id",        "title",     "note",      "status",      "scheduledDate", "startTime",
      "endTime",   "source",    "sourceRef", "sortOrder",   "createdAt",     "updatedAt",
      "completedAt", "deletedAt", "createdBy", "updatedBy"};
  EXPECT_EQ(keys, expected);

  Routine r;
  r.id = "r";
  EXPECT_EQ(dump_json(routine_to_ordered_json(r)),
            "{\"id\":\"r\",\"title\":\"\",\"note\":\"\",\"cadence\":\"daily\",\"weekdayMask\":0,"
            "\"monthdayMask\":0,\"startTime\":null,\"endTime\":null,\"sortOrder\":0,\"createdAt\":\"\"}");
  EXPECT_EQ(routine_snapshot(r),
            "{\"cadence\":\"daily\",\"createdAt\":\"\",\"endTime\":null,\"id\":\"r\",\"monthdayMask\":0,"
            "\"note\":\"\",\"sortOrder\":0,\"startTime\":null,\"title\":\"\",\"weekdayMask\":0}");
  Note n{"2026-03-02", "x", 3, std::nullopt, "user"};
  EXPECT_EQ(note_snapshot(n),
            "{\"contentMd\":\"x\",\"date\":\"2026-03-02\",\"rev\":3,\"updatedAt\":null,\"updatedBy\":\"user\"}");
  EXPECT_EQ(dump_json(note_to_ordered_json(n)),
            "{\"date\":\"2026-03-02\",\"contentMd\":\"x\",\"rev\":3,\"updatedAt\":null,\"updatedBy\":\"user\"}");
}

// Bytes that are not valid UTF-8 are stored as they are by insert_task. The snapshot writes each
// bad sequence as the replacement character instead of failing.
TEST(TaskJson, InvalidUtf8InAStoredTitleBecomesReplacementCharacter) {
  Store store = memory_store();
  Task t = bare_task("badutf800001");
  t.title = std::string("caf\xe9 \xff");
  ASSERT_TRUE(insert_task(store, t));
  auto loaded = load_task(store, t.id);
  ASSERT_TRUE(loaded && *loaded);
  std::string snap = task_snapshot(**loaded);
  EXPECT_NE(snap.find("\"title\":\"caf\xef\xbf\xbd \xef\xbf\xbd\""), std::string::npos) << snap;
}

namespace {

// The full task as a snapshot object, with `edit` applied to the parsed value.
nlohmann::json task_value(const std::function<void(nlohmann::json&)>& edit = {}) {
  nlohmann::json j = task_to_json(full_task());
  // With no edit function given, the unchanged full task is returned.
  if (edit) edit(j);
  return j;
}

// Builds the positional form of a task in declared order, cut down or padded with nulls to n
// entries. parse(dump()) turns each ordered_json value into a plain json value.
nlohmann::json task_array(std::size_t n) {
  nlohmann::ordered_json o = task_to_ordered_json(full_task());
  nlohmann::json a = nlohmann::json::array();
  for (const auto& [k, v] : o.items()) a.push_back(nlohmann::json::parse(v.dump()));
  while (a.size() > n) a.erase(a.end() - 1);
  while (a.size() < n) a.push_back(nullptr);
  return a;
}

}  // namespace

// Each case is read with task_from_json: a null error means it must read back as full_task,
// otherwise the exact message with code db. Missing fields are reported in declared order, so id
// before note. A wrong type is reported before a missing field, and floats are rejected even when
// whole, such as 3.0. The array form needs exactly 16 entries.
TEST(TaskSnapshot, ReaderTable) {
  struct Case {
    const char* name;
    nlohmann::json value;
    const char* error;  // nullptr: reads back as full_task() with `check`
  };
  const Case cases[] = {
      {"object", task_value(), nullptr},
      {"unknown member ignored", task_value([](auto& j) { j["color"] = "red"; }), nullptr},
      {"array of 16", task_array(16), nullptr},
      {"missing note", task_value([](auto& j) { j.erase("note"); }),
       "corrupt change snapshot: missing field `note`"},
      {"missing id and note: first in declared order",
       task_value([](auto& j) { j.erase("note"); j.erase("id"); }),
       "corrupt change snapshot: missing field `id`"},
      {"sortOrder 2.5", task_value([](auto& j) { j["sortOrder"] = 2.5; }),
       "corrupt change snapshot: invalid type: floating point `2.5`, expected i64"},
      {"sortOrder 3.0", task_value([](auto& j) { j["sortOrder"] = 3.0; }),
       "corrupt change snapshot: invalid type: floating point `3.0`, expected i64"},
      {"sortOrder past i64", task_value([](auto& j) { j["sortOrder"] = 9223372036854775808ULL; }),
       "corrupt change snapshot: invalid value: integer `9223372036854775808`, expected i64"},
      {"bad status before missing title",
       task_value([](auto& j) { j.erase("title"); j["status"] = 5; }),
       "corrupt change snapshot: invalid type: integer `5`, expected a string"},
      {"required null", task_value([](auto& j) { j["title"] = nullptr; }),
       "corrupt change snapshot: invalid type: null, expected a string"},
      {"optional of the wrong type", task_value([](auto& j) { j["deletedAt"] = false; }),
       "corrupt change snapshot: invalid type: boolean `false`, expected a string"},
      {"array of 15", task_array(15),
       "corrupt change snapshot: invalid length 15, expected struct Task with 16 elements"},
      {"array of 17", task_array(17),
       "corrupt change snapshot: invalid length 17, expected fewer elements in array"},
      {"string", nlohmann::json("x"), "corrupt change snapshot: invalid type: string \"x\", expected struct Task"},
      {"null", nlohmann::json(nullptr), "corrupt change snapshot: invalid type: null, expected struct Task"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = task_from_json(c.value);
    if (c.error) {
      ASSERT_FALSE(t);
      EXPECT_EQ(t.error().code, ErrorCode::db);
      EXPECT_EQ(t.error().message, c.error);
    } else {
      ASSERT_TRUE(t) << t.error().message;
      EXPECT_EQ(*t, full_task());
    }
  }
}

// An absent member and an explicit null both read as an empty optional, while the untouched
// optional end_time keeps its value.
TEST(TaskSnapshot, OptionalMembersMayBeAbsentOrNull) {
  auto t = task_from_json(task_value([](auto& j) {
    j.erase("scheduledDate");
    j["startTime"] = nullptr;
  }));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->scheduled_date, std::nullopt);
  EXPECT_EQ(t->start_time, std::nullopt);
  EXPECT_EQ(t->end_time, std::optional<std::string>("09:30"));
}

TEST(TaskSnapshot, StoredTextRoundTrips) {
  Task t = full_task();
  // The stored snapshot text, parsed back and read with task_from_json, gives the original task.
  auto parsed = parse_stored_json(task_snapshot(t));
  ASSERT_TRUE(parsed);
  auto back = task_from_json(*parsed);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, t);
}

TEST(RoutineSnapshot, ReaderTable) {
  Routine r;
  r.id = "routine00001";
  r.title = "Pay rent";
  r.cadence = "monthly";
  r.monthday_mask = 1;
  r.sort_order = 3;
  r.created_at = "2026-03-01 08:00:00";
  nlohmann::json arr = nlohmann::json::array();
  const nlohmann::ordered_json ordered = routine_to_ordered_json(r);
  // The positional array built from the ordered form, with 10 entries for a routine.
  for (const auto& [k, v] : ordered.items()) arr.push_back(nlohmann::json::parse(v.dump()));

  auto ok = routine_from_json(routine_to_json(r));
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, r);
  auto from_array = routine_from_json(arr);
  ASSERT_TRUE(from_array);
  EXPECT_EQ(*from_array, r);

  nlohmann::json missing = routine_to_json(r);
  missing.erase("weekdayMask");
  EXPECT_EQ(routine_from_json(missing).error().message,
            "corrupt change snapshot: missing field `weekdayMask`");
  // With the last entry dropped, the array has 9 entries and is rejected with both counts in the
  // message.
  arr.erase(arr.end() - 1);
  EXPECT_EQ(routine_from_json(arr).error().message,
            "corrupt change snapshot: invalid length 9, expected struct Routine with 10 elements");
  // For an empty object, id is the first field reported missing.
  EXPECT_EQ(routine_from_json(nlohmann::json::object()).error().message,
            "corrupt change snapshot: missing field `id`");
  EXPECT_EQ(routine_from_json(nlohmann::json(7)).error().message,
            "corrupt change snapshot: invalid type: integer `7`, expected struct Routine");
}
