/*
 * Tests apply_batch, the batch write path, against SQLite stores whose clock is fixed. Most tests
 * use the Ops fixture. It opens an in-memory store at kNow and wraps apply_batch so that each call
 * is checked for one result per operation and for no open transaction. It also reads back the
 * changes table, meta keys and stored tasks, while put_task and set_meta write around the
 * operations, each in its own BEGIN IMMEDIATE/COMMIT. The OpsFile tests open two connections on
 * one file in a temporary directory, the random test replays the change log as before/after
 * chains, and the typed test compares Op batches with their JSON form.
 */
#include "quillary/ops.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "quillary/read.hpp"

using namespace quillary;
using nlohmann::json;

namespace {

// The store's clock is pinned to kNow, so every timestamp an operation writes under the default
// clock equals kNowText, and kToday is the day that clock calls today.
const LocalDateTime kNow{2026, 3, 10, 9, 30, 0};
const std::string kNowText = "2026-03-10 09:30:00";
const std::string kToday = "2026-03-10";

// ASSERT_* only works in functions returning void, so a failed open is recorded with ADD_FAILURE
// and the process aborted rather than returning a store that does not exist.
Store memory_store() {
  auto s = open_memory_store(kNow);
  if (!s) {
    ADD_FAILURE() << s.error().message;
    std::abort();
  }
  return std::move(*s);
}

// One row of the changes table as changes() reads it; before and after are optional because an
// addition has no before snapshot and a routine deletion has no after snapshot.
struct DbChange {
  int64_t id;
  std::string batch_id, at, actor, label, entity, entity_id;
  std::optional<std::string> before, after;
};

// The title is written into extra last, so a "title" key in extra is overwritten, while keys such
// as id, scheduledDate or sourceRef sit beside it in the task object.
json add_op(std::string title, json extra = json::object()) {
  extra["title"] = std::move(title);
  return {{"type", "task.add"}, {"task", std::move(extra)}};
}
json update_op(std::string id, json patch) {
  return {{"type", "task.update"}, {"id", std::move(id)}, {"patch", std::move(patch)}};
}
json delete_op(std::string id) { return {{"type", "task.delete"}, {"id", std::move(id)}}; }
json reorder_op(std::vector<std::string> ids) { return {{"type", "task.reorder"}, {"ids", ids}}; }
json routine_add_op(json routine) { return {{"type", "routine.add"}, {"routine", std::move(routine)}}; }
json routine_update_op(std::string id, json patch) {
  return {{"type", "routine.update"}, {"id", std::move(id)}, {"patch", std::move(patch)}};
}
json routine_delete_op(std::string id) { return {{"type", "routine.delete"}, {"id", std::move(id)}}; }
// expectedRev is set only when rev is given; without it a conflict reports the expectation as
// "expected None", as NoteWrite shows.
json note_op(std::string date, std::string mode, std::string markdown,
             std::optional<int64_t> rev = std::nullopt) {
  json op = {{"type", "note.write"}, {"date", date}, {"mode", mode}, {"markdown", markdown}};
  if (rev) op["expectedRev"] = *rev;
  return op;
}

// Gives "code: message" so a refusal can be compared with one expected string, or "ok" for a
// result without an error.
std::string err(const OpResult& r) {
  return r.error ? std::string(r.error->code_text()) + ": " + r.error->message : "ok";
}

class Ops : public ::testing::Test {
 protected:
  Store store = memory_store();

  // A failure of the whole call is recorded and turned into an empty ApplyResult, so callers see
  // no batch_id and no results; a successful call must give one result per operation and leave the
  // store outside any transaction.
  ApplyResult apply(const std::vector<json>& ops, std::string actor = "user",
                    std::optional<std::string> label = std::nullopt) {
    // The label is passed as a view into the caller's string, which lives until apply_batch
    // returns.
    std::optional<std::string_view> l;
    if (label) l = *label;
    auto r = apply_batch(store, ops, actor, l);
    if (!r) {
      ADD_FAILURE() << "apply_batch failed: " << r.error().code << ": " << r.error().message;
      return {};
    }
    EXPECT_EQ(r->results.size(), ops.size());
    EXPECT_FALSE(store.in_transaction());
    return std::move(*r);
  }

  // Applies one operation and returns its result.
  OpResult one(const json& op, std::string actor = "user") {
    // When the call itself failed there are no results, and a default OpResult is returned so
    // callers can still inspect it.
    auto r = apply({op}, std::move(actor));
    return r.results.empty() ? OpResult{} : r.results[0];
  }

  // Returns the new task's id, or an empty string after recording a failed addition.
  std::string add(const std::string& title, json extra = json::object(), std::string actor = "user") {
    auto r = one(add_op(title, std::move(extra)), std::move(actor));
    EXPECT_TRUE(r.ok) << err(r);
    return r.id.value_or("");
  }

  // A missing task is recorded as a failure and a default Task is returned so the test can go on
  // with its remaining checks.
  Task task(const std::string& id) {
    auto t = load_task(store, id);
    EXPECT_TRUE(t && *t) << id;
    return t && *t ? **t : Task{};
  }

  // Reads every change row in id order, the order in which rows were written, and requires
  // undone_at to be NULL on each.
  std::vector<DbChange> changes() {
    std::vector<DbChange> out;
    auto stmt = store.prepare(
        "SELECT id, batch_id, at, actor, label, entity, entity_id, before_json, after_json, "
        "undone_at FROM changes ORDER BY id");
    EXPECT_TRUE(stmt);
    while (true) {
      auto row = stmt->step();
      EXPECT_TRUE(row);
      // The loop ends after the last row, when step gives false, or on a step error, which the
      // line above records.
      if (!row || !*row) break;
      DbChange c;
      c.id = *stmt->column_int(0);
      c.batch_id = *stmt->column_text(1);
      c.at = *stmt->column_text(2);
      c.actor = *stmt->column_text(3);
      c.label = *stmt->column_text(4);
      c.entity = *stmt->column_text(5);
      c.entity_id = *stmt->column_text(6);
      c.before = *stmt->column_opt_text(7);
      c.after = *stmt->column_opt_text(8);
      EXPECT_EQ(stmt->column_type(9), 5 /* SQLITE_NULL */);
      out.push_back(std::move(c));
    }
    return out;
  }

  // A missing key and a failed read both give nullopt; only the failure is recorded.
  std::optional<std::string> meta(const std::string& key) {
    auto v = meta_get(store, key);
    EXPECT_TRUE(v);
    return v ? *v : std::nullopt;
  }

  // meta_set runs inside its own write transaction, the same bracket that put_task uses.
  void set_meta(const std::string& key, const std::string& value) {
    ASSERT_TRUE(store.exec("BEGIN IMMEDIATE"));
    ASSERT_TRUE(meta_set(store, key, value));
    ASSERT_TRUE(store.exec("COMMIT"));
  }

  // Writes a task straight into the table (fixtures: routine instances, fixed sort orders).
  void put_task(Task t) {
    // A missing created_at gets a fixed time before kNow, and updated_at copies it, so a later
    // check of updated_at shows whether an operation rewrote the task.
    if (t.created_at.empty()) t.created_at = "2026-03-01 08:00:00";
    if (t.updated_at.empty()) t.updated_at = t.created_at;
    ASSERT_TRUE(store.exec("BEGIN IMMEDIATE"));
    auto r = insert_task(store, t);
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_TRUE(store.exec("COMMIT"));
  }

  // Builds a routine instance the way the operations see one: source "routine", source_ref naming
  // the routine, created by "system", and a completed_at only when status is "done".
  Task instance(const std::string& id, const std::string& routine, const std::string& date,
                int64_t sort, const std::string& status = "todo") {
    Task t;
    t.id = id;
    t.title = "Stretch";
    t.status = status;
    if (status == "done") t.completed_at = "2026-03-01 08:00:00";
    t.scheduled_date = date;
    t.source = "routine";
    t.source_ref = routine;
    t.sort_order = sort;
    t.created_by = "system";
    t.updated_by = "system";
    return t;
  }
};

}  // namespace

// ---- The batch frame ----------------------------------------------------------------------------

