/*
 * Tests the undo module, from its small pieces up to whole undo and redo calls. Redo stacks live
 * in the meta table under "redo_stack:" plus an actor kind. A stored batch is undone by comparing
 * each row's current state with the batch's after-snapshot, then writing back the before-snapshot
 * through restore_snapshot. Undo stamps the change rows' undone_at and pushes the batch id onto a
 * redo stack; redo reverses both. Many tests compare dump_tables before and after a refused call,
 * to show that a failure rolls back everything it started.
 */
#include "undo.hpp"

#include <gtest/gtest.h>

#include <limits>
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

// Matches the clock advance_clock sets, so tests can tell stamps written by undo or redo from
// those the batch recorded.
constexpr const char* kUndoTime = "2026-03-10 10:30:00";

// Called after a batch is recorded and before undo or redo, so their updatedAt stamps differ from
// the batch's own.
void advance_clock(Store& s) { s.set_clock(fixed_clock(clock_at(2026, 3, 10, 10, 30))); }

// A missing task records a test failure but returns a default Task, so the calling test can go on
// checking.
Task stored_task(Store& s, const std::string& id) {
  auto t = load_task(s, id);
  EXPECT_TRUE(t && *t) << "task " << id << " missing";
  return (t && *t) ? **t : Task{};
}

// ---- Stacks and kinds --------------------------------------------------------------------------

TEST(RedoStack, StoredValuesAreReadLeniently) {
  struct Case {
    std::optional<std::string> stored;
    std::vector<std::string> expected;
  };
  // Only a value that is exactly one JSON array of strings is read as a stack; a missing key,
  // other JSON, a null element, trailing text or a second array all read as an empty stack, never
  // as an error.
  const std::vector<Case> cases = {
      {std::nullopt, {}},
      {R"(["a","b"])", {"a", "b"}},
      {R"( ["a"]  )", {"a"}},
      {"[]", {}},
      {"not json", {}},
      {R"({"a":1})", {}},
      {R"("a")", {}},
      {"[1]", {}},
      {R"(["a",null])", {}},
      {R"(["a"] x)", {}},
      {R"(["a"]["b"])", {}},
  };
  for (const auto& c : cases) {
    Store s = memory_planner();
    if (c.stored) {
      ASSERT_TRUE(meta_set(s, "redo_stack:user", *c.stored));
    }
    auto ids = read_redo_stack(s, "user");
    ASSERT_TRUE(ids);
    EXPECT_EQ(*ids, c.expected) << (c.stored ? *c.stored : "(none)");
  }
}

TEST(RedoStack, WritesCompactArrayAndDeletesTheKeyWhenEmpty) {
  Store s = memory_planner();
  // The quote in the second id checks that the compact form escapes it and has no spaces.
  ASSERT_TRUE(write_redo_stack(s, "agent", {"abc", "d\"e"}));
  EXPECT_EQ(meta_value(s, "redo_stack:agent"), R"(["abc","d\"e"])");
  // An empty stack is written by deleting the meta row, not by storing an empty array.
  ASSERT_TRUE(write_redo_stack(s, "agent", {}));
  EXPECT_EQ(count_rows(s, "SELECT count(*) FROM meta WHERE key = 'redo_stack:agent'"), 0);

  std::vector<std::string> ids = {"a", "b", "a", "c", "a"};
  // Every occurrence is removed and the rest keep their order: a, b, a, c, a becomes b, c.
  remove_batch_id(ids, "a");
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "c"}));
}

TEST(ActorKind, OnlyUserAndAgentAreNamed) {
  // No kind means "user"; the names match exactly, with no case folding or trimming, and "system"
  // is refused even though system batches exist.
  EXPECT_EQ(*parse_actor_kind(std::nullopt), "user");
  EXPECT_EQ(*parse_actor_kind("user"), "user");
  EXPECT_EQ(*parse_actor_kind("agent"), "agent");
  for (std::string_view bad : {"system", "User", "agent ", "", "agent:x"}) {
    auto r = parse_actor_kind(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().code, ErrorCode::invalid_args);
  }
  EXPECT_EQ(parse_actor_kind("system").error().message,
            "actorKind must be \"user\" or \"agent\", got \"system\"");
}

// ---- Conflict check ----------------------------------------------------------------------------

