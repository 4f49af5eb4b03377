// Applying a batch, and the eight kinds of operation.
#include "quillary/ops.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <unordered_set>
#include <utility>

#include "quillary/changes.hpp"
#include "quillary/dates.hpp"
#include "quillary/json.hpp"
#include "quillary/text.hpp"
#include "actors.hpp"
#include "field_checks.hpp"
#include "ids.hpp"
#include "live_tasks.hpp"
#include "notes.hpp"
#include "routines.hpp"
#include "sort_orders.hpp"

namespace quillary {

namespace {

// Shared by a null status and an unknown one, so both give the same message.
constexpr std::string_view kStatusMessage = "status must be \"todo\" or \"done\"";

template <class T>
std::unexpected<CoreError> pass(const Result<T>& r) {
  return std::unexpected(r.error());
}

LabelPiece piece(std::string_view verb, std::string_view kind, uint64_t count = 1) {
  return LabelPiece{std::string(verb), std::string(kind), count};
}

// The next task sort order, taken once from the table per transaction and counted on from there.
Result<int64_t> take_task_sort_order(OpContext& ctx) {
  // The cached value lives in OpContext for the whole batch, so several adds in one transaction
  // count on without rereading the table. It is stored minus one so that the first increment gives
  // the table's value. Example: the table gives 10, so 9 is stored, then 10, 11 and 12 are
  // returned.
  if (!ctx.last_task_sort_order) {
    auto next = next_task_sort_order(ctx.store);
    if (!next) return next;
    ctx.last_task_sort_order = *next - 1;
  }
  return ++*ctx.last_task_sort_order;
}

// ---- task.add -----------------------------------------------------------------------------------

Result<OpOutcome> task_add(OpContext& ctx, const NewTask& in, std::vector<ChangeRow>& changes) {
  // Every input check runs before any read or write, so a refused add leaves the store and the
  // cached sort order untouched.
  if (in.id) {
    if (auto ok = check_client_id(*in.id); !ok) return pass(ok);
  }
  auto title = check_title(in.title);
  if (!title) return pass(title);
  if (in.scheduled_date) {
    if (auto d = parse_date(*in.scheduled_date); !d) return pass(d);
  }
  if (auto ok = check_times(in.start_time, in.end_time); !ok) return pass(ok);

  const bool agent = is_agent_actor(ctx.actor);
  // For an agent actor, a task with the same sourceRef is not added again. The found id is
  // returned with `deduped` set, no label piece and no change row.
  if (agent && in.source_ref) {
    auto found = find_agent_task(ctx.store, *in.source_ref);
    if (!found) return pass(found);
    if (*found) return OpOutcome{std::move(**found), std::nullopt, true};
  }

  std::string id;
  if (in.id) {
    auto existing = load_task(ctx.store, *in.id);
    if (!existing) return pass(existing);
    if (*existing) return fail(ErrorCode::duplicate_id, "task id " + quote_text(*in.id) + " is already used");
    id = *in.id;
  } else {
    id = new_id();
  }
  // The sort order is taken only after the duplicate-id check has passed.
  auto order = take_task_sort_order(ctx);
  if (!order) return pass(order);

  Task task;
  task.id = id;
  task.title = std::move(*title);
  task.note = in.note.value_or("");
  task.status = "todo";
  task.scheduled_date = in.scheduled_date;
  task.start_time = in.start_time;
  task.end_time = in.end_time;
  task.source = agent ? "agent" : "manual";
  task.source_ref = in.source_ref;
  task.sort_order = *order;
  task.created_at = ctx.now;
  task.updated_at = ctx.now;
  task.created_by = ctx.actor;
  task.updated_by = ctx.actor;
  if (auto w = insert_task(ctx.store, task); !w) return pass(w);
  // A change row with no before value marks a creation.
  changes.push_back(ChangeRow{"task", id, std::nullopt, task_to_json(task)});
  return OpOutcome{std::move(id), piece("Added", "task"), false};
}

// ---- task.update --------------------------------------------------------------------------------

Result<OpOutcome> task_update(OpContext& ctx, const TaskUpdate& op, std::vector<ChangeRow>& changes) {
  auto stored = load_live_task(ctx.store, op.id);
  if (!stored) return pass(stored);
  // Works on a copy, so `*stored` stays as the before image for the no-change test, update_task
  // and the change row.
  Task t = *stored;
  const TaskPatch& p = op.patch;

  // Title and note can only be set or kept. Clearing either refuses the operation.
  if (p.title.is_clear()) return fail(ErrorCode::invalid_title, "title cannot be null");
  if (p.title.is_set()) {
    auto title = check_title(p.title.value());
    if (!title) return pass(title);
    t.title = std::move(*title);
  }
  if (p.note.is_clear()) return fail(ErrorCode::invalid_op, "note cannot be null");
  if (p.note.is_set()) t.note = p.note.value();
  if (!p.status.is_keep()) {
    if (p.status.is_clear()) return fail(ErrorCode::invalid_op, std::string(kStatusMessage));
    // `completed_at` is set only on the change to done, so marking an already done task done again
    // keeps its first completion time.
    if (p.status.value() == "done") {
      if (t.status != "done") t.completed_at = ctx.now;
      t.status = "done";
    } else if (p.status.value() == "todo") {
      t.status = "todo";
      t.completed_at.reset();
    } else {
      return fail(ErrorCode::invalid_op, std::string(kStatusMessage));
    }
  }
  if (p.scheduled_date.is_clear()) t.scheduled_date.reset();
  if (p.scheduled_date.is_set()) {
    // The date is only validated here; the string is stored as sent.
    if (auto d = parse_date(p.scheduled_date.value()); !d) return pass(d);
    t.scheduled_date = p.scheduled_date.value();
  }
  // End is applied before start so that clearing start also clears end, even when the same patch
  // sets end. Example: {startTime:null, endTime:"10:00"} leaves both unset.
  if (p.end_time.is_clear()) t.end_time.reset();
  if (p.end_time.is_set()) t.end_time = p.end_time.value();
  if (p.start_time.is_clear()) {
    t.start_time.reset();
    t.end_time.reset();
  }
  if (p.start_time.is_set()) t.start_time = p.start_time.value();
  // Times are checked as a merged pair, so a patch setting only `endTime` is judged against the
  // stored start.
  if (auto ok = check_times(t.start_time, t.end_time); !ok) return pass(ok);

  // A patch that changes nothing writes nothing and adds no piece. A batch made only of such
  // operations records no batch.
  if (task_unchanged(*stored, t)) return OpOutcome{op.id, std::nullopt, false};
  t.updated_at = ctx.now;
  t.updated_by = ctx.actor;
  if (auto w = update_task(ctx.store, *stored, t); !w) return pass(w);
  changes.push_back(ChangeRow{"task", op.id, task_to_json(*stored), task_to_json(t)});
  return OpOutcome{op.id, piece("Updated", "task"), false};
}

// ---- task.delete --------------------------------------------------------------------------------

Result<OpOutcome> task_delete(OpContext& ctx, const TaskDelete& op, std::vector<ChangeRow>& changes) {
  auto stored = load_live_task(ctx.store, op.id);
  if (!stored) return pass(stored);
  // soft_delete_task appends its own change rows to `changes`.
  if (auto d = soft_delete_task(ctx.store, ctx.now, ctx.actor, *stored, changes); !d) return pass(d);
  return OpOutcome{op.id, piece("Deleted", "task"), false};
}

// ---- task.reorder -------------------------------------------------------------------------------

Result<OpOutcome> task_reorder(OpContext& ctx, const TaskReorder& op, std::vector<ChangeRow>& changes) {
  // The reader accepts empty and repeated id lists, so this is where they are refused.
  if (op.ids.empty()) return fail(ErrorCode::invalid_op, "ids is empty");
  {
    // Views point into `op.ids`, which outlives this block.
    std::unordered_set<std::string_view> seen;
    seen.reserve(op.ids.size());
    for (const auto& id : op.ids)
      if (!seen.insert(id).second) return fail(ErrorCode::invalid_op, "ids contains duplicates");
  }
  std::vector<Task> tasks;
  tasks.reserve(op.ids.size());
  for (const auto& id : op.ids) {
    auto t = load_live_task(ctx.store, id);
    if (!t) return pass(t);
    tasks.push_back(std::move(*t));
  }
  // The listed tasks share out their own sort orders, sorted, in the listed order; tasks not
  // listed keep theirs. Example: ids [c, a, b] with orders a=1, b=5, c=9 give c=1, a=5, b=9.
  std::vector<int64_t> orders;
  orders.reserve(tasks.size());
  for (const auto& t : tasks) orders.push_back(t.sort_order);
  std::sort(orders.begin(), orders.end());

  bool moved = false;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    const Task& before = tasks[i];
    // Only tasks whose order really changes are written and get a change row.
    if (before.sort_order == orders[i]) continue;
    Task after = before;
    after.sort_order = orders[i];
    after.updated_at = ctx.now;
    after.updated_by = ctx.actor;
    if (auto w = update_task(ctx.store, before, after); !w) return pass(w);
    changes.push_back(ChangeRow{"task", before.id, task_to_json(before), task_to_json(after)});
    moved = true;
  }
  OpOutcome out;
  // The piece counts every listed id, even when only some of them moved. With no moves the outcome
  // keeps an empty id and has no piece.
  if (moved) out.piece = piece("Reordered", "task", op.ids.size());
  return out;
}

// ---- routine.add --------------------------------------------------------------------------------

Result<OpOutcome> routine_add(OpContext& ctx, const NewRoutine& in, std::vector<ChangeRow>& changes) {
  if (in.id) {
    if (auto ok = check_client_id(*in.id); !ok) return pass(ok);
  }
  auto title = check_title(in.title);
  if (!title) return pass(title);
  if (auto ok = check_cadence(in.cadence); !ok) return pass(ok);
  // Absent masks count as 0, both for check_masks and for what is stored.
  const int64_t weekday_mask = in.weekday_mask.value_or(0);
  const int64_t monthday_mask = in.monthday_mask.value_or(0);
  if (auto ok = check_masks(weekday_mask, monthday_mask); !ok) return pass(ok);
  if (auto ok = check_times(in.start_time, in.end_time); !ok) return pass(ok);

  std::string id;
  if (in.id) {
    auto existing = load_routine(ctx.store, *in.id);
    if (!existing) return pass(existing);
    if (*existing) return fail(ErrorCode::duplicate_id, "routine id " + quote_text(*in.id) + " is already used");
    id = *in.id;
  } else {
    id = new_id();
  }
  // Unlike task orders, this is read from the table for each routine.add.
  auto order = next_routine_sort_order(ctx.store);
  if (!order) return pass(order);

  Routine r;
  r.id = id;
  r.title = std::move(*title);
  r.note = in.note.value_or("");
  r.cadence = in.cadence;
  r.weekday_mask = weekday_mask;
  r.monthday_mask = monthday_mask;
  r.start_time = in.start_time;
  r.end_time = in.end_time;
  r.sort_order = *order;
  r.created_at = ctx.now;
  if (auto w = upsert_routine(ctx.store, r); !w) return pass(w);
  changes.push_back(ChangeRow{"routine", id, std::nullopt, routine_to_json(r)});
  return OpOutcome{std::move(id), piece("Added", "routine"), false};
}

// Turns a missing routine into a not_found error, so callers get either a Routine or a failure.
Result<Routine> load_existing_routine(Store& store, std::string_view id) {
  auto r = load_routine(store, id);
  if (!r) return pass(r);
  if (!*r) return fail(ErrorCode::not_found, "routine " + quote_text(id) + " not found");
  return std::move(**r);
}

// ---- routine.update -----------------------------------------------------------------------------

Result<OpOutcome> routine_update(OpContext& ctx, const RoutineUpdate& op,
                                 std::vector<ChangeRow>& changes) {
  auto stored = load_existing_routine(ctx.store, op.id);
  if (!stored) return pass(stored);
  Routine r = *stored;
  const RoutinePatch& p = op.patch;

  if (p.title.is_clear()) return fail(ErrorCode::invalid_title, "title cannot be null");
  if (p.title.is_set()) {
    auto title = check_title(p.title.value());
    if (!title) return pass(title);
    r.title = std::move(*title);
  }
  if (p.note.is_clear()) return fail(ErrorCode::invalid_op, "note cannot be null");
  if (p.note.is_set()) r.note = p.note.value();
  // Cadence and both masks can only be set or kept. The masks are checked together after both are
  // applied, so setting one is judged against the other's stored value.
  if (p.cadence.is_clear()) return fail(ErrorCode::invalid_op, "cadence cannot be null");
  if (p.cadence.is_set()) {
    if (auto ok = check_cadence(p.cadence.value()); !ok) return pass(ok);
    r.cadence = p.cadence.value();
  }
  if (p.weekday_mask.is_clear()) return fail(ErrorCode::invalid_op, "weekdayMask cannot be null");
  if (p.weekday_mask.is_set()) r.weekday_mask = p.weekday_mask.value();
  if (p.monthday_mask.is_clear()) return fail(ErrorCode::invalid_op, "monthdayMask cannot be null");
  if (p.monthday_mask.is_set()) r.monthday_mask = p.monthday_mask.value();
  if (auto ok = check_masks(r.weekday_mask, r.monthday_mask); !ok) return pass(ok);
  if (p.end_time.is_clear()) r.end_time.reset();
  if (p.end_time.is_set()) r.end_time = p.end_time.value();
  if (p.start_time.is_clear()) {
    r.start_time.reset();
    r.end_time.reset();
  }
  if (p.start_time.is_set()) r.start_time = p.start_time.value();
  if (auto ok = check_times(r.start_time, r.end_time); !ok) return pass(ok);

  // Compares whole routines, so an update that changes nothing writes nothing and adds no piece.
  if (r == *stored) return OpOutcome{op.id, std::nullopt, false};
  if (auto w = upsert_routine(ctx.store, r); !w) return pass(w);
  changes.push_back(ChangeRow{"routine", op.id, routine_to_json(*stored), routine_to_json(r)});

  // Today's open instance follows the routine's title, note and times.
  auto instances = select_tasks_where(
      ctx.store,
      "WHERE source = 'routine' AND source_ref = ?1 AND scheduled_date = ?2 AND deleted_at IS NULL "
      "AND status = 'todo'",
      {r.id, ctx.today});
  if (!instances) return pass(instances);
  for (const Task& before : *instances) {
    Task after = before;
    after.title = r.title;
    after.note = r.note;
    after.start_time = r.start_time;
    after.end_time = r.end_time;
    // Instances that already match produce no write and no change row.
    if (task_unchanged(before, after)) continue;
    after.updated_at = ctx.now;
    after.updated_by = ctx.actor;
    if (auto w = update_task(ctx.store, before, after); !w) return pass(w);
    changes.push_back(ChangeRow{"task", before.id, task_to_json(before), task_to_json(after)});
  }
  return OpOutcome{op.id, piece("Updated", "routine"), false};
}

// ---- routine.delete -----------------------------------------------------------------------------

Result<OpOutcome> routine_delete(OpContext& ctx, const RoutineDelete& op,
                                 std::vector<ChangeRow>& changes) {
  auto stored = load_existing_routine(ctx.store, op.id);
  if (!stored) return pass(stored);
  {
    // The routine row is removed outright rather than soft-deleted. Its change row keeps the full
    // before image and has no after image.
    auto stmt = ctx.store.prepare("DELETE FROM routines WHERE id = ?1");
    if (!stmt) return pass(stmt);
    if (auto b = stmt->bind_text(1, op.id); !b) return pass(b);
    if (auto run = stmt->run(); !run) return pass(run);
  }
  changes.push_back(ChangeRow{"routine", op.id, routine_to_json(*stored), std::nullopt});

  // Open instances from today on go with the routine; past and done ones stay.
  auto instances = select_tasks_where(
      ctx.store,
      "WHERE source = 'routine' AND source_ref = ?1 AND scheduled_date >= ?2 AND deleted_at IS NULL "
      "AND status = 'todo' ORDER BY sort_order",
      {op.id, ctx.today});
  if (!instances) return pass(instances);
  for (const Task& t : *instances) {
    if (auto d = soft_delete_task(ctx.store, ctx.now, ctx.actor, t, changes); !d) return pass(d);
  }
  return OpOutcome{op.id, piece("Deleted", "routine"), false};
}

// ---- note.write ---------------------------------------------------------------------------------

Result<OpOutcome> note_write(OpContext& ctx, const NoteWrite& op, std::vector<ChangeRow>& changes) {
  if (auto d = parse_date(op.date); !d) return pass(d);
  // The mode match is case-sensitive, so "APPEND" (which the reader accepts) is refused here.
  const bool append = op.mode == "append";
  if (!append && op.mode != "replace")
    return fail(ErrorCode::invalid_op, "mode must be \"append\" or \"replace\"");
  auto stored = load_note(ctx.store, op.date);
  if (!stored) return pass(stored);
  const std::string current = *stored ? (*stored)->content_md : std::string();
  // A note that does not exist yet counts as rev 0 with empty content.
  const int64_t rev = *stored ? (*stored)->rev : 0;

  // Append checks `expectedRev` only when it is given; replace requires it. Example: a note at rev
  // 2 takes an append with no rev, a replace with 2, and refuses a replace with no rev, reporting
  // "expected None".
  const bool mismatch = append ? (op.expected_rev && *op.expected_rev != rev)
                               : (!op.expected_rev || *op.expected_rev != rev);
  if (mismatch) {
    std::string expected =
        op.expected_rev ? "Some(" + std::to_string(*op.expected_rev) + ")" : std::string("None");
    return fail(ErrorCode::rev_conflict,
                "note " + op.date + " is at rev " + std::to_string(rev) + ", expected " + expected);
  }

  std::string text = append ? append_note_text(current, op.markdown) : op.markdown;
  // Writing text that is already there keeps the rev and records nothing.
  if (text == current) return OpOutcome{op.date, std::nullopt, false};

  auto next_rev = next_note_rev(op.date, rev);
  if (!next_rev) return pass(next_rev);
  Note note;
  note.date = op.date;
  note.content_md = std::move(text);
  note.rev = *next_rev;
  note.updated_at = ctx.now;
  note.updated_by = ctx.actor;
  if (auto w = upsert_note(ctx.store, note); !w) return pass(w);
  std::optional<nlohmann::json> before;
  // A new note has no before image.
  if (*stored) before = note_to_json(**stored);
  changes.push_back(ChangeRow{"note", op.date, std::move(before), note_to_json(note)});
  return OpOutcome{op.date, piece("Wrote", "note"), false};
}

// ---- the batch ----------------------------------------------------------------------------------

Result<void> insert_change_rows(Store& store, std::string_view batch_id, std::string_view now,
                                std::string_view actor, std::string_view label,
                                const std::vector<ChangeRow>& rows) {
  // A statement is prepared and bound for each row; all rows of the batch share one batch id,
  // time, actor and label.
  for (const ChangeRow& row : rows) {
    auto stmt = store.prepare(
        "INSERT INTO changes (batch_id, at, actor, label, entity, entity_id, before_json, "
        "after_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    if (!stmt) return pass(stmt);
    // The chain stops binding at the first failure, and that error is returned.
    Result<void> b = stmt->bind_text(1, batch_id);
    if (b) b = stmt->bind_text(2, now);
    if (b) b = stmt->bind_text(3, actor);
    if (b) b = stmt->bind_text(4, label);
    if (b) b = stmt->bind_text(5, row.entity);
    if (b) b = stmt->bind_text(6, row.entity_id);
    // Rows for creations and deletions bind SQL NULL for the missing image.
    if (b) b = row.before ? stmt->bind_text(7, dump_json(*row.before)) : stmt->bind_null(7);
    if (b) b = row.after ? stmt->bind_text(8, dump_json(*row.after)) : stmt->bind_null(8);
    if (!b) return b;
    if (auto run = stmt->run(); !run) return pass(run);
  }
  return {};
}

// Any recorded change drops the redo stack for the actor's kind, held under "redo_stack:" plus
// that kind in `meta`.
Result<void> clear_redo_stack(Store& store, std::string_view actor) {
  auto stmt = store.prepare("DELETE FROM meta WHERE key = ?1");
  if (!stmt) return pass(stmt);
  std::string key = "redo_stack:" + std::string(actor_kind_of(actor));
  if (auto b = stmt->bind_text(1, key); !b) return b;
  if (auto run = stmt->run(); !run) return pass(run);
  return {};
}

// Everything between "BEGIN IMMEDIATE" and "COMMIT". `run(i, ctx, rows)` runs the i-th of the
// `count` operations. A failure here ends the whole call.
template <class RunOne>
Result<ApplyResult> apply_in_transaction(OpContext& ctx, std::size_t count, RunOne&& run,
                                         std::optional<std::string_view> label) {
  // Each operation runs inside its own savepoint, so a failing operation's writes are undone while
  // earlier ones stay. Each operation gets its own OpResult in `results`.
  Store& store = ctx.store;
  ApplyResult result;
  result.results.reserve(count);
  std::vector<ChangeRow> rows;
  std::vector<LabelPiece> pieces;

  for (std::size_t i = 0; i < count; ++i) {
    if (auto s = store.exec_cached("SAVEPOINT op"); !s) return pass(s);
    // Restored when the operation fails, because its savepoint rollback also undoes any task
    // insert that used the cached number.
    const auto saved_order = ctx.last_task_sort_order;
    std::vector<ChangeRow> op_rows;
    Result<OpOutcome> outcome = run(i, ctx, op_rows);
    OpResult r;
    r.index = i;
    if (!outcome) {
      ctx.last_task_sort_order = saved_order;
      // After some failures (a full disk, I/O errors) the engine rolls the whole transaction back
      // by itself. Nothing may then run on in autocommit mode: the call fails, with the cause.
      if (!store.in_transaction()) return std::unexpected(std::move(outcome.error()));
      // Both statements in one execution; when that fails, so does the call.
      if (auto rb = store.exec("ROLLBACK TO op; RELEASE op"); !rb) return pass(rb);
      r.ok = false;
      r.error = std::move(outcome.error());
    } else {
      if (auto rel = store.exec_cached("RELEASE op"); !rel) return pass(rel);
      // Change rows and label pieces are kept only from operations that succeeded.
      for (auto& row : op_rows) rows.push_back(std::move(row));
      if (outcome->piece) merge_label_piece(pieces, *outcome->piece);
      r.ok = true;
      r.id = std::move(outcome->id);
      r.deduped = outcome->deduped;
    }
    // Checked after every operation, so no later operation runs outside the batch's transaction.
    if (!store.in_transaction())
      return std::unexpected(db_layer_error("the batch's transaction ended early"));
    result.results.push_back(std::move(r));
  }

  // With no change rows there is no batch id, no label and no change to the redo stack.
  if (rows.empty()) return result;
  const std::string text = batch_label(label, pieces);
  std::string batch_id = new_id();
  if (auto w = insert_change_rows(store, batch_id, ctx.now, ctx.actor, text, rows); !w) return pass(w);
  if (auto c = clear_redo_stack(store, ctx.actor); !c) return pass(c);
  result.batch_id = std::move(batch_id);
  return result;
}

// The batch as one write transaction: actor check, one clock reading, then every operation.
template <class RunOne>
Result<ApplyResult> apply_all(Store& store, std::size_t count, RunOne&& run, std::string_view actor,
                              std::optional<std::string_view> label) {
  // The actor is checked before the transaction opens. The single clock reading gives every
  // operation in the batch the same `now` and `today`.
  if (auto ok = check_actor(actor); !ok) return pass(ok);
  const ClockReading clock = store.read_clock();
  OpContext ctx{store, clock.now, clock.today, std::string(actor)};
  try {
    return with_write_tx(store, [&] { return apply_in_transaction(ctx, count, run, label); });
  } catch (const std::exception& e) {
    // Nothing below is meant to throw; should something (memory exhaustion) still do so, the
    // batch is undone whole rather than left half-applied.
    rollback_open_tx(store);
    return std::unexpected(db_layer_error(std::string("batch aborted: ") + e.what()));
  }
}

}  // namespace

// Pieces with the same verb and kind add their counts; the order of first appearance is kept.
void merge_label_piece(std::vector<LabelPiece>& pieces, const LabelPiece& p) {
  for (auto& existing : pieces) {
    if (existing.verb == p.verb && existing.kind == p.kind) {
      existing.count += p.count;
      return;
    }
  }
  pieces.push_back(p);
}

// A given label is used after trimming; a blank one falls back to the pieces. Example: Added 2
// task and Deleted 1 routine give "Added 2 tasks, deleted 1 routine".
std::string batch_label(std::optional<std::string_view> given, const std::vector<LabelPiece>& pieces) {
  if (given) {
    std::string_view trimmed = trim(*given);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  if (pieces.empty()) return "Changes";
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const LabelPiece& p = pieces[i];
    if (i > 0) out += ", ";
    out += i == 0 ? p.verb : ascii_lower(p.verb);
    out += ' ';
    out += std::to_string(p.count);
    out += ' ';
    out += p.kind;
    if (p.count != 1) out += 's';
  }
  return out;
}

Result<OpOutcome> run_op(OpContext& ctx, const Op& op, std::vector<ChangeRow>& changes) {
  return std::visit(
      [&](const auto& o) -> Result<OpOutcome> {
        using T = std::decay_t<decltype(o)>;
        // Add kinds pass only their nested record; every other kind passes the whole operation.
        if constexpr (std::is_same_v<T, TaskAdd>) return task_add(ctx, o.task, changes);
        else if constexpr (std::is_same_v<T, TaskUpdate>) return task_update(ctx, o, changes);
        else if constexpr (std::is_same_v<T, TaskDelete>) return task_delete(ctx, o, changes);
        else if constexpr (std::is_same_v<T, TaskReorder>) return task_reorder(ctx, o, changes);
        else if constexpr (std::is_same_v<T, RoutineAdd>) return routine_add(ctx, o.routine, changes);
        else if constexpr (std::is_same_v<T, RoutineUpdate>) return routine_update(ctx, o, changes);
        else if constexpr (std::is_same_v<T, RoutineDelete>) return routine_delete(ctx, o, changes);
        else return note_write(ctx, o, changes);
      },
      op);
}

Result<OpOutcome> apply_op(OpContext& ctx, const nlohmann::json& value, std::vector<ChangeRow>& changes) {
  auto op = parse_op(value);
  // Read failures become invalid_op errors whose message is the reader's text.
  if (!op) return fail(ErrorCode::invalid_op, std::move(op.error()));
  return run_op(ctx, *op, changes);
}

Result<ApplyResult> apply_batch(Store& store, std::span<const Op> ops, std::string_view actor,
                                std::optional<std::string_view> label) {
  auto run = [&](std::size_t i, OpContext& ctx, std::vector<ChangeRow>& rows) {
    return run_op(ctx, ops[i], rows);
  };
  return apply_all(store, ops.size(), run, actor, label);
}

Result<ApplyResult> apply_batch(Store& store, std::span<const nlohmann::json> ops,
                                std::string_view actor, std::optional<std::string_view> label) {
  // Parsed inside the batch, one by one, so that an operation that does not read is refused in
  // its own result like any other failing operation.
  auto run = [&](std::size_t i, OpContext& ctx, std::vector<ChangeRow>& rows) {
    // parse_op runs inside the loop, so a value that does not read fails only its own result and
    // the batch goes on.
    return apply_op(ctx, ops[i], rows);
  };
  return apply_all(store, ops.size(), run, actor, label);
}

}  // namespace quillary