TEST_F(Ops, FailingOperationInTheMiddleLeavesTheOthers) {
  // Both redo stacks are set first, so the test can show that a user batch that writes removes the
  // user stack and keeps the agent's.
  set_meta("redo_stack:user", R"(["b1"])");
  set_meta("redo_stack:agent", R"(["b2"])");
  // The middle update names a task that does not exist, so only the two additions write: two
  // change rows, and a label that counts only those two.
  auto r = apply({add_op("A"), update_op("zz", {{"title", "x"}}), add_op("B")});

  ASSERT_TRUE(r.batch_id);
  // Batch ids are 12 characters taken from letters, digits, underscore and hyphen.
  EXPECT_TRUE(std::regex_match(*r.batch_id, std::regex("^[A-Za-z0-9_-]{12}$")));
  ASSERT_EQ(r.results.size(), 3u);
  EXPECT_EQ(r.results[0].index, 0u);
  EXPECT_TRUE(r.results[0].ok);
  EXPECT_EQ(r.results[1].index, 1u);
  EXPECT_FALSE(r.results[1].ok);
  EXPECT_FALSE(r.results[1].id);
  EXPECT_EQ(err(r.results[1]), "not_found: task \"zz\" not found");
  EXPECT_EQ(r.results[2].index, 2u);
  EXPECT_TRUE(r.results[2].ok);
  EXPECT_FALSE(r.results[0].deduped);

  auto rows = changes();
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& c : rows) {
    EXPECT_EQ(c.batch_id, *r.batch_id);
    EXPECT_EQ(c.label, "Added 2 tasks");
    EXPECT_EQ(c.actor, "user");
    EXPECT_EQ(c.at, kNowText);
    EXPECT_EQ(c.entity, "task");
    EXPECT_FALSE(c.before);
  }
  EXPECT_EQ(rows[0].entity_id, *r.results[0].id);
  EXPECT_EQ(rows[1].entity_id, *r.results[2].id);
  // The after snapshot must parse to task_to_json of the stored task and, as text, equal
  // task_snapshot exactly, so its byte layout is fixed as well as its content.
  EXPECT_EQ(json::parse(*rows[0].after), task_to_json(task(*r.results[0].id)));
  EXPECT_EQ(*rows[0].after, task_snapshot(task(*r.results[0].id)));  // compact, sorted keys
  // The task's updated_at and the row's at come from the one fixed clock.
  EXPECT_EQ(task(*r.results[0].id).updated_at, rows[0].at);

  // The key is removed, not set to an empty list.
  EXPECT_FALSE(meta("redo_stack:user"));
  EXPECT_EQ(meta("redo_stack:agent"), R"(["b2"])");
}

TEST_F(Ops, BatchesThatChangeNothingHaveNoIdAndKeepTheRedoStack) {
  set_meta("redo_stack:user", "[]");
  std::string id = add("Tea");
  const auto before = changes().size();

  // Each batch changes nothing in its own way: no operations, only failures, a patch equal to the
  // stored task once the title is trimmed, one id reordered into its own place, and an empty
  // replace of a missing note based on revision 0.
  const std::vector<std::vector<json>> batches = {
      {},                                                           // empty
      {update_op("nope", {{"title", "x"}}), json("garbage")},      // all fail
      {update_op(id, json::object()), update_op(id, {{"title", " Tea "}})},  // unchanged
      {reorder_op({id})},                                           // nothing moves
      {note_op(kToday, "replace", "", 0)},                          // empty note stays empty
  };
  // The add above was a user batch that wrote, so it cleared redo_stack:user; the stack is set
  // again so the loop can show that batches without writes keep it.
  set_meta("redo_stack:user", "[]");
  for (const auto& ops : batches) {
    auto r = apply(ops);
    EXPECT_FALSE(r.batch_id);
  }
  EXPECT_EQ(changes().size(), before);
  EXPECT_EQ(meta("redo_stack:user"), "[]");
}

// Each actor is refused: a bare "agent:" prefix, an agent name of one space, an empty actor and a
// wrongly cased "User". The first operation is not an operation at all, yet the error is
// invalid_actor, so the actor is checked before any operation is parsed.
TEST_F(Ops, RefusedActorFailsBeforeAnythingIsRead) {
  for (const char* actor : {"agent:", "agent: ", "", "User"}) {
    std::vector<json> ops = {json("not an op"), add_op("x")};
    auto r = apply_batch(store, ops, actor, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::invalid_actor);
    EXPECT_FALSE(store.in_transaction());
  }
  EXPECT_TRUE(changes().empty());
  auto tasks = select_tasks_where(store, "");
  ASSERT_TRUE(tasks);
  EXPECT_TRUE(tasks->empty());
}

TEST_F(Ops, InvalidOperationsAreReportedPerOperation) {
  // Malformed operations fail one by one with invalid_op and the parser's message, while the valid
  // third one still writes and gives the batch an id.
  auto r = apply({json::array({"task.add"}), json({{"type", "task.add"}, {"task", {{"title", 5}}}}),
                  add_op("ok")});
  EXPECT_EQ(err(r.results[0]),
            "invalid_op: invalid type: sequence, expected internally tagged enum Op");
  EXPECT_EQ(err(r.results[1]), "invalid_op: invalid type: integer `5`, expected a string");
  EXPECT_TRUE(r.results[2].ok);
  EXPECT_TRUE(r.batch_id);
}

// Each actor kind clears only its own redo stack: "agent:claude" clears redo_stack:agent, and
// "system" and "user" clear their own. All three stacks are set again before every case, so a
// stack found missing was removed by that case's batch.
TEST_F(Ops, RedoStackOfTheActingKindOnly) {
  struct Case {
    std::string actor, cleared;
  };
  for (const Case& c : {Case{"agent:claude", "agent"}, Case{"system", "system"}, Case{"user", "user"}}) {
    for (const char* kind : {"user", "agent", "system"}) set_meta(std::string("redo_stack:") + kind, "[]");
    auto r = apply({add_op("x")}, c.actor);
    ASSERT_TRUE(r.batch_id);
    for (const char* kind : {"user", "agent", "system"}) {
      EXPECT_EQ(meta(std::string("redo_stack:") + kind).has_value(), kind != c.cleared)
          << c.actor << " " << kind;
    }
  }
}

// Generated labels list pieces in the order in which each verb and kind first appears and merge
// later ones, so two additions with an update between them count as "Added 2 tasks". A given label
// is trimmed of whitespace, including U+3000 and U+0085, and a label left blank falls back to the
// generated one.
TEST_F(Ops, Labels) {
  std::string a = add("A"), b = add("B");
  struct Case {
    std::vector<json> ops;
    std::optional<std::string> given;
    std::string label;
  };
  std::vector<Case> cases = {
      {{add_op("x")}, std::nullopt, "Added 1 task"},
      {{add_op("x"), update_op(a, {{"title", "A2"}}), add_op("y"), note_op(kToday, "append", "n")},
       std::nullopt,
       "Added 2 tasks, updated 1 task, wrote 1 note"},
      {{add_op("x")}, "  \u3000 ", "Added 1 task"},
      {{add_op("x")}, "\t Mon libellé \u0085", "Mon libellé"},
      {{add_op("x")}, "", "Added 1 task"},
      {{routine_add_op({{"title", "R"}, {"cadence", "daily"}})}, std::nullopt, "Added 1 routine"},
  };
  for (const auto& c : cases) {
    // Every case writes, so the last change row carries the label of that case's batch.
    auto r = apply(c.ops, "user", c.given);
    ASSERT_TRUE(r.batch_id);
    auto rows = changes();
    EXPECT_EQ(rows.back().label, c.label);
  }
  // A reorder of three ids that moves two of them counts the three ids.
  std::string d = add("D");
  auto r = apply({reorder_op({b, a, d})});
  ASSERT_TRUE(r.batch_id);
  EXPECT_EQ(changes().back().label, "Reordered 3 tasks");

  // Without pieces the label is "Changes"; every piece after the first starts with a lower-case
  // verb.
  EXPECT_EQ(batch_label(std::nullopt, {}), "Changes");
  EXPECT_EQ(batch_label(std::nullopt, {{"Deleted", "task", 1}, {"Deleted", "routine", 2}}),
            "Deleted 1 task, deleted 2 routines");
  // merge_label_piece adds counts into an existing piece with the same verb and kind: the second
  // "Added task" joins the first, giving a count of 2, while "Task" stays apart, which leaves
  // three pieces.
  std::vector<LabelPiece> pieces;
  merge_label_piece(pieces, {"Added", "task", 1});
  merge_label_piece(pieces, {"Updated", "task", 1});
  merge_label_piece(pieces, {"Added", "task", 1});
  merge_label_piece(pieces, {"Added", "Task", 1});  // kinds compared exactly
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], (LabelPiece{"Added", "task", 2}));
}