TEST(SnapshotMatches, IgnoresOnlyTheStampsAndNoteMetadata) {
  const json task = task_to_json(make_task("task01", "A"));
  json restamped = task;
  restamped["updatedAt"] = "2030-01-01 00:00:00";
  restamped["updatedBy"] = "agent:x";
  json retitled = task;
  retitled["title"] = "B";
  json deleted = task;
  deleted["deletedAt"] = "2026-03-10 10:00:00";
  json float_order = task;
  float_order["sortOrder"] = 1.0;
  // After a round trip through text, integers read back unsigned, so the comparison must take
  // equal integer values as equal whether signed or unsigned, while a float 1.0 against an integer
  // does not match.
  json parsed = *parse_json(dump_json(task));  // non-negative integers come back unsigned

  // Only updatedAt and updatedBy are ignored; a changed title or a set deletedAt is a mismatch.
  EXPECT_TRUE(snapshot_matches("task", task, restamped));
  EXPECT_TRUE(snapshot_matches("task", task, parsed));
  EXPECT_FALSE(snapshot_matches("task", task, retitled));
  EXPECT_FALSE(snapshot_matches("task", task, deleted));
  EXPECT_FALSE(snapshot_matches("task", task, float_order));
  // Two absent snapshots match, and absent against present does not, even against an empty routine
  // object.
  EXPECT_TRUE(snapshot_matches("task", std::nullopt, std::nullopt));
  EXPECT_FALSE(snapshot_matches("task", task, std::nullopt));
  EXPECT_FALSE(snapshot_matches("routine", std::nullopt, json::object()));

  const json note = {{"contentMd", "hi"}, {"date", "2026-03-10"}, {"rev", 3}};
  const json note_rev = {{"contentMd", "hi"}, {"date", "2026-03-10"}, {"rev", 9}};
  // For notes, rev is ignored, and an absent note matches a note with empty text, and also one
  // whose contentMd is not a string.
  EXPECT_TRUE(snapshot_matches("note", note, note_rev));
  EXPECT_TRUE(snapshot_matches("note", std::nullopt, json{{"contentMd", ""}, {"rev", 1}}));
  EXPECT_TRUE(snapshot_matches("note", std::nullopt, json{{"contentMd", 5}}));
  EXPECT_FALSE(snapshot_matches("note", note, std::nullopt));
}

// ---- Snapshot restore --------------------------------------------------------------------------

struct RestoreTest : ::testing::Test {
  Store s = memory_planner();
  // The context carries the stamp time, today's date and the actor; the date decides which routine
  // instances a routine removal takes.
  UndoContext ctx{s, kUndoTime, "2026-03-10", "user"};
};

TEST_F(RestoreTest, TaskWithoutSnapshotIsRemovedOutrightWithItsSearchEntry) {
  ASSERT_TRUE(insert_task(s, make_task("task01", "Buy milk")));
  ASSERT_EQ(count_rows(s, "SELECT count(*) FROM search_fts WHERE search_fts MATCH 'milk'"), 1);
  // No snapshot means the row did not exist before, so it is deleted outright rather than
  // soft-deleted, together with its search_ref and search_fts entries.
  ASSERT_TRUE(restore_snapshot(ctx, "task", "task01", std::nullopt));
  EXPECT_EQ(count_rows(s, "SELECT count(*) FROM tasks"), 0);
  EXPECT_EQ(count_rows(s, "SELECT count(*) FROM search_ref"), 0);
  EXPECT_EQ(count_rows(s, "SELECT count(*) FROM search_fts WHERE search_fts MATCH 'milk'"), 0);
}

