/*
 * Undo and redo of journaled batches are built on the store here. A batch's head row and its
 * change rows are read from `changes`, and each entity's current JSON form is compared with the
 * snapshot the batch expects. The opposite snapshot is then written back through the task, routine
 * and note record helpers. undo_batch and redo_batch do all their reads and writes inside one
 * with_write_tx call. The redo stacks live in `meta` as JSON arrays: undo pushes the batch id on
 * top, and redo takes the newest still-undone id and cuts the stack below it.
 */
#include "undo.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "quillary/json.hpp"
#include "quillary/meta.hpp"
#include "quillary/records.hpp"
#include "quillary/text.hpp"
#include "actors.hpp"

namespace quillary {

namespace {

constexpr std::string_view kDeleteMetaSql = "DELETE FROM meta WHERE key = ?1";
// Row id order is the order the batch wrote its rows; undo reads newest first, so a later change
// to one entity is reverted before an earlier one.
constexpr std::string_view kBatchRowsAscSql =
    "SELECT entity, entity_id, before_json, after_json FROM changes WHERE batch_id = ?1 ORDER BY id ASC";
constexpr std::string_view kBatchRowsDescSql =
    "SELECT entity, entity_id, before_json, after_json FROM changes WHERE batch_id = ?1 ORDER BY id DESC";
// The first row stands for the batch; undone_at is the same on all its rows, because
// kMarkUndoneSql and kMarkInEffectSql set it by batch_id.
constexpr std::string_view kBatchByIdSql =
    "SELECT batch_id, actor, label, undone_at FROM changes WHERE batch_id = ?1 ORDER BY id LIMIT 1";
// The newest row still in effect picks the batch; 'user' must match exactly, agents match any
// 'agent:' actor, and batches of other actors such as 'system' are never picked here.
constexpr std::string_view kNewestUserBatchSql =
    "SELECT batch_id, actor, label, undone_at FROM changes WHERE undone_at IS NULL AND actor = 'user' "
    "ORDER BY id DESC LIMIT 1";
constexpr std::string_view kNewestAgentBatchSql =
    "SELECT batch_id, actor, label, undone_at FROM changes WHERE undone_at IS NULL AND actor LIKE "
    "'agent:%' ORDER BY id DESC LIMIT 1";
constexpr std::string_view kMarkUndoneSql = "UPDATE changes SET undone_at = ?2 WHERE batch_id = ?1";
constexpr std::string_view kMarkInEffectSql = "UPDATE changes SET undone_at = NULL WHERE batch_id = ?1";
constexpr std::string_view kRedoProbeSql =
    "SELECT label, undone_at FROM changes WHERE batch_id = ?1 ORDER BY id LIMIT 1";
constexpr std::string_view kDeleteTaskSql = "DELETE FROM tasks WHERE id = ?1";
constexpr std::string_view kDeleteRoutineSql = "DELETE FROM routines WHERE id = ?1";
// Only open instances from ?2 on (dates as YYYY-MM-DD text, which compares in date order) that
// were created and last updated by the system are removed; soft-deleted ones stay.
constexpr std::string_view kDeleteUntouchedInstancesSql =
    "DELETE FROM tasks WHERE source = 'routine' AND source_ref = ?1 AND scheduled_date >= ?2 "
    "AND status = 'todo' AND deleted_at IS NULL AND created_by = 'system' AND updated_by = 'system'";

// The text a note snapshot records: the string under "contentMd", else "".
std::string_view note_text(const std::optional<nlohmann::json>& snap) {
  // No snapshot, a non-object or a non-string field all read as empty text, so a missing note
  // matches a snapshot whose text is empty.
  if (!snap || !snap->is_object()) return {};
  auto it = snap->find("contentMd");
  if (it == snap->end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

// JSON equality where an integer and a float never compare equal (the snapshots hold integers
// only; a float in a stored snapshot is a difference, not a match).
bool same_json(const nlohmann::json& a, const nlohmann::json& b) {
  using T = nlohmann::json::value_t;
  // An integer may be held as signed or unsigned, so signs are compared first, then negatives as
  // int64 and the rest as uint64. Example: unsigned 5 against signed 5 are both non-negative and
  // equal as uint64.
  const bool a_int = a.is_number_integer();
  const bool b_int = b.is_number_integer();
  // Handling integers before the type check makes an integer against a float a mismatch, where
  // nlohmann's operator== would call 1 and 1.0 equal.
  if (a_int || b_int) {
    if (!(a_int && b_int)) return false;
    const bool a_neg = a.is_number_unsigned() ? false : a.get<int64_t>() < 0;
    const bool b_neg = b.is_number_unsigned() ? false : b.get<int64_t>() < 0;
    if (a_neg != b_neg) return false;
    if (a_neg) return a.get<int64_t>() == b.get<int64_t>();
    return a.get<uint64_t>() == b.get<uint64_t>();
  }
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case T::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same_json(a[i], b[i])) return false;
      }
      return true;
    }
    case T::object: {
      if (a.size() != b.size()) return false;
      // nlohmann::json keeps object keys sorted, so two objects of equal size with the same keys
      // line up pair by pair.
      for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
        if (ia.key() != ib.key() || !same_json(*ia, *ib)) return false;
      }
      return true;
    }
    default:
      return a == b;
  }
}