// Adding and deleting one routine in one batch gives two rows for rout01, the first with only an
// after snapshot and the second with only a before, both carrying the merged label.
TEST_F(Ops, AddAndDeleteOfOneRoutineInOneBatch) {
  auto r = apply({routine_add_op({{"id", "rout01"}, {"title", "R"}, {"cadence", "daily"}}),
                  routine_delete_op("rout01")});
  ASSERT_TRUE(r.batch_id);
  auto rows = changes();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].entity_id, "rout01");
  EXPECT_EQ(rows[1].entity_id, "rout01");
  EXPECT_FALSE(rows[0].before);
  EXPECT_TRUE(rows[0].after);
  EXPECT_TRUE(rows[1].before);
  EXPECT_FALSE(rows[1].after);
  EXPECT_EQ(rows[0].label, "Added 1 routine, deleted 1 routine");
}

TEST_F(Ops, FailureAfterAPartialWriteLeavesNothingOfThatOperation) {
  // A routine update whose instance refresh fails must leave the routine unchanged too.
  ASSERT_TRUE(one(routine_add_op({{"id", "rout01"}, {"title", "R"}, {"cadence", "daily"}})).ok);
  put_task(instance("inst01", "rout01", kToday, 1));
  // The temporary trigger aborts any update that sets a task title to 'Boom'. The routine update
  // renames the routine and then its open instance for today, so the instance write fails after
  // the routine row was written; the routine keeping "R" shows that its write was undone too.
  ASSERT_TRUE(store.exec("CREATE TEMP TRIGGER boom BEFORE UPDATE ON tasks WHEN new.title = 'Boom' "
                         "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;"));
  const auto before = changes().size();
  auto r = apply({routine_update_op("rout01", {{"title", "Boom"}}), add_op("after")});
  EXPECT_EQ(err(r.results[0]), "constraint: refused by test");
  EXPECT_TRUE(r.results[1].ok);
  auto routine = load_routine(store, "rout01");
  ASSERT_TRUE(routine && *routine);
  EXPECT_EQ((*routine)->title, "R");
  EXPECT_EQ(task("inst01").title, "Stretch");
  auto rows = changes();
  // Only the later addition left a row, so the label counts that addition alone.
  ASSERT_EQ(rows.size(), before + 1);
  EXPECT_EQ(rows.back().label, "Added 1 task");
}

// ---- Task operations ----------------------------------------------------------------------------

TEST_F(Ops, TaskAddBuildsTheTask) {
  // A soft-deleted task with sort order 41 still counts toward the next sort order, which is
  // therefore 42.
  Task gone;
  gone.id = "gone01";
  gone.title = "old";
  gone.sort_order = 41;
  gone.deleted_at = "2026-03-01 08:00:00";
  put_task(gone);

  // The title is trimmed of ASCII and Unicode spaces; date, times and sourceRef are kept as given,
  // and a user's task gets source "manual".
  std::string id = add("  Buy milk\u3000", {{"scheduledDate", "2026-03-11"}, {"startTime", "09:00"},
                                           {"endTime", "09:30"}, {"sourceRef", "ref-1"}});
  Task t = task(id);
  EXPECT_EQ(id.size(), 12u);
  EXPECT_EQ(t.title, "Buy milk");
  EXPECT_EQ(t.note, "");
  EXPECT_EQ(t.status, "todo");
  EXPECT_EQ(t.scheduled_date, "2026-03-11");
  EXPECT_EQ(t.start_time, "09:00");
  EXPECT_EQ(t.end_time, "09:30");
  EXPECT_EQ(t.source, "manual");
  EXPECT_EQ(t.source_ref, "ref-1");
  EXPECT_EQ(t.sort_order, 42);  // after the soft-deleted task too
  EXPECT_EQ(t.created_at, kNowText);
  EXPECT_EQ(t.updated_at, kNowText);
  EXPECT_FALSE(t.completed_at);
  EXPECT_FALSE(t.deleted_at);
  EXPECT_EQ(t.created_by, "user");
  EXPECT_EQ(t.updated_by, "user");

  // An agent actor makes the source "agent" and is stored in full as created_by; a given id that
  // matches the id pattern is kept.
  std::string agent = add("From the assistant", {{"id", "my-id_1"}}, "agent:claude");
  EXPECT_EQ(agent, "my-id_1");
  EXPECT_EQ(task(agent).source, "agent");
  EXPECT_EQ(task(agent).created_by, "agent:claude");
  EXPECT_EQ(task(agent).sort_order, 43);
  // Times without a date are fine.
  EXPECT_TRUE(one(add_op("t", {{"startTime", "07:00"}})).ok);
}

// The first case has both a bad id and a blank title and reports the id, so the id is checked
// first. A soft-deleted task's id still counts as used, 2026-02-30 is refused as a date that does
// not exist, and an end time equal to the start time is refused.
TEST_F(Ops, TaskAddRefusals) {
  Task gone;
  gone.id = "gone01";
  gone.title = "old";
  gone.deleted_at = "2026-03-01 08:00:00";
  put_task(gone);
  struct Case {
    json task;
    std::string expected;
  };
  const Case cases[] = {
      {{{"id", "abc"}, {"title", "   "}}, "invalid_id: ids must match [A-Za-z0-9_-]{6,32}: \"abc\""},
      {{{"title", " \u3000 "}}, "invalid_title: title is blank"},
      {{{"title", std::string(501, 'x')}}, "invalid_title: title is longer than 500 characters"},
      {{{"title", "x"}, {"scheduledDate", "2026-02-30"}},
       "invalid_date: not a YYYY-MM-DD date: \"2026-02-30\""},
      {{{"title", "x"}, {"endTime", "10:00"}}, "invalid_time: end time without a start time"},
      {{{"title", "x"}, {"startTime", "10:00"}, {"endTime", "10:00"}},
       "invalid_time: end time must be after start time"},
      {{{"id", "gone01"}, {"title", "x"}}, "duplicate_id: task id \"gone01\" is already used"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(err(one({{"type", "task.add"}, {"task", c.task}})), c.expected) << c.task.dump();
  }
}

// An agent addition whose sourceRef matches a live task returns that task as deduped without
// writing: no batch id, no new change row and an unchanged title. This holds for another agent and
// even when a new id is given.
TEST_F(Ops, AssistantAddsAreDeduplicatedBySourceRef) {
  std::string first = add("Call Ann", {{"sourceRef", "mail-7"}}, "agent:claude");
  const auto rows_before = changes().size();

  // Another assistant, another title, even a given id: the live task is found.
  auto r = apply({add_op("Call Ann again", {{"sourceRef", "mail-7"}, {"id", "newid01"}})},
                 "agent:other");
  EXPECT_FALSE(r.batch_id);
  ASSERT_TRUE(r.results[0].ok);
  EXPECT_TRUE(r.results[0].deduped);
  EXPECT_EQ(r.results[0].id, first);
  EXPECT_EQ(changes().size(), rows_before);
  EXPECT_EQ(task(first).title, "Call Ann");

  // A bad title is reported before the duplicate is looked for.
  EXPECT_EQ(err(one(add_op(" ", {{"sourceRef", "mail-7"}}), "agent:claude")),
            "invalid_title: title is blank");
  // The user does not de-duplicate.
  auto user = one(add_op("Mine", {{"sourceRef", "mail-7"}}));
  // The user's addition with the same sourceRef is a new task with its own id and source "manual".
  EXPECT_TRUE(user.ok);
  EXPECT_FALSE(user.deduped);
  EXPECT_NE(user.id, first);
  EXPECT_EQ(task(*user.id).source, "manual");

  // Once the assistant's task is deleted, the same call adds a new one.
  ASSERT_TRUE(one(delete_op(first)).ok);
  // After the assistant's task is soft-deleted its sourceRef no longer matches, so the same call
  // adds a new task.
  auto again = one(add_op("Call Ann", {{"sourceRef", "mail-7"}}), "agent:claude");
  EXPECT_TRUE(again.ok);
  EXPECT_FALSE(again.deduped);
  EXPECT_NE(again.id, first);
}

// Moving the clock to 11:00 separates this test's writes from the creation time kNow, so
// completed_at and updated_at show which operation set them.
TEST_F(Ops, TaskUpdate) {
  std::string id = add("Tea", {{"scheduledDate", "2026-03-10"}, {"startTime", "09:00"},
                               {"endTime", "10:00"}, {"note", "green"}});
  store.set_clock(fixed_clock({2026, 3, 10, 11, 0, 0}));

  auto done = apply({update_op(id, {{"status", "done"}})});
  ASSERT_TRUE(done.batch_id);
  EXPECT_EQ(task(id).completed_at, "2026-03-10 11:00:00");
  EXPECT_EQ(task(id).updated_at, "2026-03-10 11:00:00");
  EXPECT_EQ(changes().back().label, "Updated 1 task");

  // Done again keeps completedAt and writes nothing.
  store.set_clock(fixed_clock({2026, 3, 10, 12, 0, 0}));
  // Marking a done task done again at 12:00 writes nothing and keeps completed_at at 11:00, yet
  // the result still reports the task's id.
  auto again = apply({update_op(id, {{"status", "done"}})});
  EXPECT_FALSE(again.batch_id);
  EXPECT_EQ(again.results[0].id, id);
  EXPECT_EQ(task(id).completed_at, "2026-03-10 11:00:00");

  EXPECT_TRUE(apply({update_op(id, {{"status", "todo"}})}).batch_id);
  EXPECT_FALSE(task(id).completed_at);
  EXPECT_EQ(task(id).status, "todo");

  // Date cleared, times kept.
  EXPECT_TRUE(one(update_op(id, {{"scheduledDate", nullptr}})).ok);
  EXPECT_FALSE(task(id).scheduled_date);
  EXPECT_EQ(task(id).start_time, "09:00");
  EXPECT_EQ(task(id).end_time, "10:00");

  // startTime null clears both times, whatever the patch says about the end.
  EXPECT_TRUE(one(update_op(id, {{"startTime", nullptr}, {"endTime", "11:00"}})).ok);
  EXPECT_FALSE(task(id).start_time);
  EXPECT_FALSE(task(id).end_time);

  // An empty note is a value; the title is trimmed.
  EXPECT_TRUE(one(update_op(id, {{"note", ""}, {"title", "  Green tea "}})).ok);
  EXPECT_EQ(task(id).note, "");
  EXPECT_EQ(task(id).title, "Green tea");
  EXPECT_EQ(task(id).created_at, kNowText);
  EXPECT_EQ(task(id).source, "manual");

  struct Case {
    json patch;
    std::string expected;
  };
  // Null is refused for title, note and status, status is compared case-sensitively, and times
  // need two-digit hours. An endTime alone is refused because the step above left the task with no
  // start time.
  const Case cases[] = {
      {{{"title", nullptr}}, "invalid_title: title cannot be null"},
      {{{"title", "\t"}}, "invalid_title: title is blank"},
      {{{"note", nullptr}}, "invalid_op: note cannot be null"},
      {{{"status", "Done"}}, "invalid_op: status must be \"todo\" or \"done\""},
      {{{"status", nullptr}}, "invalid_op: status must be \"todo\" or \"done\""},
      {{{"scheduledDate", "10/03/2026"}}, "invalid_date: not a YYYY-MM-DD date: \"10/03/2026\""},
      {{{"endTime", "10:00"}}, "invalid_time: end time without a start time"},
      {{{"startTime", "7:00"}}, "invalid_time: not an HH:MM time: \"7:00\""},
      {{{"startTime", "10:00"}, {"endTime", "09:00"}}, "invalid_time: end time must be after start time"},
  };
  for (const auto& c : cases) EXPECT_EQ(err(one(update_op(id, c.patch))), c.expected) << c.patch.dump();
  EXPECT_EQ(err(one(update_op("missing", {{"title", "x"}}))), "not_found: task \"missing\" not found");
}

// The other instance of rout01 on 2026-03-10 is soft-deleted, yet moving inst01 onto that day
// fails with a constraint error, so a deleted instance still holds its routine's day.
TEST_F(Ops, RoutineInstanceCannotMoveOntoATakenDay) {
  put_task(instance("inst01", "rout01", "2026-03-09", 1));
  Task gone = instance("inst02", "rout01", "2026-03-10", 2);
  gone.deleted_at = "2026-03-10 08:00:00";
  put_task(gone);
  auto r = one(update_op("inst01", {{"scheduledDate", "2026-03-10"}}));
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error->code, ErrorCode::constraint);
}