TEST_F(RestoreTest, TaskSnapshotKeepsItsFieldsButTakesTheCallsStamps) {
  Task deleted = make_task("task01", "Buy milk", "2026-03-09", 4);
  deleted.deleted_at = "2026-03-10 09:00:00";
  deleted.status = "done";
  deleted.completed_at = "2026-03-09 18:00:00";
  ASSERT_TRUE(insert_task(s, deleted));

  Task before = deleted;
  before.deleted_at.reset();
  before.updated_by = "agent:old";
  // Every field comes from the snapshot, so deletedAt is cleared and status, completedAt,
  // sortOrder and createdBy keep their recorded values, but updatedAt and updatedBy take the
  // context's time and actor.
  ASSERT_TRUE(restore_snapshot(ctx, "task", "task01", task_to_json(before)));
  Task now = stored_task(s, "task01");
  EXPECT_EQ(now.deleted_at, std::nullopt);
  EXPECT_EQ(now.status, "done");
  EXPECT_EQ(now.completed_at, "2026-03-09 18:00:00");
  EXPECT_EQ(now.sort_order, 4);
  EXPECT_EQ(now.created_by, "user");
  EXPECT_EQ(now.updated_at, kUndoTime);
  EXPECT_EQ(now.updated_by, "user");

  // A missing row is inserted; the array form restores like the object form.
  Task other = make_task("task02", "Walk");
  json arr = json::array();
  // The array form holds the values in this fixed field order, and restore reads them by position.
  for (const char* k : {"id", "title", "note", "status", "scheduledDate", "startTime", "endTime",
                        "source", "sourceRef", "sortOrder", "createdAt", "updatedAt",
                        "completedAt", "deletedAt", "createdBy", "updatedBy"}) {
    arr.push_back(task_to_json(other)[k]);
  }
  ASSERT_TRUE(restore_snapshot(ctx, "task", "task02", arr)) << dump_json(arr);
  EXPECT_EQ(stored_task(s, "task02").title, "Walk");

  json extra = task_to_json(make_task("task03", "Extra"));
  // A key the task does not know is accepted.
  extra["colour"] = "red";
  EXPECT_TRUE(restore_snapshot(ctx, "task", "task03", extra));
}

TEST_F(RestoreTest, RefusesWhatIsNotARecordOfThisRow) {
  json no_title = task_to_json(make_task("task01", "A"));
  // A required field that is missing is a db error naming that field.
  no_title.erase("title");
  auto r = restore_snapshot(ctx, "task", "task01", no_title);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::db);
  EXPECT_EQ(r.error().message, "corrupt change snapshot: missing field `title`");

  // A snapshot naming another task would overwrite a row the conflict check never looked at.
  ASSERT_TRUE(insert_task(s, make_task("victim", "Keep me")));
  // The snapshot's id must equal the row being restored; otherwise the call fails with a db error
  // and the other row keeps its title.
  auto other = restore_snapshot(ctx, "task", "task01", task_to_json(make_task("victim", "Overwritten")));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().code, ErrorCode::db);
  EXPECT_EQ(stored_task(s, "victim").title, "Keep me");

  // Entity names are case-sensitive.
  auto unknown = restore_snapshot(ctx, "Task", "task01", std::nullopt);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, ErrorCode::db);
  EXPECT_EQ(unknown.error().message, "unknown entity \"Task\" in journal");
}

TEST_F(RestoreTest, RoutineRemovalTakesOnlyUntouchedProgramInstancesFromToday) {
  Routine r = make_routine("rout01", "Stretch");
  ASSERT_TRUE(upsert_routine(s, r));
  auto instance = [&](std::string id, std::string date) {
    Task t = make_task(std::move(id), "Stretch", std::move(date));
    t.source = "routine";
    t.source_ref = "rout01";
    t.created_by = "system";
    t.updated_by = "system";
    return t;
  };
  // Removing the routine deletes the untouched instances dated today or later, here today's and
  // tomorrow's; yesterday's, the one the user renamed and the one marked done all stay.
  Task today = instance("inst_today", "2026-03-10");
  Task tomorrow = instance("inst_tomorrow", "2026-03-11");
  Task yesterday = instance("inst_yday", "2026-03-09");
  Task renamed = instance("inst_renamed", "2026-03-12");
  renamed.title = "Stretch long";
  renamed.updated_by = "user";
  Task ticked = instance("inst_done", "2026-03-13");
  ticked.status = "done";
  for (const Task& t : {today, tomorrow, yesterday, renamed, ticked}) ASSERT_TRUE(insert_task(s, t));

  ASSERT_TRUE(restore_snapshot(ctx, "routine", "rout01", std::nullopt));
  EXPECT_EQ(count_rows(s, "SELECT count(*) FROM routines"), 0);
  auto st = s.prepare("SELECT group_concat(id, ',') FROM (SELECT id FROM tasks ORDER BY id)");
  ASSERT_TRUE(st && *st->step());
  EXPECT_EQ(*st->column_text(0), "inst_done,inst_renamed,inst_yday");

  // Written back exactly as recorded, sort order and creation time included.
  r.sort_order = 17;
  // A routine snapshot is written back field for field, so the loaded routine equals it, sort
  // order included.
  ASSERT_TRUE(restore_snapshot(ctx, "routine", "rout01", routine_to_json(r)));
  EXPECT_EQ(**load_routine(s, "rout01"), r);
}