// The value is taken by copy, leaving the caller's snapshot intact; the stamps are dropped because
// a restore rewrites them with the call's time and actor.
nlohmann::json without_stamps(nlohmann::json v) {
  if (v.is_object()) {
    v.erase("updatedAt");
    v.erase("updatedBy");
  }
  return v;
}

CoreError corrupt_snapshot(std::string_view what) {
  return CoreError(codes::db, "corrupt change snapshot: " + std::string(what));
}

CoreError changed_since(std::string_view ids) {
  return CoreError(codes::undo_conflict, "changed since: " + std::string(ids));
}

// The row that names a batch: its id, actor, label and undo time.
struct BatchHead {
  std::string batch_id;
  std::string actor;
  std::string label;
  std::optional<std::string> undone_at;
};

// Reads at most one row: no row is an empty optional, not an error, and any failing column read
// aborts before the head is filled.
Result<std::optional<BatchHead>> read_batch_head(Statement& st) {
  auto row = st.step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<BatchHead>();
  BatchHead h;
  auto id = st.column_text(0);
  if (!id) return fail(id.error());
  auto actor = st.column_text(1);
  if (!actor) return fail(actor.error());
  auto label = st.column_text(2);
  if (!label) return fail(label.error());
  auto undone = st.column_opt_text(3);
  if (!undone) return fail(undone.error());
  h.batch_id = std::move(*id);
  h.actor = std::move(*actor);
  h.label = std::move(*label);
  h.undone_at = std::move(*undone);
  return std::optional<BatchHead>(std::move(h));
}

Result<void> run_with_id(Store& store, std::string_view sql, std::string_view id) {
  auto st = store.prepare(sql);
  if (!st) return fail(st.error());
  QY_TRY(st->bind_text(1, id));
  QY_TRY(st->run());
  return {};
}

// No snapshot deletes the task row outright, not as a soft delete.
Result<void> restore_task(UndoContext& ctx, std::string_view id,
                          const std::optional<nlohmann::json>& snapshot) {
  if (!snapshot) return run_with_id(ctx.store, kDeleteTaskSql, id);
  auto task = task_from_json(*snapshot);
  if (!task) return fail(task.error());
  // The row to write is the one the conflict check looked at; a snapshot naming another id would
  // overwrite a task the check never saw.
  if (task->id != id) {
    return fail(corrupt_snapshot("id " + quote_text(task->id) + " does not match the change row's " +
                                 quote_text(id)));
  }
  // The stamps come from this call, not from the snapshot; snapshot_matches ignores these two
  // fields so a later redo still matches.
  task->updated_at = ctx.now;
  task->updated_by = ctx.actor;
  // update_task is given the existing row as well as the new one; with no row the snapshot is
  // inserted.
  auto existing = load_task(ctx.store, id);
  if (!existing) return fail(existing.error());
  if (*existing) return update_task(ctx.store, **existing, *task);
  return insert_task(ctx.store, *task);
}

Result<void> restore_routine(UndoContext& ctx, std::string_view id,
                             const std::optional<nlohmann::json>& snapshot) {
  if (!snapshot) {
    QY_TRY(run_with_id(ctx.store, kDeleteRoutineSql, id));
    // The routine's untouched future instances go with it; only the error of execute_pair matters
    // here.
    auto removed = execute_pair(ctx.store, kDeleteUntouchedInstancesSql, id, ctx.today);
    if (!removed) return fail(removed.error());
    return {};
  }
  auto routine = routine_from_json(*snapshot);
  if (!routine) return fail(routine.error());
  if (routine->id != id) {
    return fail(corrupt_snapshot("id " + quote_text(routine->id) +
                                 " does not match the change row's " + quote_text(id)));
  }
  // Unlike tasks, a routine keeps the stamps recorded in its snapshot.
  return upsert_routine(ctx.store, *routine);
}

