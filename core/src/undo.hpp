#pragma once
// Undo and redo of whole batches, and the snapshot restore they write through.
//
// Every batch that `apply_batch` commits leaves one row per changed entity in `changes`, with the
// entity's snapshot before and after. Undo writes the before snapshots back, newest row first;
// redo writes the after snapshots back, oldest row first. Before writing a row, both check that
// the entity is still exactly as the batch left it (undo) or found it (redo); any difference is
// `undo_conflict` "changed since: {ids}" and the file stays as it was. Each call is one
// "BEGIN IMMEDIATE" transaction and writes no change rows of its own: the batch's rows get
// `undone_at` set (undo) or cleared (redo).
//
// Redo stacks: one per kind of actor ("user", "agent", "system") in `meta` under
// "redo_stack:{kind}", a compact JSON array of batch ids, most recently undone last. An undone
// batch goes onto the stack of its own actor's kind; `apply_batch` deletes the acting kind's stack
// whenever it writes change rows. A stored value that is not an array of strings reads as empty.
//
//   auto r = undo_batch(store, std::nullopt, std::nullopt, "user");   // newest user batch
//   auto r = undo_batch(store, "Ab3_xY9-kLmN", std::nullopt, "user"); // one batch by its id
//   auto r = redo_batch(store, "agent", "user");                     // last undone agent batch
//   if (r && r->batch_id) show(*r->label);
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "quillary/error.hpp"
#include "quillary/store.hpp"

namespace quillary {

// What an undo or redo call did: the batch's id and label, both absent when there was nothing to
// undo or redo.
struct UndoResult {
  std::optional<std::string> batch_id;
  std::optional<std::string> label;

  friend bool operator==(const UndoResult&, const UndoResult&) = default;
};

// Reverts one batch: the one named by `batch_id` (any actor, "system" included), or else the
// newest batch still in effect of the kind `actor_kind` ("user" when absent, or "agent").
// `actor` is who asks; restored tasks and notes are stamped with it. Order of checks: the actor
// (`invalid_actor`), the kind (`invalid_args` "actorKind must be \"user\" or \"agent\", got {}"),
// then inside the transaction: `not_found` "batch {} not found", `already_undone`
// "batch {} is already undone", `undo_conflict` "changed since: {ids}". Nothing to undo of the
// kind is a result without id and label.
Result<UndoResult> undo_batch(Store& store, std::optional<std::string_view> batch_id,
                              std::optional<std::string_view> actor_kind, std::string_view actor);

// Re-applies the batch most recently undone for the kind `actor_kind` ("user" when absent, or
// "agent"). Ids on the stack whose rows are gone or whose batch is in effect again are dropped on
// the way; the stack keeps only the ids below the redone one. Nothing to redo: a result without
// id and label, and the stack's key is deleted.
Result<UndoResult> redo_batch(Store& store, std::optional<std::string_view> actor_kind,
                              std::string_view actor);

// ---- The pieces of undo and redo ---------------------------------------------------------------

// Absent: "user"; exactly "user" or "agent": that kind; else `invalid_args`.
Result<std::string> parse_actor_kind(std::optional<std::string_view> actor_kind);

// The meta key of a kind's redo stack: "redo_stack:{kind}".
std::string redo_stack_key(std::string_view kind);
// The stack of a kind, oldest first. A missing key, or a value that is not a JSON array of
// strings, is the empty stack (no error). Fails only when the database read fails.
Result<std::vector<std::string>> read_redo_stack(Store& store, std::string_view kind);
// Stores the stack of a kind: the compact JSON array, or deletes the key when the list is empty.
Result<void> write_redo_stack(Store& store, std::string_view kind, const std::vector<std::string>& ids);
// Removes every element equal to `id` (byte for byte); the others keep their order.
void remove_batch_id(std::vector<std::string>& ids, std::string_view id);

// One change row of a batch as undo and redo read it back.
struct JournalRow {
  std::string entity;                     // "task", "routine" or "note"
  std::string entity_id;                  // task or routine id, or the note's date
  std::optional<nlohmann::json> before;   // none when `before_json` is NULL
  std::optional<nlohmann::json> after;    // none when `after_json` is NULL
};

// The rows of one batch, newest first (undo) or oldest first (redo); empty when the id has no
// rows. A snapshot text that is not JSON fails with code "db".
Result<std::vector<JournalRow>> load_batch_changes(Store& store, std::string_view batch_id,
                                                   bool newest_first);

// What one undo or redo call writes with: its time stamp ("YYYY-MM-DD HH:MM:SS"), its date
// ("YYYY-MM-DD", the same clock reading) and the acting actor.
struct UndoContext {
  Store& store;
  std::string now;
  std::string today;
  std::string actor;
};

enum class RevertDirection { undo, redo };

// Whether the current state of an entity equals a snapshot, as the conflict check sees it:
// for "note" only the text under `contentMd` counts (absent, another type or no snapshot reads as
// ""); for the others both none is equal, one none is different, and otherwise the values are
// compared with `updatedAt` and `updatedBy` left out (numbers: integers equal integers of the same
// value, floats equal floats).
bool snapshot_matches(std::string_view entity, const std::optional<nlohmann::json>& current,
                      const std::optional<nlohmann::json>& expected);

// The current state of an entity in its JSON form; none when there is no row (a soft-deleted task
// has a row) or the entity name is not one of the three.
Result<std::optional<nlohmann::json>> current_snapshot(Store& store, std::string_view entity,
                                                       std::string_view entity_id);

// Checks and writes the rows in the order given (see the top of this file). The caller's
// transaction must be rolled back when this fails: rows already written are not undone here.
Result<void> revert_changes(UndoContext& ctx, const std::vector<JournalRow>& rows,
                            RevertDirection direction);

// Writes one snapshot back (inside the caller's transaction):
//  - "task": none deletes the row outright; a snapshot is written whole (soft-deleted row or
//    not, inserted when missing) with `updatedAt`/`updatedBy` taken from the call.
//  - "routine": none deletes the routine and, outright, its open instances from the call's date on
//    that only the program itself created and changed; a snapshot is written exactly as recorded.
//  - "note": gets the snapshot's `contentMd` text ("" for none) under the next revision, stamped
//    with the call; nothing is written when the text is already that (or there is no row and the
//    text is empty). Notes are never deleted.
// Failures: `db` "unknown entity {} in journal"; `db` "corrupt change snapshot: {}" for a task or
// routine snapshot that is not the record or names another id than the row; `constraint` or `db`
// from SQLite.
Result<void> restore_snapshot(UndoContext& ctx, std::string_view entity, std::string_view entity_id,
                              const std::optional<nlohmann::json>& snapshot);

}  // namespace quillary