TEST_F(RestoreTest, NotesAreNeverDeletedAndOnlyMoveForward) {
  // No row and empty text: nothing is written.
  ASSERT_TRUE(restore_snapshot(ctx, "note", "2026-03-10", std::nullopt));
  EXPECT_EQ(count_rows(s, "SELECT count(*) FROM notes"), 0);

  Note n{"2026-03-10", "hello", 3, "2026-03-10 08:00:00", "user"};
  ASSERT_TRUE(upsert_note(s, n));
  // Same text: nothing written, rev unchanged.
  ASSERT_TRUE(restore_snapshot(ctx, "note", "2026-03-10", json{{"contentMd", "hello"}, {"rev", 1}}));
  EXPECT_EQ((*load_note(s, "2026-03-10"))->rev, 3);
  // The absence of a note empties it under the next revision.
  ASSERT_TRUE(restore_snapshot(ctx, "note", "2026-03-10", std::nullopt));
  Note after = **load_note(s, "2026-03-10");
  EXPECT_EQ(after, (Note{"2026-03-10", "", 4, kUndoTime, "user"}));
  // No row and a text: rev 1.
  ASSERT_TRUE(restore_snapshot(ctx, "note", "2026-03-11", json{{"contentMd", "x"}}));
  EXPECT_EQ((*load_note(s, "2026-03-11"))->rev, 1);
}

// ---- Undo and redo -----------------------------------------------------------------------------

TEST(UndoRedo, AddThenUndoThenRedo) {
  Store s = memory_planner();
  HandBatch b(s, "user", "Added 1 task");
  b.add_task(make_task("task01", "Buy oat milk", "2026-03-10"));
  advance_clock(s);

  // With no id and no kind, the newest batch of kind "user" is undone; the result carries its id
  // and label.
  auto undone = undo_batch(s, std::nullopt, std::nullopt, "user");
  ASSERT_TRUE(undone) << format_core_error(undone.error());
  EXPECT_EQ(*undone, (UndoResult{b.id(), "Added 1 task"}));
  EXPECT_EQ(count_rows(s, "SELECT count(*) FROM tasks"), 0);
  EXPECT_EQ(count_rows(s, "SELECT count(*) FROM search_fts WHERE search_fts MATCH 'oat milk'"), 0);
  // Undo keeps the change rows and marks them with the undo time in undone_at; the batch id goes
  // onto the user's redo stack.
  EXPECT_EQ(count_rows(s, "SELECT count(*) FROM changes WHERE undone_at = '2026-03-10 10:30:00'"), 1);
  EXPECT_EQ(meta_value(s, "redo_stack:user"), "[\"" + b.id() + "\"]");

  auto redone = redo_batch(s, std::nullopt, "user");
  ASSERT_TRUE(redone) << format_core_error(redone.error());
  EXPECT_EQ(*redone, (UndoResult{b.id(), "Added 1 task"}));
  Task t = stored_task(s, "task01");
  EXPECT_EQ(t.title, "Buy oat milk");
  EXPECT_EQ(t.updated_at, kUndoTime);
  EXPECT_EQ(count_rows(s, "SELECT count(*) FROM search_fts WHERE search_fts MATCH 'oat milk'"), 1);
  // Redo clears undone_at and pops the id, and since the stack is then empty its meta key is
  // deleted.
  EXPECT_EQ(count_rows(s, "SELECT count(*) FROM changes WHERE undone_at IS NOT NULL"), 0);
  EXPECT_EQ(meta_value(s, "redo_stack:user"), std::nullopt);
  // Undo and redo write no change rows of their own.
  EXPECT_EQ(count_rows(s, "SELECT count(*) FROM changes"), 1);
}

TEST(UndoRedo, DeleteThenUndoBringsTheTaskBack) {
  Store s = memory_planner();
  Task live = make_task("task01", "Call the bank", "2026-03-10");
  ASSERT_TRUE(insert_task(s, live));
  Task gone = live;
  gone.deleted_at = "2026-03-10 09:00:00";
  gone.updated_at = "2026-03-10 09:00:00";
  HandBatch b(s, "user", "Deleted 1 task");
  b.change_task(live, gone);
  // A soft-deleted task has no search entry; undoing the delete brings back the row and its
  // search_fts entry.
  ASSERT_EQ(count_rows(s, "SELECT count(*) FROM search_fts WHERE search_fts MATCH 'bank'"), 0);
  advance_clock(s);

  ASSERT_TRUE(undo_batch(s, std::nullopt, std::nullopt, "user"));
  Task back = stored_task(s, "task01");
  EXPECT_EQ(back.deleted_at, std::nullopt);
  EXPECT_EQ(back.updated_at, kUndoTime);
  EXPECT_EQ(count_rows(s, "SELECT count(*) FROM search_fts WHERE search_fts MATCH 'bank'"), 1);
}

