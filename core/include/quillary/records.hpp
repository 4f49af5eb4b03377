#pragma once
// The planner's three records, Task, Routine and Note: their rows, the statements that read and
// write whole records, their JSON forms, and the readers of change-log snapshots.
//
// JSON forms: every record becomes one object with its camelCase field names as keys, every key
// always present (none is written as null), the 64-bit integers as JSON integers.
// `task_to_json` and its twins build sorted value trees (nlohmann::json keeps keys in ascending
// byte order): the form of method results and of change-log snapshots. The `*_to_ordered_json`
// writers keep the declared field order: the form of the JSON export document.
//
// Change-log snapshots are the compact text of the sorted form. `task_from_json` and
// `routine_from_json` read them back; any value that does not fit fails with code "db" and
// "corrupt change snapshot: {}" around the record reader's message.
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "quillary/error.hpp"
#include "quillary/store.hpp"

namespace quillary {

// One task. 16 fields in declared order; each maps to the column of table `tasks` with the same
// snake_case name and to the JSON key in camelCase (scheduled_date -> "scheduledDate").
struct Task {
  std::string id;
  std::string title;                          // trimmed, not blank
  std::string note;                           // may be empty
  std::string status = "todo";                // "todo" or "done"
  std::optional<std::string> scheduled_date;  // "YYYY-MM-DD"; none = unscheduled
  std::optional<std::string> start_time;      // "HH:MM"; set = timed task
  std::optional<std::string> end_time;        // "HH:MM"; only with a start time
  std::string source = "manual";              // "manual", "routine" or "agent"
  std::optional<std::string> source_ref;      // routine id, or the assistant's own reference
  int64_t sort_order = 0;                     // ascending within a list
  std::string created_at;                     // "YYYY-MM-DD HH:MM:SS"
  std::string updated_at;
  std::optional<std::string> completed_at;  // set while status is "done"
  std::optional<std::string> deleted_at;    // set once soft-deleted (the row stays)
  std::optional<std::string> created_by;    // actor
  std::optional<std::string> updated_by;    // actor

  friend bool operator==(const Task&, const Task&) = default;
};

// A task as the cells of its row hold it, for a reader that writes tasks without making them
// first: the fields of Task under the same names, each text pointing into the row (valid until
// its statement steps on or is reset).
struct TaskRowView {
  std::string_view id;
  std::string_view title;
  std::string_view note;
  std::string_view status;
  std::optional<std::string_view> scheduled_date;
  std::optional<std::string_view> start_time;
  std::optional<std::string_view> end_time;
  std::string_view source;
  std::optional<std::string_view> source_ref;
  int64_t sort_order = 0;
  std::string_view created_at;
  std::string_view updated_at;
  std::optional<std::string_view> completed_at;
  std::optional<std::string_view> deleted_at;
  std::optional<std::string_view> created_by;
  std::optional<std::string_view> updated_by;
};

// One routine. 10 fields in declared order, columns of table `routines`.
struct Routine {
  std::string id;
  std::string title;
  std::string note;
  std::string cadence = "daily";  // "daily", "weekday", "weekly" or "monthly"
  int64_t weekday_mask = 0;       // bit 0 Monday .. bit 6 Sunday
  int64_t monthday_mask = 0;      // bit n-1 for day n
  std::optional<std::string> start_time;
  std::optional<std::string> end_time;
  int64_t sort_order = 0;
  std::string created_at;

  friend bool operator==(const Routine&, const Routine&) = default;
};

// A routine's weekday or month-day mask as its days are read: 0 counts as 1 (Monday; the 1st).
constexpr int64_t day_mask_in_effect(int64_t mask) { return mask == 0 ? 1 : mask; }

// The note of one day. 5 fields in declared order, columns of table `notes`. A day without a
// stored note is shown as the empty note: content "", rev 0, no time stamp, no actor.
struct Note {
  std::string date;
  std::string content_md;
  int64_t rev = 0;
  std::optional<std::string> updated_at;
  std::optional<std::string> updated_by;

