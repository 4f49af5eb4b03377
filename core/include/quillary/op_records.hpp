#pragma once
// Operation records: one change inside a batch, as the front ends send it in JSON.
//
// Every operation is one JSON object tagged by its member "type":
//   {"type":"task.add","task":{"title":"Buy milk","scheduledDate":"2026-03-01"}}
//   {"type":"task.update","id":"abc123","patch":{"status":"done","startTime":null}}
//   {"type":"note.write","date":"2026-03-01","mode":"append","markdown":"- called Ann"}
// `parse_op` reads shapes only (JSON types and presence); what a value must be beyond its type
// (id pattern, title length, dates, times, cadences, masks, mode) is decided when the operation
// runs (ops.hpp).
//
// Reading rules: members of the operation object that its kind does not define are skipped;
// members of a payload or patch record that it does not define are refused. Members are read in
// ascending byte order of their names and the first fault is the one reported; a missing required
// member is reported only after every present member read cleanly. Null means "not given" for an
// optional member and "clear" for a patch member. Arrays are not accepted in place of objects.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "quillary/reader.hpp"  // Patch<T>: keep / clear / set

namespace quillary {

// The task that "task.add" is to create.
struct NewTask {
  std::optional<std::string> id;  // a client-chosen id; generated when not given
  std::string title;              // required
  std::optional<std::string> note;
  std::optional<std::string> scheduled_date;
  std::optional<std::string> start_time;
  std::optional<std::string> end_time;
  std::optional<std::string> source_ref;  // the caller's own reference (assistant de-duplication)

  friend bool operator==(const NewTask&, const NewTask&) = default;
};

// The change "task.update" makes to one task.
struct TaskPatch {
  Patch<std::string> title;
  Patch<std::string> note;
  Patch<std::string> scheduled_date;
  Patch<std::string> start_time;
  Patch<std::string> end_time;
  Patch<std::string> status;

  friend bool operator==(const TaskPatch&, const TaskPatch&) = default;
};

// The routine that "routine.add" is to create.
struct NewRoutine {
  std::optional<std::string> id;
  std::string title;    // required
  std::optional<std::string> note;
  std::string cadence;  // required
  std::optional<int64_t> weekday_mask;
  std::optional<int64_t> monthday_mask;
  std::optional<std::string> start_time;
  std::optional<std::string> end_time;

  friend bool operator==(const NewRoutine&, const NewRoutine&) = default;
};

// The change "routine.update" makes to one routine.
struct RoutinePatch {
  Patch<std::string> title;
  Patch<std::string> note;
  Patch<std::string> cadence;
  Patch<int64_t> weekday_mask;
  Patch<int64_t> monthday_mask;
  Patch<std::string> start_time;
  Patch<std::string> end_time;

  friend bool operator==(const RoutinePatch&, const RoutinePatch&) = default;
};

// The eight kinds of operation.
struct TaskAdd {
  NewTask task;
  friend bool operator==(const TaskAdd&, const TaskAdd&) = default;
};
struct TaskUpdate {
  std::string id;
  TaskPatch patch;
  friend bool operator==(const TaskUpdate&, const TaskUpdate&) = default;
};
struct TaskDelete {
  std::string id;
  friend bool operator==(const TaskDelete&, const TaskDelete&) = default;
};
struct TaskReorder {
  std::vector<std::string> ids;  // the tasks in their new order
  friend bool operator==(const TaskReorder&, const TaskReorder&) = default;
};
struct RoutineAdd {
  NewRoutine routine;
  friend bool operator==(const RoutineAdd&, const RoutineAdd&) = default;
};
struct RoutineUpdate {
  std::string id;
  RoutinePatch patch;
  friend bool operator==(const RoutineUpdate&, const RoutineUpdate&) = default;
};
struct RoutineDelete {
  std::string id;
  friend bool operator==(const RoutineDelete&, const RoutineDelete&) = default;
};
struct NoteWrite {
  std::string date;      // "YYYY-MM-DD"
  std::string mode;      // "append" or "replace"
  std::string markdown;  // the text to append, or the whole new text
  std::optional<int64_t> expected_rev;
  friend bool operator==(const NoteWrite&, const NoteWrite&) = default;
};

// One operation. The alternatives come in the order of OP_TYPE_NAMES.
using Op = std::variant<TaskAdd, TaskUpdate, TaskDelete, TaskReorder, RoutineAdd, RoutineUpdate,
                        RoutineDelete, NoteWrite>;

// The "type" names, in the order of the Op alternatives.
inline constexpr std::string_view OP_TYPE_NAMES[] = {
    "task.add",   "task.update",    "task.delete",    "task.reorder",
    "routine.add", "routine.update", "routine.delete", "note.write"};

// The "type" name of an operation.
std::string_view op_type_name(const Op& op);

// Reads one operation from its JSON value. Failure: one English message (the reader messages of
// the core's error record), e.g. "missing field `type`", "unknown field `colour`, expected one of
// `id`, `title`, ...", "invalid type: floating point `3.0`, expected i64". Reads nothing but its
// input; never throws.
std::expected<Op, std::string> parse_op(const nlohmann::json& value);

// The JSON form of an operation, as parse_op reads it back (keys in ascending byte order;
// members that are not given are left out, cleared patch members are null).
nlohmann::json op_to_json(const Op& op);

}  // namespace quillary