TEST(UndoRedo, ChangedSinceIsAConflictThatChangesNothing) {
  Store s = memory_planner();
  Task a = make_task("task0A", "A");
  Task b = make_task("task0B", "B");
  HandBatch batch(s, "user");
  batch.add_task(a);
  batch.add_task(b);
  Task b2 = b;
  b2.title = "B renamed";
  ASSERT_TRUE(update_task(s, b2));
  ASSERT_TRUE(meta_set(s, "redo_stack:user", R"(["older"])"));
  advance_clock(s);

  // The rename of task0B no longer matches the batch's after-snapshot, so the whole undo is
  // refused: the tables dump is unchanged, the redo stack keeps its "older" entry and no
  // transaction is left open.
  const std::string before = dump_tables(s);
  auto r = undo_batch(s, std::nullopt, std::nullopt, "user");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::undo_conflict);
  EXPECT_EQ(r.error().message, "changed since: task0B");
  EXPECT_EQ(dump_tables(s), before);
  EXPECT_FALSE(s.in_transaction());

  // Only the stamps changed: no conflict.
  Task a2 = a;
  // Restoring task0B to its recorded state and changing only task0A's stamps removes the conflict.
  a2.updated_at = "2026-03-10 09:10:00";
  a2.updated_by = "agent:x";
  ASSERT_TRUE(update_task(s, a2));
  ASSERT_TRUE(update_task(s, b));
  EXPECT_TRUE(undo_batch(s, std::nullopt, std::nullopt, "user"));
}

TEST(UndoRedo, EveryConflictingEntityIsNamedOnceInFirstMetOrder) {
  Store s = memory_planner();
  Task a = make_task("task0A", "A");
  Task b = make_task("task0B", "B");
  HandBatch batch(s, "user");
  batch.add_task(a);
  batch.add_task(b);
  Task a2 = a;
  a2.title = "A2";
  // task0A has two change rows and both conflict, but it is named once, and the ids are listed in
  // the order the rows first name them.
  batch.change_task(a, a2);  // the same task twice in one batch
  ASSERT_TRUE(update_task(s, [&] { Task t = a2; t.note = "x"; return t; }()));
  ASSERT_TRUE(update_task(s, [&] { Task t = b; t.deleted_at = "2026-03-10 09:30:00"; return t; }()));
  auto r = undo_batch(s, std::nullopt, std::nullopt, "user");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "changed since: task0A, task0B");
}

TEST(UndoRedo, TwoRowsOfOneEntityAreCheckedAgainstTheStateTheNewerLeft) {
  Store s = memory_planner();
  Task a = make_task("task0A", "A");
  Task a2 = a;
  a2.title = "A2";
  HandBatch batch(s, "user");
  batch.add_task(a);
  batch.change_task(a, a2);
  // The current row is compared with the newer row's after-snapshot (A2), and the rows are undone
  // newest first, so the task ends as the older row's before: no row. Redo ends on A2.
  ASSERT_TRUE(undo_batch(s, std::nullopt, std::nullopt, "user"));
  EXPECT_EQ(count_rows(s, "SELECT count(*) FROM tasks"), 0);
  ASSERT_TRUE(redo_batch(s, std::nullopt, "user"));
  EXPECT_EQ(stored_task(s, "task0A").title, "A2");
}