  friend bool operator==(const Note&, const Note&) = default;
};

// ---- Field lists -------------------------------------------------------------------------------
// The two names of one field: its camelCase JSON key and the snake_case column of the record's
// table ("scheduledDate" and "scheduled_date").
struct FieldName {
  std::string_view key;
  std::string_view column;
};

// One field list per record, in declared order. Every reader and writer of a whole record walks
// it (row reading, statement binding, the column lists and statement texts, the JSON forms, the
// snapshot readers, the export), so each field is named once, here. `for_each_field` calls
// f(FieldName, member) once per field; the member is a std::string, std::optional<std::string> or
// std::int64_t (std::string_view in place of std::string for TaskRowView), const when the record
// is. The first field is the record's key.
template <class R, class F>
  requires std::same_as<std::remove_const_t<R>, Task> || std::same_as<std::remove_const_t<R>, TaskRowView>
constexpr void for_each_field(R& t, F&& f) {
  f(FieldName{"id", "id"}, t.id);
  f(FieldName{"title", "title"}, t.title);
  f(FieldName{"note", "note"}, t.note);
  f(FieldName{"status", "status"}, t.status);
  f(FieldName{"scheduledDate", "scheduled_date"}, t.scheduled_date);
  f(FieldName{"startTime", "start_time"}, t.start_time);
  f(FieldName{"endTime", "end_time"}, t.end_time);
  f(FieldName{"source", "source"}, t.source);
  f(FieldName{"sourceRef", "source_ref"}, t.source_ref);
  f(FieldName{"sortOrder", "sort_order"}, t.sort_order);
  f(FieldName{"createdAt", "created_at"}, t.created_at);
  f(FieldName{"updatedAt", "updated_at"}, t.updated_at);
  f(FieldName{"completedAt", "completed_at"}, t.completed_at);
  f(FieldName{"deletedAt", "deleted_at"}, t.deleted_at);
  f(FieldName{"createdBy", "created_by"}, t.created_by);
  f(FieldName{"updatedBy", "updated_by"}, t.updated_by);
}

template <class R, class F>
  requires std::same_as<std::remove_const_t<R>, Routine>
constexpr void for_each_field(R& r, F&& f) {
  f(FieldName{"id", "id"}, r.id);
  f(FieldName{"title", "title"}, r.title);
  f(FieldName{"note", "note"}, r.note);
  f(FieldName{"cadence", "cadence"}, r.cadence);
  f(FieldName{"weekdayMask", "weekday_mask"}, r.weekday_mask);
  f(FieldName{"monthdayMask", "monthday_mask"}, r.monthday_mask);
  f(FieldName{"startTime", "start_time"}, r.start_time);
  f(FieldName{"endTime", "end_time"}, r.end_time);
  f(FieldName{"sortOrder", "sort_order"}, r.sort_order);
  f(FieldName{"createdAt", "created_at"}, r.created_at);
}

template <class R, class F>
  requires std::same_as<std::remove_const_t<R>, Note>
constexpr void for_each_field(R& n, F&& f) {
  f(FieldName{"date", "date"}, n.date);
  f(FieldName{"contentMd", "content_md"}, n.content_md);
  f(FieldName{"rev", "rev"}, n.rev);
  f(FieldName{"updatedAt", "updated_at"}, n.updated_at);
  f(FieldName{"updatedBy", "updated_by"}, n.updated_by);
}

// The table that holds each record.
inline constexpr std::string_view TASKS_TABLE = "tasks";
inline constexpr std::string_view ROUTINES_TABLE = "routines";
inline constexpr std::string_view NOTES_TABLE = "notes";

// The column lists that whole-record statements use, in declared order ("id, title, note, ...");
// row mapping is by position.
const std::string& task_columns();
const std::string& routine_columns();
const std::string& note_columns();

// ---- Row mapping -------------------------------------------------------------------------------
// Map the current row of a statement whose columns come in the order of the column list. Strict: a
// NULL in a required field or a value of the wrong storage class fails with code "db".
Result<Task> task_from_row(const Statement& row);
Result<Routine> routine_from_row(const Statement& row);
Result<Note> note_from_row(const Statement& row);
// The cells of a task row, checked as task_from_row checks them (and failing as it fails).
Result<TaskRowView> task_row_view(const Statement& row);
// Steps the statement to its end, mapping every row; no partial list on failure.
Result<std::vector<Task>> collect_tasks(Statement& stmt);
Result<std::vector<Routine>> collect_routines(Statement& stmt);

// ---- Reads -------------------------------------------------------------------------------------
// One record by key; none when no row has it (a soft-deleted task is found). The key is bound as
// given, not validated.
Result<std::optional<Task>> load_task(Store& store, std::string_view id);
Result<std::optional<Routine>> load_routine(Store& store, std::string_view id);
Result<std::optional<Note>> load_note(Store& store, std::string_view date);

// "SELECT <task columns> FROM tasks <clause>", with `params` (0 to 3 texts) bound as ?1, ?2, ?3;
// the tasks in row order. `clause` is fixed SQL written by the calling code (a WHERE condition and
// an ORDER BY), never text from outside. The number of params must equal the number of parameters
// the clause holds, else code "db".
Result<std::vector<Task>> select_tasks_where(Store& store, std::string_view clause,
                                             const std::vector<std::string>& params = {});
// The same statement prepared and bound, not yet stepped: for a reader that takes the rows as
// they come (collect_tasks(*stmt) is select_tasks_where).
Result<Statement> prepare_tasks_where(Store& store, std::string_view clause,
                                      const std::vector<std::string>& params = {});

// ---- Writes (run inside the caller's transaction) ----------------------------------------------
// Inserts a new row; an id already in use (live or soft-deleted) fails with code "constraint".
Result<void> insert_task(Store& store, const Task& task);
// Rewrites every column of the row with the task's id; an id without a row changes nothing.
Result<void> update_task(Store& store, const Task& task);
// The same change for a row known to hold `stored` (read in the same transaction): sets only the
// columns in which `task` differs, so the indexes over the others are left alone (a status change
// leaves the date and order indexes and the search index untouched); nothing when none differs.
Result<void> update_task(Store& store, const Task& stored, const Task& task);
// Inserts the routine or overwrites every other column of the existing one (created_at included).
Result<void> upsert_routine(Store& store, const Routine& routine);
// Inserts the note or overwrites its content, rev, updated_at and updated_by. The caller sets rev.
Result<void> upsert_note(Store& store, const Note& note);
// The revision a changed note gets after stored revision `rev`: rev + 1. Only a damaged file holds
// the largest revision there is; then code "db", "note revision of {date} is out of range".
Result<int64_t> next_note_rev(std::string_view date, int64_t rev);
// Runs one statement with exactly two parameters (?1 = first, ?2 = second; none binds NULL) and
// returns the number of rows it changed. `sql` is fixed SQL written by the calling code.
Result<int64_t> execute_pair(Store& store, std::string_view sql,
                             std::optional<std::string_view> first,
                             std::optional<std::string_view> second);

// ---- JSON forms --------------------------------------------------------------------------------
// Sorted value trees (method results, change-log snapshots). Cannot fail.
nlohmann::json task_to_json(const Task& task);
nlohmann::json routine_to_json(const Routine& routine);
nlohmann::json note_to_json(const Note& note);
// Declared-order objects (the JSON export document written member by member). Cannot fail.
nlohmann::ordered_json task_to_ordered_json(const Task& task);
nlohmann::ordered_json routine_to_ordered_json(const Routine& routine);
nlohmann::ordered_json note_to_ordered_json(const Note& note);

// The compact snapshot text of a record as the change log stores it: no blanks, keys in ascending
// byte order (a task's text begins with "{\"completedAt\":"). Invalid UTF-8 in a stored text is
// written as U+FFFD; never throws.
std::string task_snapshot(const Task& task);
std::string routine_snapshot(const Routine& routine);
std::string note_snapshot(const Note& note);

// Read a snapshot value back. An object is read member by member in ascending key order; unknown
// members are ignored; optional members read as none when absent or null; the first member whose
// value does not fit is reported before any missing required member. An array of exactly the
// record's fields in declared order is accepted as well. Failures: code "db", message
// "corrupt change snapshot: {}" with the reader's message, e.g. "missing field `note`",
// "invalid type: floating point `3.0`, expected i64",
// "invalid length 15, expected struct Task with 16 elements".
Result<Task> task_from_json(const nlohmann::json& value);
Result<Routine> routine_from_json(const nlohmann::json& value);

}  // namespace quillary