Result<void> restore_note(UndoContext& ctx, std::string_view date,
                          const std::optional<nlohmann::json>& snapshot) {
  const std::string_view text = note_text(snapshot);
  auto current = load_note(ctx.store, date);
  if (!current) return fail(current.error());
  Note note;
  note.date = std::string(date);
  note.content_md = std::string(text);
  note.updated_at = ctx.now;
  note.updated_by = ctx.actor;
  if (*current) {
    // Equal text writes nothing, so the revision does not move when the batch left the text as it
    // is.
    if ((*current)->content_md == text) return {};
    auto rev = next_note_rev(date, (*current)->rev);
    if (!rev) return fail(rev.error());
    note.rev = *rev;
  } else {
    // A missing note with empty text is not created; otherwise the first revision is 1.
    if (text.empty()) return {};
    note.rev = 1;
  }
  return upsert_note(ctx.store, note);
}

}  // namespace

// ---- Kinds and stacks ----------------------------------------------------------------------------

Result<std::string> parse_actor_kind(std::optional<std::string_view> actor_kind) {
  if (!actor_kind) return std::string(ACTOR_KIND_USER);
  if (*actor_kind == ACTOR_KIND_USER || *actor_kind == ACTOR_KIND_AGENT) {
    return std::string(*actor_kind);
  }
  return fail(codes::invalid_args,
              "actorKind must be \"user\" or \"agent\", got " + quote_text(*actor_kind));
}

std::string redo_stack_key(std::string_view kind) {
  return std::string(META_REDO_STACK_PREFIX) + std::string(kind);
}

// Only the meta read can fail; text that does not parse or is not an array reads as the empty
// stack.
Result<std::vector<std::string>> read_redo_stack(Store& store, std::string_view kind) {
  auto value = meta_get(store, redo_stack_key(kind));
  if (!value) return fail(value.error());
  std::vector<std::string> ids;
  if (!*value) return ids;
  auto parsed = parse_json(**value);
  if (!parsed || !parsed->is_array()) return ids;
  ids.reserve(parsed->size());
  for (auto& el : *parsed) {
    // One non-string element discards the whole stack, not just that element.
    if (!el.is_string()) return std::vector<std::string>();
    ids.push_back(std::move(el.get_ref<std::string&>()));
  }
  return ids;
}

Result<void> write_redo_stack(Store& store, std::string_view kind, const std::vector<std::string>& ids) {
  const std::string key = redo_stack_key(kind);
  // An empty stack deletes its key instead of storing an empty array.
  if (ids.empty()) return run_with_id(store, kDeleteMetaSql, key);
  nlohmann::json arr = nlohmann::json::array();
  for (const auto& id : ids) arr.push_back(id);
  return meta_set(store, key, dump_json(arr));
}

void remove_batch_id(std::vector<std::string>& ids, std::string_view id) {
  std::erase_if(ids, [&](const std::string& x) { return x == id; });
}

// ---- Journal rows --------------------------------------------------------------------------------