TEST(UndoRedo, AgentBatchUndoneByIdGoesToTheAgentStack) {
  Store s = memory_planner();
  HandBatch agent(s, "agent:Claude", "Added 1 task");
  agent.add_task(make_task("task0A", "From the assistant"));
  HandBatch user(s, "user", "Added 1 task");
  user.add_task(make_task("task0U", "Mine"));

  // Undo by id pushes onto the stack of the batch's own actor kind, taken from "agent:..." here,
  // not onto the caller's.
  auto r = undo_batch(s, agent.id(), std::nullopt, "user");
  ASSERT_TRUE(r) << format_core_error(r.error());
  EXPECT_EQ(r->batch_id, agent.id());
  EXPECT_EQ(meta_value(s, "redo_stack:agent"), "[\"" + agent.id() + "\"]");
  EXPECT_EQ(meta_value(s, "redo_stack:user"), std::nullopt);

  // The user's redo does not see it (and tidies its empty stack away); the agent's redo does.
  EXPECT_EQ(*redo_batch(s, "user", "user"), UndoResult{});
  auto back = redo_batch(s, "agent", "user");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->batch_id, agent.id());
  EXPECT_EQ(count_rows(s, "SELECT count(*) FROM tasks"), 2);

  // Undo by kind "agent" picks the newest agent batch even when a user batch is newer.
  auto by_kind = undo_batch(s, std::nullopt, "agent", "user");
  ASSERT_TRUE(by_kind);
  EXPECT_EQ(by_kind->batch_id, agent.id());
}

TEST(UndoRedo, SystemBatchesAreUndoneOnlyByIdOntoAStackNoRedoReads) {
  Store s = memory_planner();
  HandBatch sys(s, "system", "Added 1 task");
  sys.add_task(make_task("task0S", "Made by the program"));
  // Undo by kind "user" or "agent" never picks a system batch, and both redo kinds return an empty
  // result.
  EXPECT_EQ(*undo_batch(s, std::nullopt, std::nullopt, "user"), UndoResult{});
  EXPECT_EQ(*undo_batch(s, std::nullopt, "agent", "user"), UndoResult{});
  // Undo by id works even when a kind is also given, and pushes onto "redo_stack:system", which no
  // redo call reads.
  ASSERT_TRUE(undo_batch(s, sys.id(), "user", "user"));
  EXPECT_EQ(meta_value(s, "redo_stack:system"), "[\"" + sys.id() + "\"]");
  EXPECT_EQ(*redo_batch(s, std::nullopt, "user"), UndoResult{});
  EXPECT_EQ(*redo_batch(s, "agent", "user"), UndoResult{});
}

TEST(UndoRedo, TwoUndosThenTwoRedosRunInReverseOrder) {
  Store s = memory_planner();
  HandBatch first(s, "user", "First");
  first.add_task(make_task("task01", "One"));
  HandBatch second(s, "user", "Second");
  second.add_task(make_task("task02", "Two"));

  EXPECT_EQ(undo_batch(s, std::nullopt, std::nullopt, "user")->label, "Second");
  EXPECT_EQ(undo_batch(s, std::nullopt, std::nullopt, "user")->label, "First");
  // The top of the stack is the end of the array: after undoing Second then First it holds Second
  // then First, and redo takes First first.
  EXPECT_EQ(meta_value(s, "redo_stack:user"), "[\"" + second.id() + "\",\"" + first.id() + "\"]");
  // With every user batch undone, undo returns an empty result rather than an error.
  EXPECT_EQ(*undo_batch(s, std::nullopt, std::nullopt, "user"), UndoResult{});

  EXPECT_EQ(redo_batch(s, std::nullopt, "user")->label, "First");
  EXPECT_EQ(meta_value(s, "redo_stack:user"), "[\"" + second.id() + "\"]");
  EXPECT_EQ(redo_batch(s, std::nullopt, "user")->label, "Second");
  EXPECT_EQ(meta_value(s, "redo_stack:user"), std::nullopt);
  EXPECT_EQ(count_rows(s, "SELECT count(*) FROM tasks"), 2);
}

TEST(UndoRedo, DamagedRedoStackIsDroppedAndAnswersNoBatch) {
  // A damaged stack reads as empty: redo redoes nothing, returns an empty result and deletes the
  // key.
  for (std::string damaged : {"[1]", "{", "[\"x\"] trailing", "null"}) {
    Store s = memory_planner();
    HandBatch b(s, "user");
    b.add_task(make_task("task01", "One"));
    ASSERT_TRUE(undo_batch(s, std::nullopt, std::nullopt, "user"));
    ASSERT_TRUE(meta_set(s, "redo_stack:user", damaged));
    auto r = redo_batch(s, std::nullopt, "user");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, UndoResult{}) << damaged;
    EXPECT_EQ(meta_value(s, "redo_stack:user"), std::nullopt) << damaged;
    EXPECT_EQ(count_rows(s, "SELECT count(*) FROM tasks"), 0);
  }
}