// Deletion is soft: deleted_at and updated_at take the 18:00 clock and updated_by takes the agent,
// while status and completed_at keep the values set earlier at kNow.
TEST_F(Ops, TaskDelete) {
  std::string id = add("Tea");
  ASSERT_TRUE(one(update_op(id, {{"status", "done"}})).ok);
  store.set_clock(fixed_clock({2026, 3, 10, 18, 0, 0}));
  auto r = apply({delete_op(id)}, "agent:claude");
  ASSERT_TRUE(r.batch_id);
  EXPECT_EQ(r.results[0].id, id);
  Task t = task(id);
  EXPECT_EQ(t.deleted_at, "2026-03-10 18:00:00");
  EXPECT_EQ(t.updated_at, "2026-03-10 18:00:00");
  EXPECT_EQ(t.updated_by, "agent:claude");
  EXPECT_EQ(t.status, "done");
  EXPECT_EQ(t.completed_at, kNowText);
  auto row = changes().back();
  EXPECT_EQ(row.label, "Deleted 1 task");
  // The task row stays in the table, so its change row has both snapshots.
  EXPECT_TRUE(row.before && row.after);
  // Once deleted, the task is reported as not found to both delete and update.
  EXPECT_EQ(err(one(delete_op(id))), "not_found: task \"" + id + "\" not found");
  EXPECT_EQ(err(one(update_op(id, {{"title", "x"}}))), "not_found: task \"" + id + "\" not found");
}

// task.reorder hands the sort orders that the listed tasks already hold, in ascending order, to
// the ids in the order given. Here 5, 7 and 9 go to b, a and c, so b gets 5 and a gets 7, while c
// keeps 9 and is not written, which leaves two change rows.
TEST_F(Ops, TaskReorder) {
  auto make = [&](const std::string& id, int64_t sort) {
    Task t;
    t.id = id;
    t.title = id;
    t.sort_order = sort;
    put_task(t);
  };
  make("task-a", 5);
  make("task-b", 7);
  make("task-c", 9);
  auto r = apply({reorder_op({"task-b", "task-a", "task-c"})});
  ASSERT_TRUE(r.batch_id);
  // A reorder result carries no id.
  EXPECT_FALSE(r.results[0].id);
  EXPECT_EQ(task("task-b").sort_order, 5);
  EXPECT_EQ(task("task-a").sort_order, 7);
  EXPECT_EQ(task("task-c").sort_order, 9);
  EXPECT_EQ(task("task-c").updated_at, "2026-03-01 08:00:00");  // not written
  auto rows = changes();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].entity_id, "task-b");
  EXPECT_EQ(rows[1].entity_id, "task-a");
  EXPECT_EQ(rows[0].label, "Reordered 3 tasks");

  // The current order again: ok, nothing written.
  auto same = apply({reorder_op({"task-b", "task-a", "task-c"})});
  EXPECT_TRUE(same.results[0].ok);
  EXPECT_FALSE(same.batch_id);

  // Shared sort orders stay shared.
  make("task-d", 4);
  make("task-e", 4);
  auto shared = apply({reorder_op({"task-e", "task-d"})});
  EXPECT_TRUE(shared.results[0].ok);
  EXPECT_FALSE(shared.batch_id);

  Task gone;
  gone.id = "task-x";
  gone.title = "x";
  gone.deleted_at = kNowText;
  put_task(gone);
  // An empty list and duplicates are refused before any id is looked up: the duplicate case is
  // reported as duplicates although task-x is deleted, and task-x in an otherwise valid list is
  // not found.
  EXPECT_EQ(err(one(reorder_op({}))), "invalid_op: ids is empty");
  EXPECT_EQ(err(one(reorder_op({"task-x", "task-a", "task-a"}))), "invalid_op: ids contains duplicates");
  EXPECT_EQ(err(one(reorder_op({"task-a", "task-x"}))), "not_found: task \"task-x\" not found");
}

// ---- Routine operations -------------------------------------------------------------------------

