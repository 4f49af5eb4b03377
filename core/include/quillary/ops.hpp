#pragma once
// Applying a batch of operations: the one write path for tasks, routines and notes.
//
// A batch is a list of operations (op_records.hpp), typed `Op` values or their JSON form, applied for one actor in ONE transaction
// ("BEGIN IMMEDIATE" ... "COMMIT"). Each operation runs inside its own savepoint: a failing one is
// rolled back and reported in its OpResult while the others stay. Every entity that changed gets
// one row in `changes` with its snapshots before and after; all rows of a batch share one batch id,
// one time stamp, the actor and one label. Writing a batch clears the redo stack of the actor's
// kind ("redo_stack:user", "redo_stack:agent" or "redo_stack:system" in `meta`).
//
//   std::vector<Op> ops = {TaskAdd{.task = {.title = "Buy milk"}}, TaskDelete{.id = "abc123"}};
//   Result<ApplyResult> r = apply_batch(store, ops, "user", std::nullopt);
//   // r->batch_id: the new batch (none when nothing changed); r->results: one per operation.
//
// An error of the call itself (refused actor, database busy, failed commit) comes back as the
// CoreError of the Result and leaves the database as it was; errors of single operations come
// back inside ApplyResult.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "quillary/error.hpp"
#include "quillary/op_records.hpp"
#include "quillary/records.hpp"
#include "quillary/rules.hpp"
#include "quillary/store.hpp"

namespace quillary {

// What every operation of a batch receives.
struct OpContext {
  Store& store;
  std::string now;    // the batch's time stamp "YYYY-MM-DD HH:MM:SS": every time it writes
  std::string today;  // "YYYY-MM-DD", the day the routine operations treat as today
  std::string actor;  // as passed to apply_batch

  // The largest task sort order in the table, as far as this transaction knows it, so that a
  // batch of many additions asks for it once instead of once per addition. Leave it empty when
  // building a context yourself: it is then read on first use. apply_batch saves it before each
  // operation and puts it back when the operation is rolled back. Anyone else who inserts tasks
  // inside the same transaction must reset it.
  std::optional<int64_t> last_task_sort_order{};
};

// One part of a generated batch label: "Added" / "task" / 2 -> "Added 2 tasks".
struct LabelPiece {
  std::string verb;  // "Added", "Updated", "Deleted", "Reordered" or "Wrote"
  std::string kind;  // "task", "routine" or "note"
  uint64_t count = 1;

  friend bool operator==(const LabelPiece&, const LabelPiece&) = default;
};

// What a successful operation returns.
struct OpOutcome {
  std::optional<std::string> id;    // the id written or found (a note's date); none for a reorder
  std::optional<LabelPiece> piece;  // present only when the operation changed something
  bool deduped = false;             // "task.add" found an assistant's existing task instead
};

// The outcome of one operation as the caller sees it.
struct OpResult {
  std::size_t index = 0;            // position in the batch, from 0
  bool ok = false;
  std::optional<std::string> id;    // only when ok (and the operation has one)
  bool deduped = false;             // only ever true when ok
  std::optional<CoreError> error;   // exactly when not ok
};

// The outcome of a batch.
struct ApplyResult {
  std::optional<std::string> batch_id;  // none when the batch wrote no change row
  std::vector<OpResult> results;        // one per operation, in input order
};

// Applies the batch. Steps: check the actor (a refused actor fails the call before anything else);
// read the clock once; "BEGIN IMMEDIATE"; per operation "SAVEPOINT op", apply_op, then "RELEASE
// op" or, on failure, "ROLLBACK TO op; RELEASE op"; when any change rows were produced: the label
// (the given one trimmed of white space, else one built from the pieces, else "Changes"), a new
// batch id, the rows inserted in production order, and the acting kind's redo stack deleted;
// "COMMIT". A batch that changed nothing has no id and touches no redo stack.
Result<ApplyResult> apply_batch(Store& store, std::span<const Op> ops, std::string_view actor,
                                std::optional<std::string_view> label);

// The same for operations in their JSON form. Each is parsed (parse_op) inside its own savepoint
// when its turn comes: one that does not read fails alone, as `invalid_op` with the reader's
// message, like any other failing operation; the batch then runs exactly as for the parsed `Op`s.
Result<ApplyResult> apply_batch(Store& store, std::span<const nlohmann::json> ops,
                                std::string_view actor, std::optional<std::string_view> label);

// Parses one operation and runs its kind, appending its change rows to `changes` in the order it
// made them. A parse failure is `invalid_op` with the reader's message. Runs inside the caller's
// transaction and savepoint; on failure the caller must roll the savepoint back, since the
// operation may have written part of its rows.
Result<OpOutcome> apply_op(OpContext& ctx, const nlohmann::json& op, std::vector<ChangeRow>& changes);
// The same for an operation already parsed.
Result<OpOutcome> run_op(OpContext& ctx, const Op& op, std::vector<ChangeRow>& changes);

// Adds a piece to a batch's list: same verb and kind (exactly) adds the count, else it is appended.
void merge_label_piece(std::vector<LabelPiece>& pieces, const LabelPiece& piece);

// The label of a batch: the given label trimmed of white space when that leaves something; else
// the pieces as "{Verb} {count} {kind}[s]" joined by ", " with every verb after the first in lower
// case ("Added 2 tasks, updated 1 task, wrote 1 note"); else "Changes".
std::string batch_label(std::optional<std::string_view> given, const std::vector<LabelPiece>& pieces);

}  // namespace quillary