TEST(UndoRedo, RedoDropsStaleIdsAndKeepsThoseBelowTheRedoneOne) {
  Store s = memory_planner();
  HandBatch keep(s, "user", "Keep");
  keep.add_task(make_task("task01", "One"));
  HandBatch target(s, "user", "Target");
  target.add_task(make_task("task02", "Two"));
  ASSERT_TRUE(undo_batch(s, keep.id(), std::nullopt, "user"));
  ASSERT_TRUE(undo_batch(s, target.id(), std::nullopt, "user"));
  // Above the target: a batch whose rows are gone, and the id of a batch in effect.
  HandBatch live(s, "user", "Live");
  live.add_task(make_task("task03", "Three"));
  ASSERT_TRUE(meta_set(s, "redo_stack:user", "[\"" + keep.id() + "\",\"" + target.id() +
                                                   "\",\"purged\",\"" + live.id() + "\"]"));
  // Redo scans from the end of the stack: the live batch's id is dropped because that batch is in
  // effect, "purged" because no rows carry it, then Target is redone and Keep stays below it.
  auto r = redo_batch(s, std::nullopt, "user");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->label, "Target");
  EXPECT_EQ(meta_value(s, "redo_stack:user"), "[\"" + keep.id() + "\"]");
}

TEST(UndoRedo, RefusalsNameTheBatchAndChangeNothing) {
  Store s = memory_planner();
  HandBatch b(s, "user");
  b.add_task(make_task("task01", "One"));
  const std::string before = dump_tables(s);

  struct Case {
    std::optional<std::string> batch_id;
    std::optional<std::string> kind;
    std::string actor;
    std::string code;
    std::string message;
  };
  // Each bad input is refused before anything is written: an empty or unknown id is not_found with
  // the id quoted and escaped, the kind "system" is invalid_args, and an unparsable actor is
  // invalid_actor.
  const std::vector<Case> cases = {
      {std::string(""), std::nullopt, "user", "not_found", "batch \"\" not found"},
      {std::string("nope\n"), std::nullopt, "user", "not_found", "batch \"nope\\n\" not found"},
      {b.id(), std::string("system"), "user", "invalid_args",
       "actorKind must be \"user\" or \"agent\", got \"system\""},
      {b.id(), std::nullopt, "agent: ", "invalid_actor", "unknown actor \"agent: \""},
  };
  for (const auto& c : cases) {
    auto r = undo_batch(s, c.batch_id, c.kind, c.actor);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().code_text(), c.code);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(dump_tables(s), before);
  }

  ASSERT_TRUE(undo_batch(s, b.id(), std::nullopt, "user"));
  // Undoing the same id a second time is already_undone.
  auto again = undo_batch(s, b.id(), std::nullopt, "user");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, ErrorCode::already_undone);
  EXPECT_EQ(again.error().message, "batch \"" + b.id() + "\" is already undone");
}

TEST(UndoRedo, ConstraintOnRestoreNamesOnlyThatEntity) {
  Store s = memory_planner();
  // An assistant task deleted in one batch; since then a new live assistant task took its
  // reference, so bringing the old one back would break the unique index.
  Task old_task = make_task("task0O", "Old");
  old_task.source = "agent";
  old_task.source_ref = "ref-1";
  ASSERT_TRUE(insert_task(s, old_task));
  Task other = make_task("task0X", "Other");
  ASSERT_TRUE(insert_task(s, other));
  HandBatch del(s, "agent:Claude", "Deleted 2 tasks");
  Task old_gone = old_task;
  old_gone.deleted_at = "2026-03-10 09:00:00";
  Task other_gone = other;
  other_gone.deleted_at = "2026-03-10 09:00:00";
  del.change_task(other, other_gone);
  del.change_task(old_task, old_gone);
  Task newer = make_task("task0N", "New");
  newer.source = "agent";
  newer.source_ref = "ref-1";
  ASSERT_TRUE(insert_task(s, newer));

  const std::string before = dump_tables(s);
  // Restoring task0O would clash with task0N's unique source reference, so the undo is an
  // undo_conflict naming only task0O, not task0X, and nothing is kept.
  auto r = undo_batch(s, del.id(), std::nullopt, "user");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::undo_conflict);
  EXPECT_EQ(r.error().message, "changed since: task0O");
  EXPECT_EQ(dump_tables(s), before);
}

TEST(UndoRedo, SnapshotThatIsNotJsonIsADbFailure) {
  Store s = memory_planner();
  HandBatch b(s, "user");
  // A snapshot text that is not JSON is a db error, and no change row gets an undone_at.
  b.row("task", "task01", std::nullopt, "{not json");
  auto r = undo_batch(s, b.id(), std::nullopt, "user");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::db);
  EXPECT_EQ(count_rows(s, "SELECT count(*) FROM changes WHERE undone_at IS NOT NULL"), 0);
}