TEST_F(Ops, RoutineAdd) {
  // A new routine gets a 12-character id, a trimmed title, masks of 0 when none are given and the
  // next sort order, starting at 1.
  auto r = apply({routine_add_op({{"title", " Run "}, {"cadence", "weekly"}, {"startTime", "07:00"}})});
  ASSERT_TRUE(r.batch_id);
  auto routine = load_routine(store, *r.results[0].id);
  ASSERT_TRUE(routine && *routine);
  const Routine& rt = **routine;
  EXPECT_EQ(rt.id.size(), 12u);
  EXPECT_EQ(rt.title, "Run");
  EXPECT_EQ(rt.note, "");
  EXPECT_EQ(rt.cadence, "weekly");
  EXPECT_EQ(rt.weekday_mask, 0);
  EXPECT_EQ(rt.monthday_mask, 0);
  EXPECT_EQ(rt.start_time, "07:00");
  EXPECT_FALSE(rt.end_time);
  EXPECT_EQ(rt.sort_order, 1);
  EXPECT_EQ(rt.created_at, kNowText);
  // No task is made, even for a routine due today.
  auto tasks = select_tasks_where(store, "");
  ASSERT_TRUE(tasks);
  EXPECT_TRUE(tasks->empty());

  // 127 and 2147483647 are the largest masks accepted; 128 in weekdayMask and a negative
  // monthdayMask are refused below.
  auto second = one(routine_add_op({{"id", "rout02"}, {"title", "Read"}, {"cadence", "daily"},
                                    {"weekdayMask", 127}, {"monthdayMask", 2147483647}}));
  ASSERT_TRUE(second.ok);
  EXPECT_EQ((*load_routine(store, "rout02"))->sort_order, 2);

  struct Case {
    json routine;
    std::string expected;
  };
  // A blank title is reported before the bad cadence in the same routine, cadence names are
  // case-sensitive, an end time needs a start time, and a live routine's id counts as a duplicate.
  const Case cases[] = {
      {{{"id", "r 1"}, {"title", "x"}, {"cadence", "daily"}},
       "invalid_id: ids must match [A-Za-z0-9_-]{6,32}: \"r 1\""},
      {{{"title", ""}, {"cadence", "Daily"}}, "invalid_title: title is blank"},
      {{{"title", "x"}, {"cadence", "Daily"}}, "invalid_cadence: unknown cadence \"Daily\""},
      {{{"title", "x"}, {"cadence", "weekly"}, {"weekdayMask", 128}},
       "invalid_cadence: weekdayMask must be 0..=127"},
      {{{"title", "x"}, {"cadence", "monthly"}, {"monthdayMask", -1}},
       "invalid_cadence: monthdayMask must be 0..=2^31-1"},
      {{{"title", "x"}, {"cadence", "daily"}, {"endTime", "08:00"}},
       "invalid_time: end time without a start time"},
      {{{"id", "rout02"}, {"title", "x"}, {"cadence", "daily"}},
       "duplicate_id: routine id \"rout02\" is already used"},
  };
  for (const auto& c : cases) EXPECT_EQ(err(one(routine_add_op(c.routine))), c.expected) << c.routine.dump();

  // The id of a deleted routine may be used again.
  ASSERT_TRUE(one(routine_delete_op("rout02")).ok);
  // Task ids stay taken after a soft delete, but a deleted routine's id is free for routine.add.
  EXPECT_TRUE(one(routine_add_op({{"id", "rout02"}, {"title", "Read"}, {"cadence", "daily"}})).ok);
}