Result<std::vector<JournalRow>> load_batch_changes(Store& store, std::string_view batch_id,
                                                   bool newest_first) {
  auto st = store.prepare(newest_first ? kBatchRowsDescSql : kBatchRowsAscSql);
  if (!st) return fail(st.error());
  QY_TRY(st->bind_text(1, batch_id));
  std::vector<JournalRow> rows;
  while (true) {
    auto more = st->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    JournalRow r;
    auto entity = st->column_text(0);
    if (!entity) return fail(entity.error());
    auto entity_id = st->column_text(1);
    if (!entity_id) return fail(entity_id.error());
    auto before = st->column_opt_text(2);
    if (!before) return fail(before.error());
    auto after = st->column_opt_text(3);
    if (!after) return fail(after.error());
    r.entity = std::move(*entity);
    r.entity_id = std::move(*entity_id);
    // A NULL column stays an empty optional, which restore_snapshot treats as no row.
    if (*before) {
      auto v = parse_stored_json(**before);
      if (!v) return fail(v.error());
      r.before = std::move(*v);
    }
    if (*after) {
      auto v = parse_stored_json(**after);
      if (!v) return fail(v.error());
      r.after = std::move(*v);
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

// ---- Conflict check and restore ------------------------------------------------------------------

bool snapshot_matches(std::string_view entity, const std::optional<nlohmann::json>& current,
                      const std::optional<nlohmann::json>& expected) {
  // Notes compare only their text, so revision and stamps never cause a conflict.
  if (entity == "note") return note_text(current) == note_text(expected);
  if (!current && !expected) return true;
  if (!current || !expected) return false;
  return same_json(without_stamps(*current), without_stamps(*expected));
}

Result<std::optional<nlohmann::json>> current_snapshot(Store& store, std::string_view entity,
                                                       std::string_view entity_id) {
  using Out = std::optional<nlohmann::json>;
  if (entity == "task") {
    auto t = load_task(store, entity_id);
    if (!t) return fail(t.error());
    return *t ? Out(task_to_json(**t)) : Out();
  }
  if (entity == "routine") {
    auto r = load_routine(store, entity_id);
    if (!r) return fail(r.error());
    return *r ? Out(routine_to_json(**r)) : Out();
  }
  if (entity == "note") {
    auto n = load_note(store, entity_id);
    if (!n) return fail(n.error());
    return *n ? Out(note_to_json(**n)) : Out();
  }
  // An unknown entity reads as no state; restore_snapshot then fails that row with a db error.
  return Out();
}

Result<void> restore_snapshot(UndoContext& ctx, std::string_view entity, std::string_view entity_id,
                              const std::optional<nlohmann::json>& snapshot) {
  if (entity == "task") return restore_task(ctx, entity_id, snapshot);
  if (entity == "routine") return restore_routine(ctx, entity_id, snapshot);
  if (entity == "note") return restore_note(ctx, entity_id, snapshot);
  return fail(codes::db, "unknown entity " + quote_text(entity) + " in journal");
}

Result<void> revert_changes(UndoContext& ctx, const std::vector<JournalRow>& rows,
                            RevertDirection direction) {
  // Conflicting rows are collected, each entity id once, and skipped while later rows are still
  // written, so one call names every conflicting id. Example: rows A (changed), B, A (changed)
  // give "changed since: A".
  std::vector<std::string_view> conflicts;
  for (const JournalRow& row : rows) {
    // Undo expects the state the batch left (after) and writes back the state it found (before);
    // redo does the reverse.
    const auto& expected = direction == RevertDirection::undo ? row.after : row.before;
    const auto& target = direction == RevertDirection::undo ? row.before : row.after;
    auto current = current_snapshot(ctx.store, row.entity, row.entity_id);
    if (!current) return fail(current.error());
    if (!snapshot_matches(row.entity, *current, expected)) {
      if (std::find(conflicts.begin(), conflicts.end(), row.entity_id) == conflicts.end()) {
        conflicts.push_back(row.entity_id);
      }
      continue;
    }
    if (auto r = restore_snapshot(ctx, row.entity, row.entity_id, target); !r) {
      // A constraint failure while writing becomes undo_conflict for that id alone and returns at
      // once, without the ids collected so far.
      if (r.error().code == codes::constraint) return fail(changed_since(row.entity_id));
      return r;
    }
  }
  if (!conflicts.empty()) {
    std::string ids;
    for (std::size_t i = 0; i < conflicts.size(); ++i) {
      if (i > 0) ids += ", ";
      ids += conflicts[i];
    }
    return fail(changed_since(ids));
  }
  return {};
}

// ---- Undo and redo -------------------------------------------------------------------------------

Result<UndoResult> undo_batch(Store& store, std::optional<std::string_view> batch_id,
                              std::optional<std::string_view> actor_kind, std::string_view actor) {
  // The checks and the clock reading come before the transaction, so every write of this call
  // shares one time stamp and one date.
  QY_TRY(check_actor(actor));
  auto kind = parse_actor_kind(actor_kind);
  if (!kind) return fail(kind.error());
  const ClockReading clock = store.read_clock();

  return with_write_tx(store, [&]() -> Result<UndoResult> {
    std::optional<BatchHead> head;
    if (batch_id) {
      auto st = store.prepare(kBatchByIdSql);
      if (!st) return fail(st.error());
      QY_TRY(st->bind_text(1, *batch_id));
      auto h = read_batch_head(*st);
      if (!h) return fail(h.error());
      // A named batch with no rows is not_found, while an empty search by kind returns an empty
      // result.
      if (!*h) return fail(codes::not_found, "batch " + quote_text(*batch_id) + " not found");
      head = std::move(*h);
    } else {
      auto st = store.prepare(*kind == ACTOR_KIND_AGENT ? kNewestAgentBatchSql : kNewestUserBatchSql);
      if (!st) return fail(st.error());
      auto h = read_batch_head(*st);
      if (!h) return fail(h.error());
      if (!*h) return UndoResult{};
      head = std::move(*h);
    }
    // Only a named batch can reach this, since the kind search selects rows with undone_at IS
    // NULL.
    if (head->undone_at) {
      return fail(codes::already_undone, "batch " + quote_text(head->batch_id) + " is already undone");
    }

    auto rows = load_batch_changes(store, head->batch_id, /*newest_first=*/true);
    if (!rows) return fail(rows.error());
    UndoContext ctx{store, clock.now, clock.today, std::string(actor)};
    QY_TRY(revert_changes(ctx, *rows, RevertDirection::undo));

    // The batch is marked only after every row was restored without conflict.
    auto mark = store.prepare(kMarkUndoneSql);
    if (!mark) return fail(mark.error());
    QY_TRY(mark->bind_text(1, head->batch_id));
    QY_TRY(mark->bind_text(2, clock.now));
    QY_TRY(mark->run());

    // The stack used is the one actor_kind_of derives from the batch's own actor, which can differ
    // from actor_kind when the batch is named by id. The id is removed first so it appears once,
    // on top.
    const std::string_view stack_kind = actor_kind_of(head->actor);
    auto stack = read_redo_stack(store, stack_kind);
    if (!stack) return fail(stack.error());
    remove_batch_id(*stack, head->batch_id);
    stack->push_back(head->batch_id);
    QY_TRY(write_redo_stack(store, stack_kind, *stack));

    return UndoResult{std::move(head->batch_id), std::move(head->label)};
  });
}

Result<UndoResult> redo_batch(Store& store, std::optional<std::string_view> actor_kind,
                              std::string_view actor) {
  QY_TRY(check_actor(actor));
  auto kind = parse_actor_kind(actor_kind);
  if (!kind) return fail(kind.error());
  const ClockReading clock = store.read_clock();

  return with_write_tx(store, [&]() -> Result<UndoResult> {
    auto stack = read_redo_stack(store, *kind);
    if (!stack) return fail(stack.error());

    // The walk goes from the top down. Ids whose rows are gone or whose batch is in effect again
    // are skipped, and since the stack is cut at the redone id, skipped ids above it are dropped.
    // Example: [a, b, c] with c back in effect redoes b and stores [a].
    for (std::size_t i = stack->size(); i-- > 0;) {
      // A copy is taken because resize removes this element before the id goes into the result.
      const std::string id = (*stack)[i];
      std::optional<std::string> label;
      {
        auto st = store.prepare(kRedoProbeSql);
        if (!st) return fail(st.error());
        QY_TRY(st->bind_text(1, id));
        auto row = st->step();
        if (!row) return fail(row.error());
        if (!*row) continue;  // rows gone (housekeeping): drop the id
        auto undone = st->column_opt_text(1);
        if (!undone) return fail(undone.error());
        if (!*undone) continue;  // in effect again: drop the id
        auto l = st->column_text(0);
        if (!l) return fail(l.error());
        label = std::move(*l);
      }

      auto rows = load_batch_changes(store, id, /*newest_first=*/false);
      if (!rows) return fail(rows.error());
      UndoContext ctx{store, clock.now, clock.today, std::string(actor)};
      QY_TRY(revert_changes(ctx, *rows, RevertDirection::redo));
      // Clearing undone_at puts the batch back in effect.
      QY_TRY(run_with_id(store, kMarkInEffectSql, id));
      stack->resize(i);
      QY_TRY(write_redo_stack(store, *kind, *stack));
      return UndoResult{id, std::move(label)};
    }

    // Every id was stale, so the stack is cleared and its key deleted.
    QY_TRY(write_redo_stack(store, *kind, {}));
    return UndoResult{};
  });
}

}  // namespace quillary