TEST(UndoRedo, NoteUndoEmptiesTheFirstNoteUnderTheNextRevision) {
  Store s = memory_planner();
  HandBatch b(s, "user", "Wrote 1 note");
  b.write_note(std::nullopt, Note{"2026-03-10", "Met Ana", 1, "2026-03-10 09:00:00", "user"});
  advance_clock(s);
  // The note's revision only rises: undo empties it at 2 and redo writes the text back at 3.
  ASSERT_TRUE(undo_batch(s, std::nullopt, std::nullopt, "user"));
  EXPECT_EQ(**load_note(s, "2026-03-10"), (Note{"2026-03-10", "", 2, kUndoTime, "user"}));
  ASSERT_TRUE(redo_batch(s, std::nullopt, "user"));
  EXPECT_EQ((*load_note(s, "2026-03-10"))->content_md, "Met Ana");
  EXPECT_EQ((*load_note(s, "2026-03-10"))->rev, 3);
}

TEST(UndoRedo, NoteAtTheLargestRevisionIsADbFailureThatWritesNothing) {
  Store s = memory_planner();
  // Emptying the note needs the current rev plus one; at the largest int64 that overflows, so undo
  // fails as a db error and rolls back.
  const int64_t top = std::numeric_limits<int64_t>::max();
  HandBatch b(s, "user", "Wrote 1 note");
  b.write_note(Note{"2026-03-10", "before", 4, "2026-03-10 08:00:00", "user"},
               Note{"2026-03-10", "after", top, "2026-03-10 09:00:00", "user"});
  advance_clock(s);
  const std::string before = dump_tables(s);
  auto r = undo_batch(s, std::nullopt, std::nullopt, "user");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::db);
  EXPECT_EQ(r.error().message, "note revision of 2026-03-10 is out of range");
  EXPECT_FALSE(s.in_transaction());
  EXPECT_EQ(dump_tables(s), before);
}

// A fault in the middle of a large undo (the file cannot grow any more) leaves nothing of it.
TEST(UndoRedo, FaultInTheMiddleLeavesNothingHalfApplied) {
  Store s = memory_planner();
  HandBatch b(s, "user", "Added 300 tasks");
  // Three hundred tasks with 1,500-character notes need far more than two free pages, so once the
  // file is capped at its current size plus two pages the redo fails partway.
  const std::string note(1500, 'n');
  for (int i = 0; i < 300; ++i) {
    Task t = make_task("task" + std::to_string(1000 + i), "Task " + std::to_string(i));
    t.note = note;
    b.add_task(t);
  }
  ASSERT_TRUE(undo_batch(s, std::nullopt, std::nullopt, "user"));
  exec_sql(s, "VACUUM");
  const int64_t pages = count_rows(s, "PRAGMA page_count");
  exec_sql(s, "PRAGMA max_page_count = " + std::to_string(pages + 2));
  const std::string before = dump_tables(s);

  auto r = redo_batch(s, std::nullopt, "user");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::db);
  EXPECT_FALSE(s.in_transaction());
  // The failed redo left nothing behind: the tables dump is unchanged and no transaction is open.
  EXPECT_EQ(dump_tables(s), before);

  // Lifting the cap lets the same redo succeed, bringing back all 300 tasks.
  exec_sql(s, "PRAGMA max_page_count = 1073741823");
  auto ok = redo_batch(s, std::nullopt, "user");
  ASSERT_TRUE(ok) << format_core_error(ok.error());
  EXPECT_EQ(count_rows(s, "SELECT count(*) FROM tasks"), 300);
}

}  // namespace

namespace {
// Undo writes rows newest first, which makes the full-text index flush inside each statement; the
// statement journals that needs must stay in memory (a temporary file each is ~40x slower).
TEST(UndoRedo, ConnectionKeepsTemporaryStorageInMemory) {
  Store s = memory_planner();
  // temp_store 2 keeps temporary storage in memory, and the negative cache_size is counted in KiB,
  // 32768 KiB here.
  EXPECT_EQ(count_rows(s, "PRAGMA temp_store"), 2);
  EXPECT_EQ(count_rows(s, "PRAGMA cache_size"), -32768);
}
}  // namespace