// routine.update rewrites the routine and its open instance dated today, while instances on other
// days keep their title. The routine row comes first in the log, then the instance row, and the
// label counts only the routine.
TEST_F(Ops, RoutineUpdateRefreshesTodaysOpenInstanceOnly) {
  ASSERT_TRUE(one(routine_add_op({{"id", "rout01"}, {"title", "Stretch"}, {"cadence", "daily"}})).ok);
  put_task(instance("today1", "rout01", kToday, 1));
  put_task(instance("yester", "rout01", "2026-03-09", 2));
  put_task(instance("tomorr", "rout01", "2026-03-11", 3));
  const auto before = changes().size();

  auto r = apply({routine_update_op("rout01", {{"title", "Yoga"}, {"note", "mat"},
                                               {"startTime", "07:00"}, {"endTime", "07:30"},
                                               {"weekdayMask", 3}})});
  ASSERT_TRUE(r.batch_id);
  EXPECT_EQ(r.results[0].id, "rout01");
  auto rows = changes();
  ASSERT_EQ(rows.size(), before + 2);
  EXPECT_EQ(rows[before].entity, "routine");
  EXPECT_EQ(rows[before + 1].entity, "task");
  EXPECT_EQ(rows[before + 1].entity_id, "today1");
  EXPECT_EQ(rows[before].label, "Updated 1 routine");

  Task t = task("today1");
  EXPECT_EQ(t.title, "Yoga");
  EXPECT_EQ(t.note, "mat");
  EXPECT_EQ(t.start_time, "07:00");
  EXPECT_EQ(t.end_time, "07:30");
  // The refreshed instance takes the acting user as updated_by and keeps today as its date.
  EXPECT_EQ(t.updated_by, "user");
  EXPECT_EQ(t.scheduled_date, kToday);
  EXPECT_EQ(task("yester").title, "Stretch");
  EXPECT_EQ(task("tomorr").title, "Stretch");
  auto routine = *load_routine(store, "rout01");
  EXPECT_EQ(routine->weekday_mask, 3);
  EXPECT_EQ(routine->created_at, kNowText);

  // startTime null clears both times of the routine and of today's open instance.
  ASSERT_TRUE(one(routine_update_op("rout01", {{"startTime", nullptr}})).ok);
  EXPECT_FALSE((*load_routine(store, "rout01"))->end_time);
  EXPECT_FALSE(task("today1").start_time);
  EXPECT_FALSE(task("today1").end_time);

  // A done instance stays as it is; only the routine changes.
  ASSERT_TRUE(one(update_op("today1", {{"status", "done"}})).ok);
  // With today's instance done, a rename writes only the routine row: one more change row, and the
  // instance keeps "Yoga".
  const auto n = changes().size();
  ASSERT_TRUE(one(routine_update_op("rout01", {{"title", "Pilates"}})).ok);
  EXPECT_EQ(changes().size(), n + 1);
  EXPECT_EQ(task("today1").title, "Yoga");

  // Empty patch or stored values: nothing written.
  auto unchanged = apply({routine_update_op("rout01", json::object()),
                          routine_update_op("rout01", {{"title", "Pilates"}, {"cadence", "daily"}})});
  // An empty patch and a patch equal to the stored title and cadence both succeed without writing,
  // so the batch has no id.
  EXPECT_FALSE(unchanged.batch_id);
  EXPECT_TRUE(unchanged.results[0].ok && unchanged.results[1].ok);

  struct Case {
    json patch;
    std::string expected;
  };
  // Null is refused for title, note, cadence and both masks; an out-of-range mask and an end time
  // without a start are refused as they are by routine.add.
  const Case cases[] = {
      {{{"title", nullptr}}, "invalid_title: title cannot be null"},
      {{{"note", nullptr}}, "invalid_op: note cannot be null"},
      {{{"cadence", nullptr}}, "invalid_op: cadence cannot be null"},
      {{{"cadence", "yearly"}}, "invalid_cadence: unknown cadence \"yearly\""},
      {{{"weekdayMask", nullptr}}, "invalid_op: weekdayMask cannot be null"},
      {{{"monthdayMask", nullptr}}, "invalid_op: monthdayMask cannot be null"},
      {{{"weekdayMask", 200}}, "invalid_cadence: weekdayMask must be 0..=127"},
      {{{"endTime", "09:00"}}, "invalid_time: end time without a start time"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(err(one(routine_update_op("rout01", c.patch))), c.expected) << c.patch.dump();
  EXPECT_EQ(err(one(routine_update_op("nope01", {{"title", "x"}}))),
            "not_found: routine \"nope01\" not found");
}

// routine.delete removes the routine and soft-deletes its open instances dated today or later;
// earlier ones, and done ones whatever their date, stay as they are.
TEST_F(Ops, RoutineDeleteSoftDeletesOpenInstancesFromTodayOn) {
  ASSERT_TRUE(one(routine_add_op({{"id", "rout01"}, {"title", "Stretch"}, {"cadence", "daily"}})).ok);
  put_task(instance("yester", "rout01", "2026-03-09", 1));
  put_task(instance("later1", "rout01", "2026-03-12", 2));
  put_task(instance("today1", "rout01", kToday, 3));
  put_task(instance("donetd", "rout01", "2026-03-08", 4, "done"));
  Task done_today = instance("donet2", "rout01", "2026-03-13", 5, "done");
  put_task(done_today);
  const auto before = changes().size();

  auto r = apply({routine_delete_op("rout01")}, "agent:claude");
  ASSERT_TRUE(r.batch_id);
  auto rows = changes();
  ASSERT_EQ(rows.size(), before + 3);
  EXPECT_EQ(rows[before].entity, "routine");
  EXPECT_FALSE(rows[before].after);
  // The instance rows follow the routine row in sort order, so later1 (sort 2) comes before today1
  // (sort 3) although its date is later.
  EXPECT_EQ(rows[before + 1].entity_id, "later1");  // in sort order
  EXPECT_EQ(rows[before + 2].entity_id, "today1");
  EXPECT_EQ(rows[before].label, "Deleted 1 routine");

  auto routine = load_routine(store, "rout01");
  ASSERT_TRUE(routine);
  // The load succeeds but finds nothing: the routine row is gone.
  EXPECT_FALSE(*routine);
  EXPECT_EQ(task("today1").deleted_at, kNowText);
  EXPECT_EQ(task("today1").updated_by, "agent:claude");
  EXPECT_EQ(task("later1").deleted_at, kNowText);
  EXPECT_FALSE(task("yester").deleted_at);
  EXPECT_FALSE(task("donet2").deleted_at);
  // The instance that stays still names the deleted routine in source_ref.
  EXPECT_EQ(task("yester").source_ref, "rout01");

  EXPECT_EQ(err(one(routine_delete_op("rout01"))), "not_found: routine \"rout01\" not found");
}

// ---- note.write ---------------------------------------------------------------------------------

TEST_F(Ops, NoteWrite) {
  const std::string day = "2026-03-01";
  // The first append to a missing note creates it at revision 1, with the writer as updated_by and
  // the date as the result's id.
  auto first = apply({note_op(day, "append", "first")}, "agent:claude");
  ASSERT_TRUE(first.batch_id);
  EXPECT_EQ(first.results[0].id, day);
  auto note = *load_note(store, day);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->content_md, "first");
  EXPECT_EQ(note->rev, 1);
  EXPECT_EQ(note->updated_at, kNowText);
  EXPECT_EQ(note->updated_by, "agent:claude");
  auto row = changes().back();
  EXPECT_EQ(row.entity, "note");
  EXPECT_EQ(row.entity_id, day);
  EXPECT_FALSE(row.before);
  EXPECT_EQ(row.label, "Wrote 1 note");

  // After a replace whose text ends in whitespace lines and an append of "b", the text is "a", one
  // blank line and "b": the trailing lines do not pile up before the appended piece.
  ASSERT_TRUE(one(note_op(day, "replace", "a\n \n\n", 1)).ok);
  ASSERT_TRUE(one(note_op(day, "append", "b", 2)).ok);
  note = *load_note(store, day);
  EXPECT_EQ(note->content_md, "a\n\nb");
  EXPECT_EQ(note->rev, 3);
  EXPECT_TRUE(changes().back().before);

  struct Case {
    json op;
    std::string expected;
  };
  // A replace without expectedRev conflicts with an existing note, while an append without it is
  // accepted. A missing note counts as revision 0, mode is case-sensitive, and the date is checked
  // before the mode because the fifth case has both wrong.
  const Case cases[] = {
      {note_op(day, "replace", "x"), "rev_conflict: note 2026-03-01 is at rev 3, expected None"},
      {note_op(day, "replace", "x", 2), "rev_conflict: note 2026-03-01 is at rev 3, expected Some(2)"},
      {note_op(day, "append", "x", 2), "rev_conflict: note 2026-03-01 is at rev 3, expected Some(2)"},
      {note_op(day, "Append", "x"), "invalid_op: mode must be \"append\" or \"replace\""},
      {note_op("2026-3-1", "Append", "x"), "invalid_date: not a YYYY-MM-DD date: \"2026-3-1\""},
      {note_op("2026-03-02", "replace", "x", 1),
       "rev_conflict: note 2026-03-02 is at rev 0, expected Some(1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(err(one(c.op)), c.expected) << c.op.dump();

  // Unchanged text writes nothing and keeps the revision.
  auto same = apply({note_op(day, "replace", "a\n\nb", 3)});
  // The same text at the current revision is no write, so the batch has no id.
  EXPECT_FALSE(same.batch_id);
  EXPECT_EQ(same.results[0].id, day);
  EXPECT_EQ((*load_note(store, day))->rev, 3);

  // Appending nothing to a text ending in a letter adds the two line feeds; again, nothing.
  ASSERT_TRUE(apply({note_op(day, "append", "")}).batch_id);
  EXPECT_EQ((*load_note(store, day))->content_md, "a\n\nb\n\n");
  EXPECT_FALSE(apply({note_op(day, "append", "")}).batch_id);
  EXPECT_EQ((*load_note(store, day))->rev, 4);

  // Replace on a day without a note, based on revision 0.
  ASSERT_TRUE(one(note_op("2026-03-02", "replace", "new", 0)).ok);
  EXPECT_EQ((*load_note(store, "2026-03-02"))->rev, 1);
}

// A damaged file can hold the largest revision there is; writing on top of it must not overflow.
TEST_F(Ops, NoteWriteOnTheLargestRevisionFailsAndWritesNothing) {
  const std::string day = "2026-03-01";
  const int64_t top = std::numeric_limits<int64_t>::max();
  // The note is stored with revision INT64_MAX directly, without going through the operations.
  ASSERT_TRUE(upsert_note(store, Note{day, "old", top, "2026-03-01 08:00:00", "user"}));
  // A replace expecting that revision and an append both fail with a db error instead of a
  // conflict or a wrapped revision.
  for (const json& op : {note_op(day, "replace", "new", top), note_op(day, "append", "more")}) {
    auto r = apply({op});
    ASSERT_EQ(r.results.size(), 1u);
    EXPECT_EQ(err(r.results[0]), "db: note revision of 2026-03-01 is out of range") << op.dump();
    EXPECT_FALSE(r.batch_id);
  }
  // The stored note is unchanged field for field, and no change row was written.
  EXPECT_EQ(**load_note(store, day), (Note{day, "old", top, "2026-03-01 08:00:00", "user"}));
  EXPECT_TRUE(changes().empty());
}

// A new task sorts after every task there is, whoever wrote it and however.
TEST_F(Ops, SortOrderFollowsEveryOtherWrite) {
  std::string a = add("a");
  EXPECT_EQ(task(a).sort_order, 1);
  // A write on the same connection outside the operations.
  Task big;
  big.id = "big-01";
  big.title = "big";
  big.sort_order = 1000;
  put_task(big);
  // put_task wrote sort order 1000 outside the operations, and the next addition still gets 1001.
  EXPECT_EQ(task(add("b")).sort_order, 1001);
  // A batch without additions keeps counting right; a rolled-back addition gives its number back.
  ASSERT_TRUE(one(update_op(a, {{"title", "a2"}})).ok);
  // The middle addition fails (endTime without a start) and is undone, so c gets 1002 and e gets
  // 1003 with no gap.
  auto r = apply({add_op("c"), add_op("d", {{"endTime", "01:00"}}), add_op("e")});
  EXPECT_EQ(task(*r.results[0].id).sort_order, 1002);
  EXPECT_EQ(task(*r.results[2].id).sort_order, 1003);
}

// Additions on two connections share one sequence: c, added on two, gets 3 after a and b on one,
// and d on one gets 4. After two deletes 3 and 4 outright, e gets 3 again, one more than the
// largest number left.
TEST(OpsFile, SortOrderFollowsWritesOfAnotherConnection) {
  auto dir = std::filesystem::temp_directory_path() / ("quillary-ops-sort-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  {
    auto one = open_store(dir / "q.db", fixed_clock(kNow));
    auto two = open_store(dir / "q.db", fixed_clock(kNow));
    ASSERT_TRUE(one && two);
    auto add_on = [](Store& s, std::vector<json> ops) {
      auto r = apply_batch(s, ops, "user", std::nullopt);
      EXPECT_TRUE(r && r->results[0].ok);
      return r ? *r->results[0].id : std::string();
    };
    auto order = [](Store& s, const std::string& id) { return (*load_task(s, id))->sort_order; };
    EXPECT_EQ(order(*one, add_on(*one, {add_op("a")})), 1);
    EXPECT_EQ(order(*one, add_on(*one, {add_op("b")})), 2);
    EXPECT_EQ(order(*two, add_on(*two, {add_op("c")})), 3);
    EXPECT_EQ(order(*one, add_on(*one, {add_op("d")})), 4);
    // The other connection deletes the rows with the highest numbers outright.
    ASSERT_TRUE(two->exec("DELETE FROM tasks WHERE sort_order >= 3"));
    EXPECT_EQ(order(*one, add_on(*one, {add_op("e")})), 3);
  }
  std::filesystem::remove_all(dir);
}

// Random batches of every kind, valid and invalid, by every kind of actor. Afterwards the change
// log must tell the whole story: for every entity, each row's before snapshot is the previous
// row's after snapshot, and the last after snapshot is what the database holds now. A failing
// operation that left a write behind, or a write without its row, breaks the chain.
TEST(OpsRandom, ChangeLogMatchesTheDatabaseAfterRandomBatches) {
  auto opened = open_memory_store(kNow);
  ASSERT_TRUE(opened);
  Store& store = *opened;
  // A fixed seed, so every run builds the same batches and a failure repeats.
  std::mt19937_64 rng(7);
  auto pick = [&](auto const& list) { return list[rng() % list.size()]; };
  // Both id lists start with an id that is never created, so updates, deletes and reorders also
  // reach not_found; ids of successful additions are appended as batches run.
  std::vector<std::string> task_ids = {"missing-task"}, routine_ids = {"missing-routine"};
  // The value lists include invalid entries such as "2026-02-30", "7:00", a blank title and a
  // 501-character title, so refusals mix with writes.
  const std::vector<std::string> dates = {"2026-03-09", "2026-03-10", "2026-03-11", "2026-02-30"};
  const std::vector<std::string> times = {"08:00", "09:00", "10:30", "7:00"};
  const std::vector<std::string> actors = {"user", "agent:claude", "agent:other", "system"};
  const std::vector<std::string> titles = {"Tea", "  Call Ann ", "", "Review", std::string(501, 'x')};
  // Sets key from the list with a chance of percent, to null for the next five percent, and
  // otherwise leaves it out: with percent 40, rolls 0 to 39 set a value, 40 to 44 set null and 45
  // to 99 leave the key absent.
  auto maybe = [&](json& obj, const char* key, const std::vector<std::string>& from, int percent) {
    int roll = static_cast<int>(rng() % 100);
    if (roll < percent) obj[key] = pick(from);
    else if (roll < percent + 5) obj[key] = nullptr;
  };
  auto random_op = [&]() -> json {
    // Nine cases, two of them task.add, so additions come twice as often as each other kind.
    switch (rng() % 9) {
      case 0:
      case 1: {
        json t = {{"title", pick(titles)}};
        maybe(t, "scheduledDate", dates, 40);
        maybe(t, "startTime", times, 30);
        maybe(t, "endTime", times, 20);
        maybe(t, "sourceRef", std::vector<std::string>{"ref-a", "ref-b"}, 30);
        if (rng() % 10 == 0) t["id"] = pick(task_ids);
        return json{{"type", "task.add"}, {"task", t}};
      }
      case 2: {
        json p = json::object();
        maybe(p, "title", titles, 20);
        maybe(p, "status", std::vector<std::string>{"todo", "done", "Done"}, 30);
        maybe(p, "scheduledDate", dates, 20);
        maybe(p, "startTime", times, 20);
        maybe(p, "endTime", times, 20);
        maybe(p, "note", std::vector<std::string>{"", "n"}, 20);
        return update_op(pick(task_ids), p);
      }
      case 3: return delete_op(pick(task_ids));
      case 4: {
        std::vector<std::string> ids;
        for (int i = 0, n = 1 + rng() % 4; i < n; ++i) ids.push_back(pick(task_ids));
        return reorder_op(ids);
      }
      case 5: {
        json r = {{"title", pick(titles)}, {"cadence", pick(std::vector<std::string>{"daily", "weekly", "yearly"})}};
        if (rng() % 3 == 0) r["weekdayMask"] = static_cast<int64_t>(rng() % 200);
        maybe(r, "startTime", times, 30);
        return routine_add_op(r);
      }
      case 6: {
        json p = json::object();
        maybe(p, "title", titles, 40);
        maybe(p, "startTime", times, 20);
        // rng() % 4 - 1 gives -1 to 2, so one mask in four is out of range.
        if (rng() % 4 == 0) p["monthdayMask"] = static_cast<int64_t>(rng() % 4) - 1;
        return routine_update_op(pick(routine_ids), p);
      }
      case 7: return routine_delete_op(pick(routine_ids));
      default: {
        std::optional<int64_t> rev;
        // Half of the note writes carry an expectedRev from 0 to 3.
        if (rng() % 2) rev = static_cast<int64_t>(rng() % 4);
        return note_op(pick(dates), pick(std::vector<std::string>{"append", "replace"}),
                       pick(std::vector<std::string>{"", "a", "b\n\n"}), rev);
      }
    }
  };

  int ok = 0, failed = 0;
  for (int batch = 0; batch < 300; ++batch) {
    // Batch b runs at 08:mm on March 9 + b/100, where mm is b % 60: batches 0 to 99 on the 9th,
    // 100 to 199 on the 10th and 200 to 299 on the 11th, so today moves across the instance dates.
    store.set_clock(fixed_clock({2026, 3, static_cast<unsigned>(9 + batch / 100), 8, static_cast<unsigned>(batch % 60), 0}));
    std::vector<json> ops;
    // Zero to five operations per batch, so empty batches also occur.
    for (int i = 0, n = rng() % 6; i < n; ++i) ops.push_back(random_op());
    auto r = apply_batch(store, ops, pick(actors), std::nullopt);
    ASSERT_TRUE(r) << r.error().message;
    for (std::size_t i = 0; i < r->results.size(); ++i) {
      const auto& res = r->results[i];
      if (!res.ok) {
        ++failed;
        continue;
      }
      ++ok;
      // Successful results without an id, such as reorders, add nothing to the id lists.
      if (!res.id) continue;
      const std::string type = ops[i]["type"];
      if (type == "task.add") task_ids.push_back(*res.id);
      // Each new routine gets open instances on the three days, inserted directly with sort order
      // 100000 plus the batch number.
      if (type == "routine.add") {
        routine_ids.push_back(*res.id);
        // Give the routine an open instance on each of three days.
        for (const char* d : {"2026-03-09", "2026-03-10", "2026-03-11"}) {
          Task t;
          t.id = new_id();
          t.title = "inst";
          t.scheduled_date = d;
          t.source = "routine";
          t.source_ref = *res.id;
          t.sort_order = 100000 + batch;
          t.created_at = t.updated_at = "2026-03-01 00:00:00";
          ASSERT_TRUE(store.exec("BEGIN IMMEDIATE"));
          ASSERT_TRUE(insert_task(store, t));
          // Record the fixture like a batch would, so the chain check covers instances too.
          auto stmt = store.prepare(
              "INSERT INTO changes (batch_id, at, actor, label, entity, entity_id, before_json, "
              "after_json) VALUES ('fixture', 'x', 'system', 'x', 'task', ?1, NULL, ?2)");
          ASSERT_TRUE(stmt);
          ASSERT_TRUE(stmt->bind_text(1, t.id));
          ASSERT_TRUE(stmt->bind_text(2, task_snapshot(t)));
          ASSERT_TRUE(stmt->run());
          stmt = Statement();
          ASSERT_TRUE(store.exec("COMMIT"));
          task_ids.push_back(t.id);
        }
      }
    }
  }
  // The lower bounds make sure that both writes and refusals were exercised.
  EXPECT_GT(ok, 200);
  EXPECT_GT(failed, 100);

  // Replay the chain.
  std::map<std::pair<std::string, std::string>, std::optional<json>> last;
  std::map<std::string, std::pair<int64_t, int64_t>> batch_span;
  auto stmt = store.prepare(
      "SELECT id, batch_id, entity, entity_id, before_json, after_json FROM changes ORDER BY id");
  ASSERT_TRUE(stmt);
  while (*stmt->step()) {
    int64_t id = *stmt->column_int(0);
    std::string batch = *stmt->column_text(1);
    auto key = std::make_pair(*stmt->column_text(2), *stmt->column_text(3));
    auto before = *stmt->column_opt_text(4);
    auto after = *stmt->column_opt_text(5);
    auto [it, fresh] = last.try_emplace(key, std::nullopt);
    // The first row of an entity must have no before snapshot. Each later row's before must exist
    // exactly when the previous row's after did, and must equal it.
    if (!fresh || before) {
      ASSERT_EQ(before.has_value(), it->second.has_value()) << key.first << " " << key.second;
      if (before) {
        EXPECT_EQ(json::parse(*before), *it->second) << key.second;
      }
    }
    it->second = after ? std::optional<json>(json::parse(*after)) : std::nullopt;
    // Fixture rows share one batch id across many inserts and are left out; the rows of each real
    // batch must take consecutive ids.
    if (batch != "fixture") {
      auto [span, first] = batch_span.try_emplace(batch, id, id);
      if (!first) {
        EXPECT_EQ(span->second.second + 1, id) << "batch " << batch << " not contiguous";
        span->second.second = id;
      }
    }
  }
  stmt = Statement();
  // The last after snapshot of each entity must equal the entity as stored now, with absence
  // matching absence, as for a routine whose last row is its deletion.
  for (const auto& [key, snapshot] : last) {
    const auto& [entity, id] = key;
    std::optional<json> now;
    if (entity == "task") {
      auto t = *load_task(store, id);
      if (t) now = task_to_json(*t);
    } else if (entity == "routine") {
      auto r = *load_routine(store, id);
      if (r) now = routine_to_json(*r);
    } else {
      // Any other entity is a note, keyed by its date.
      auto n = *load_note(store, id);
      if (n) now = note_to_json(*n);
    }
    EXPECT_EQ(now, snapshot) << entity << " " << id;
  }
  // Every stored task and note has its history.
  auto tasks = *select_tasks_where(store, "");
  // Every task that select_tasks_where returns must appear in the log, so no task write went
  // unrecorded.
  for (const auto& t : tasks) EXPECT_TRUE(last.contains({"task", t.id})) << t.id;
}

// The other connection's BEGIN IMMEDIATE holds the write lock, so apply_batch on mine fails as a
// whole with "database is locked", leaves no transaction open and writes neither task; after the
// other side rolls back, the same operations go through.
TEST(OpsFile, BusyDatabaseFailsTheWholeCallAndWritesNothing) {
  auto dir = std::filesystem::temp_directory_path() / ("quillary-ops-busy-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  {
    auto mine = open_store(dir / "q.db", fixed_clock(kNow));
    auto other = open_store(dir / "q.db", fixed_clock(kNow));
    ASSERT_TRUE(mine && other);
    ASSERT_TRUE(other->exec("BEGIN IMMEDIATE"));
    std::vector<json> ops = {add_op("a"), add_op("b")};
    auto r = apply_batch(*mine, ops, "user", std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::db);
    EXPECT_EQ(r.error().message, "database is locked");
    EXPECT_FALSE(mine->in_transaction());
    ASSERT_TRUE(other->exec("ROLLBACK"));
    auto tasks = select_tasks_where(*mine, "");
    ASSERT_TRUE(tasks);
    EXPECT_TRUE(tasks->empty());
    // Once the other side is done, the same batch goes through.
    auto again = apply_batch(*mine, ops, "user", std::nullopt);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->batch_id);
  }
  std::filesystem::remove_all(dir);
}

// A database that runs out of room in the middle of a batch: the operations that no longer fit
// fail alone or the whole call fails; either way nothing is left half-written.
TEST_F(Ops, FullDatabaseNeverLeavesHalfAnOperation) {
  for (int i = 0; i < 5; ++i) add("seed " + std::to_string(i));
  auto pages = store.prepare("PRAGMA page_count");
  ASSERT_TRUE(pages && *pages->step());
  int64_t count = *pages->column_int(0);
  pages = Statement();
  // The file may grow by only eight more pages.
  ASSERT_TRUE(store.exec("PRAGMA max_page_count = " + std::to_string(count + 8)));

  std::vector<json> ops;
  // 40 additions with a 3000-byte note each need far more than eight pages.
  for (int i = 0; i < 40; ++i) ops.push_back(add_op("big " + std::to_string(i), {{"note", std::string(3000, 'n')}}));
  auto r = apply_batch(store, ops, "user", std::nullopt);
  EXPECT_FALSE(store.in_transaction());
  // ok stays 0 when the whole call failed.
  int ok = 0;
  if (r) {
    for (const auto& res : r->results) {
      if (res.ok) {
        ++ok;
      } else {
        EXPECT_EQ(res.error->code, ErrorCode::db);
      }
    }
    EXPECT_LT(ok, 40);
  }
  if (!r) {
    // The engine gave up the whole transaction; the call reports why, not a missing savepoint.
    EXPECT_EQ(r.error().code, ErrorCode::db);
    EXPECT_EQ(r.error().message, "database or disk is full");
  }
  auto tasks = select_tasks_where(store, "");
  ASSERT_TRUE(tasks);
  // Each successful addition left its task and exactly one change row, and each failed one left
  // neither, so both counts are the five seeds plus ok.
  EXPECT_EQ(tasks->size(), 5u + ok);
  EXPECT_EQ(changes().size(), 5u + ok);
  // With the limit lifted, the store accepts batches again.
  ASSERT_TRUE(store.exec("PRAGMA max_page_count = 1000000"));
  EXPECT_TRUE(apply({add_op("after")}).batch_id);
}

// The typed batch and the JSON batch are one write path: the same operations, given as `Op`s on
// one planner and in their JSON form on another, give the same results, the same change log and
// the same planner, failures included.
TEST(OpsTyped, TypedAndJsonBatchesWriteTheSame) {
  using TextPatch = Patch<std::string>;
  // One patch that sets a padded title, clears the start time and marks the task done, used on an
  // existing task and on a missing one.
  TaskPatch retime;
  retime.title = TextPatch::set(" Call Ana back ");
  retime.start_time = TextPatch::clear();
  retime.status = TextPatch::set("done");
  RoutinePatch monthly;
  monthly.cadence = TextPatch::set("monthly");
  // 1 | (1 << 14) is 16385, with bits 0 and 14 set.
  monthly.monthday_mask = Patch<int64_t>::set(1 | (1 << 14));
  const std::vector<Op> ops = {
      TaskAdd{{.id = "task-a", .title = "Call Ana", .scheduled_date = kToday, .start_time = "09:00"}},
      TaskAdd{{.id = "task-b", .title = "Pay rent", .source_ref = "mail-7"}},
      TaskAdd{{.title = "   "}},  // refused: empty title
      TaskUpdate{"task-a", retime},
      TaskUpdate{"task-missing", retime},  // refused: not found
      TaskReorder{{"task-b", "task-a"}},
      RoutineAdd{{.id = "routine-a", .title = "Stretch", .cadence = "daily", .start_time = "07:00"}},
      RoutineUpdate{"routine-a", monthly},
      NoteWrite{kToday, "append", "- called Ana", std::nullopt},
      NoteWrite{kToday, "replace", "stale", 0},  // refused: the note is at rev 1 now
      TaskDelete{"task-b"},
      RoutineDelete{"routine-a"},
  };
  std::vector<json> as_json;
  for (const Op& op : ops) as_json.push_back(op_to_json(op));

  struct Run {
    Store store = memory_store();
    ApplyResult result;
  };
  // Two separate in-memory stores at kNow, with one batch each by the same actor.
  Run typed, parsed;
  auto a = apply_batch(typed.store, ops, "agent:helper", std::nullopt);
  auto b = apply_batch(parsed.store, as_json, "agent:helper", std::nullopt);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->results.size(), ops.size());
  ASSERT_EQ(b->results.size(), ops.size());
  // For each index, ok, id and error text must agree between the two runs.
  for (std::size_t i = 0; i < ops.size(); ++i) {
    SCOPED_TRACE(std::string(op_type_name(ops[i])) + " at " + std::to_string(i));
    EXPECT_EQ(a->results[i].ok, b->results[i].ok);
    EXPECT_EQ(a->results[i].id, b->results[i].id);
    EXPECT_EQ(err(a->results[i]), err(b->results[i]));
  }
  for (std::size_t i : {2u, 4u, 9u}) EXPECT_FALSE(a->results[i].ok) << i;
  // rfind with position 0 is a prefix test: the error text must start with rev_conflict.
  EXPECT_EQ(err(a->results[9]).rfind("rev_conflict", 0), 0u) << err(a->results[9]);

  // The change log, apart from the batch id, and every table's content.
  const char* dump =
      "SELECT group_concat(x, char(10)) FROM ("
      " SELECT entity || ' ' || entity_id || ' ' || at || ' ' || actor || ' ' || label || ' ' ||"
      "  ifnull(before_json, '-') || ' ' || ifnull(after_json, '-') AS x FROM changes"
      " UNION ALL SELECT json_array(id, title, note, scheduled_date, start_time, end_time, status,"
      "  sort_order, deleted_at, source_ref) FROM tasks"
      " UNION ALL SELECT json_array(id, title, cadence, monthday_mask) FROM routines"
      " UNION ALL SELECT json_array(date, content_md, rev) FROM notes)";
  // The query joins the change rows, without batch_id, which differs between the runs, and the
  // contents of the three tables into one newline-separated text, so one comparison covers both
  // stores.
  auto text = [&](Store& s) {
    auto stmt = s.prepare(dump);
    EXPECT_TRUE(stmt);
    auto row = stmt->step();
    EXPECT_TRUE(row && *row);
    // The two value_or calls turn a failed read and a NULL result into an empty string.
    return stmt->column_opt_text(0).value_or(std::nullopt).value_or("");
  };
  const std::string typed_text = text(typed.store);
  EXPECT_FALSE(typed_text.empty());
  EXPECT_EQ(typed_text, text(parsed.store));
  // The patched title reached the stored data.
  EXPECT_NE(typed_text.find("Call Ana back"), std::string::npos);
}
