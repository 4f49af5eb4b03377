#include "quillary/records.hpp"

#include <sqlite3.h>

#include <limits>
#include <string>

#include "quillary/json.hpp"
#include "quillary/reader.hpp"

namespace quillary {

namespace {

// Statement texts are built once from the fixed column lists, so the statement cache sees the
// same text every time.
const std::string& kLoadTaskSql() {
  static const std::string sql = "SELECT " + std::string(TASK_COLUMNS) + " FROM tasks WHERE id = ?1";
  return sql;
}
const std::string& kLoadRoutineSql() {
  static const std::string sql =
    "SELECT " + std::string(ROUTINE_COLUMNS) + " FROM routines WHERE id = ?1";
  return sql;
}
const std::string& kLoadNoteSql() {
  static const std::string sql =
    "SELECT date, content_md, rev, updated_at, updated_by FROM notes WHERE date = ?1";
  return sql;
}
const std::string& kInsertTaskSql() {
  static const std::string sql =
    "INSERT INTO tasks (" + std::string(TASK_COLUMNS) +
    ") VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16)";
  return sql;
}
const std::string& kUpdateTaskSql() {
  static const std::string sql =
    "UPDATE tasks SET title=?2, note=?3, status=?4, scheduled_date=?5, start_time=?6, "
    "end_time=?7, source=?8, source_ref=?9, sort_order=?10, created_at=?11, updated_at=?12, "
    "completed_at=?13, deleted_at=?14, created_by=?15, updated_by=?16 WHERE id=?1";
  return sql;
}
// The same where title, note, deleted_at and source already hold the values given (?2, ?3,
// ?14, ?8). Leaving source out also spares the check of its allowed values, which SQLite runs
// through a temporary table at every statement that sets it.
const std::string& kUpdateTaskKeepingTextSql() {
  static const std::string sql =
    "UPDATE tasks SET status=?4, scheduled_date=?5, start_time=?6, end_time=?7, "
    "source_ref=?9, sort_order=?10, created_at=?11, updated_at=?12, completed_at=?13, "
    "created_by=?15, updated_by=?16 "
    "WHERE id=?1 AND title IS ?2 AND note IS ?3 AND deleted_at IS ?14 AND source IS ?8";
  return sql;
}
const std::string& kUpsertRoutineSql() {
  static const std::string sql =
    "INSERT INTO routines (" + std::string(ROUTINE_COLUMNS) +
    ") VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10) ON CONFLICT(id) DO UPDATE SET "
    "title=excluded.title, note=excluded.note, cadence=excluded.cadence, "
    "weekday_mask=excluded.weekday_mask, monthday_mask=excluded.monthday_mask, "
    "start_time=excluded.start_time, end_time=excluded.end_time, sort_order=excluded.sort_order, "
    "created_at=excluded.created_at";
  return sql;
}
const std::string& kUpsertNoteSql() {
  static const std::string sql =
    "INSERT INTO notes (date, content_md, rev, updated_at, updated_by) VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(date) DO UPDATE SET content_md=excluded.content_md, rev=excluded.rev, "
    "updated_at=excluded.updated_at, updated_by=excluded.updated_by";
  return sql;
}

Result<void> bind_task(Statement& s, const Task& t) {
  QY_TRY(s.bind_text(1, t.id));
  QY_TRY(s.bind_text(2, t.title));
  QY_TRY(s.bind_text(3, t.note));
  QY_TRY(s.bind_text(4, t.status));
  QY_TRY(s.bind_opt_text(5, t.scheduled_date));
  QY_TRY(s.bind_opt_text(6, t.start_time));
  QY_TRY(s.bind_opt_text(7, t.end_time));
  QY_TRY(s.bind_text(8, t.source));
  QY_TRY(s.bind_opt_text(9, t.source_ref));
  QY_TRY(s.bind_int(10, t.sort_order));
  QY_TRY(s.bind_text(11, t.created_at));
  QY_TRY(s.bind_text(12, t.updated_at));
  QY_TRY(s.bind_opt_text(13, t.completed_at));
  QY_TRY(s.bind_opt_text(14, t.deleted_at));
  QY_TRY(s.bind_opt_text(15, t.created_by));
  QY_TRY(s.bind_opt_text(16, t.updated_by));
  return {};
}

Result<void> run_task_statement(Store& store, const std::string& sql, const Task& task) {
  auto stmt = store.prepare(sql);
  if (!stmt) return fail(stmt.error());
  QY_TRY(bind_task(*stmt, task));
  QY_TRY(stmt->run());
  return {};
}

}  // namespace

// ---- Row mapping -------------------------------------------------------------------------------

Result<Task> task_from_row(const Statement& r) {
  Task t;
  QY_ASSIGN(t.id, r.column_text(0));
  QY_ASSIGN(t.title, r.column_text(1));
  QY_ASSIGN(t.note, r.column_text(2));
  QY_ASSIGN(t.status, r.column_text(3));
  QY_ASSIGN(t.scheduled_date, r.column_opt_text(4));
  QY_ASSIGN(t.start_time, r.column_opt_text(5));
  QY_ASSIGN(t.end_time, r.column_opt_text(6));
  QY_ASSIGN(t.source, r.column_text(7));
  QY_ASSIGN(t.source_ref, r.column_opt_text(8));
  QY_ASSIGN(t.sort_order, r.column_int(9));
  QY_ASSIGN(t.created_at, r.column_text(10));
  QY_ASSIGN(t.updated_at, r.column_text(11));
  QY_ASSIGN(t.completed_at, r.column_opt_text(12));
  QY_ASSIGN(t.deleted_at, r.column_opt_text(13));
  QY_ASSIGN(t.created_by, r.column_opt_text(14));
  QY_ASSIGN(t.updated_by, r.column_opt_text(15));
  return t;
}

Result<Routine> routine_from_row(const Statement& r) {
  Routine t;
  QY_ASSIGN(t.id, r.column_text(0));
  QY_ASSIGN(t.title, r.column_text(1));
  QY_ASSIGN(t.note, r.column_text(2));
  QY_ASSIGN(t.cadence, r.column_text(3));
  QY_ASSIGN(t.weekday_mask, r.column_int(4));
  QY_ASSIGN(t.monthday_mask, r.column_int(5));
  QY_ASSIGN(t.start_time, r.column_opt_text(6));
  QY_ASSIGN(t.end_time, r.column_opt_text(7));
  QY_ASSIGN(t.sort_order, r.column_int(8));
  QY_ASSIGN(t.created_at, r.column_text(9));
  return t;
}

Result<Note> note_from_row(const Statement& r) {
  Note n;
  QY_ASSIGN(n.date, r.column_text(0));
  QY_ASSIGN(n.content_md, r.column_text(1));
  QY_ASSIGN(n.rev, r.column_int(2));
  QY_ASSIGN(n.updated_at, r.column_opt_text(3));
  QY_ASSIGN(n.updated_by, r.column_opt_text(4));
  return n;
}

namespace {

// Rows are gathered in blocks of a fixed size and moved once into a list of the exact length: a
// list that grows by doubling would move every record several times and, for a long list, ask
// the system for fresh memory at each step.
template <class T, class Map>
Result<std::vector<T>> collect_rows(Statement& stmt, Map map) {
  constexpr std::size_t kBlock = 64;
  std::vector<std::vector<T>> blocks;
  std::size_t count = 0;
  for (;;) {
    auto row = stmt.step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto rec = map(stmt);
    if (!rec) return fail(rec.error());
    if (blocks.empty() || blocks.back().size() == kBlock) {
      blocks.emplace_back();
      blocks.back().reserve(kBlock);
    }
    blocks.back().push_back(std::move(*rec));
    ++count;
  }
  if (blocks.size() == 1) return std::move(blocks.front());
  std::vector<T> out;
  out.reserve(count);
  for (auto& block : blocks) {
    for (auto& rec : block) out.push_back(std::move(rec));
  }
  return out;
}

}  // namespace

Result<std::vector<Task>> collect_tasks(Statement& stmt) { return collect_rows<Task>(stmt, task_from_row); }

Result<std::vector<Routine>> collect_routines(Statement& stmt) {
  return collect_rows<Routine>(stmt, routine_from_row);
}

// ---- Reads -------------------------------------------------------------------------------------

namespace {

template <class T, class Map>
Result<std::optional<T>> load_one(Store& store, const std::string& sql, std::string_view key,
                                  Map map) {
  auto stmt = store.prepare(sql);
  if (!stmt) return fail(stmt.error());
  QY_TRY(stmt->bind_text(1, key));
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<T>();
  auto rec = map(*stmt);
  if (!rec) return fail(rec.error());
  return std::optional<T>(std::move(*rec));
}

}  // namespace

Result<std::optional<Task>> load_task(Store& store, std::string_view id) {
  return load_one<Task>(store, kLoadTaskSql(), id, task_from_row);
}

Result<std::optional<Routine>> load_routine(Store& store, std::string_view id) {
  return load_one<Routine>(store, kLoadRoutineSql(), id, routine_from_row);
}

Result<std::optional<Note>> load_note(Store& store, std::string_view date) {
  return load_one<Note>(store, kLoadNoteSql(), date, note_from_row);
}

Result<std::vector<Task>> select_tasks_where(Store& store, std::string_view clause,
                                             const std::vector<std::string>& params) {
  std::string sql = "SELECT " + std::string(TASK_COLUMNS) + " FROM tasks " + std::string(clause);
  auto stmt = store.prepare(sql);
  if (!stmt) return fail(stmt.error());
  if (params.size() > 3 || static_cast<int>(params.size()) != stmt->parameter_count()) {
    return fail(db_layer_error("wrong number of parameters: the statement holds " +
                               std::to_string(stmt->parameter_count()) + ", " +
                               std::to_string(params.size()) + " given"));
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    QY_TRY(stmt->bind_text(static_cast<int>(i + 1), params[i]));
  }
  return collect_tasks(*stmt);
}

// ---- Writes ------------------------------------------------------------------------------------

Result<void> insert_task(Store& store, const Task& task) {
  return run_task_statement(store, kInsertTaskSql(), task);
}

Result<void> update_task(Store& store, const Task& task) {
  // Most updates leave the searchable text and the source alone (a status, a time, a date). An
  // UPDATE that names title, note or deleted_at re-indexes the task for search even when they
  // stay the same, so the row is first written without them where they match, and in full
  // otherwise.
  QY_TRY(run_task_statement(store, kUpdateTaskKeepingTextSql(), task));
  if (sqlite3_changes64(store.db()) > 0) return {};
  return run_task_statement(store, kUpdateTaskSql(), task);
}

Result<void> upsert_routine(Store& store, const Routine& r) {
  auto stmt = store.prepare(kUpsertRoutineSql());
  if (!stmt) return fail(stmt.error());
  auto& s = *stmt;
  QY_TRY(s.bind_text(1, r.id));
  QY_TRY(s.bind_text(2, r.title));
  QY_TRY(s.bind_text(3, r.note));
  QY_TRY(s.bind_text(4, r.cadence));
  QY_TRY(s.bind_int(5, r.weekday_mask));
  QY_TRY(s.bind_int(6, r.monthday_mask));
  QY_TRY(s.bind_opt_text(7, r.start_time));
  QY_TRY(s.bind_opt_text(8, r.end_time));
  QY_TRY(s.bind_int(9, r.sort_order));
  QY_TRY(s.bind_text(10, r.created_at));
  QY_TRY(s.run());
  return {};
}

Result<int64_t> next_note_rev(std::string_view date, int64_t rev) {
  if (rev == std::numeric_limits<int64_t>::max()) {
    return fail(codes::db, "note revision of " + std::string(date) + " is out of range");
  }
  return rev + 1;
}

Result<void> upsert_note(Store& store, const Note& n) {
  auto stmt = store.prepare(kUpsertNoteSql());
  if (!stmt) return fail(stmt.error());
  auto& s = *stmt;
  QY_TRY(s.bind_text(1, n.date));
  QY_TRY(s.bind_text(2, n.content_md));
  QY_TRY(s.bind_int(3, n.rev));
  QY_TRY(s.bind_opt_text(4, n.updated_at));
  QY_TRY(s.bind_opt_text(5, n.updated_by));
  QY_TRY(s.run());
  return {};
}

Result<int64_t> execute_pair(Store& store, std::string_view sql,
                             std::optional<std::string_view> first,
                             std::optional<std::string_view> second) {
  auto stmt = store.prepare(sql);
  if (!stmt) return fail(stmt.error());
  if (stmt->parameter_count() != 2) {
    return fail(db_layer_error("wrong number of parameters: the statement holds " +
                               std::to_string(stmt->parameter_count()) + ", 2 given"));
  }
  if (first) {
    QY_TRY(stmt->bind_text(1, *first));
  } else {
    QY_TRY(stmt->bind_null(1));
  }
  if (second) {
    QY_TRY(stmt->bind_text(2, *second));
  } else {
    QY_TRY(stmt->bind_null(2));
  }
  return stmt->run();
}

// ---- JSON forms --------------------------------------------------------------------------------

namespace {

// One member of a record's JSON object; an absent optional text is written as null.
template <class Json>
void set_member(Json& j, std::string_view name, const std::string& v) {
  j[std::string(name)] = v;
}
template <class Json>
void set_member(Json& j, std::string_view name, const std::optional<std::string>& v) {
  if (v) {
    j[std::string(name)] = *v;
  } else {
    j[std::string(name)] = nullptr;
  }
}
template <class Json>
void set_member(Json& j, std::string_view name, int64_t v) {
  j[std::string(name)] = v;
}

template <class Json, class Record>
Json record_to(const Record& record) {
  Json j = Json::object();
  for_each_field(record, [&j](std::string_view name, const auto& v) { set_member(j, name, v); });
  return j;
}

}  // namespace

nlohmann::json task_to_json(const Task& t) { return record_to<nlohmann::json>(t); }
nlohmann::json routine_to_json(const Routine& r) { return record_to<nlohmann::json>(r); }
nlohmann::json note_to_json(const Note& n) { return record_to<nlohmann::json>(n); }

nlohmann::ordered_json task_to_ordered_json(const Task& t) {
  return record_to<nlohmann::ordered_json>(t);
}
nlohmann::ordered_json routine_to_ordered_json(const Routine& r) {
  return record_to<nlohmann::ordered_json>(r);
}
nlohmann::ordered_json note_to_ordered_json(const Note& n) {
  return record_to<nlohmann::ordered_json>(n);
}

std::string task_snapshot(const Task& task) { return dump_json(task_to_json(task)); }
std::string routine_snapshot(const Routine& routine) { return dump_json(routine_to_json(routine)); }
std::string note_snapshot(const Note& note) { return dump_json(note_to_json(note)); }

// ---- Snapshot readers --------------------------------------------------------------------------

namespace {

CoreError corrupt_snapshot(const std::string& reader_message) {
  return CoreError(ErrorCode::db, "corrupt change snapshot: " + reader_message);
}

const RecordShape kTaskSnapshot{"struct Task", UnknownMembers::skip, ArrayForm::accept};
const RecordShape kRoutineSnapshot{"struct Routine", UnknownMembers::skip, ArrayForm::accept};

}  // namespace

Result<Task> task_from_json(const nlohmann::json& value) {
  Task t;
  auto r = read_record(value, kTaskSnapshot,
                       {field("id", t.id), field("title", t.title), field("note", t.note),
                        field("status", t.status), field("scheduledDate", t.scheduled_date),
                        field("startTime", t.start_time), field("endTime", t.end_time),
                        field("source", t.source), field("sourceRef", t.source_ref),
                        field("sortOrder", t.sort_order), field("createdAt", t.created_at),
                        field("updatedAt", t.updated_at), field("completedAt", t.completed_at),
                        field("deletedAt", t.deleted_at), field("createdBy", t.created_by),
                        field("updatedBy", t.updated_by)});
  if (!r) return fail(corrupt_snapshot(r.error()));
  return t;
}

Result<Routine> routine_from_json(const nlohmann::json& value) {
  Routine t;
  auto r = read_record(value, kRoutineSnapshot,
                       {field("id", t.id), field("title", t.title), field("note", t.note),
                        field("cadence", t.cadence), field("weekdayMask", t.weekday_mask),
                        field("monthdayMask", t.monthday_mask), field("startTime", t.start_time),
                        field("endTime", t.end_time), field("sortOrder", t.sort_order),
                        field("createdAt", t.created_at)});
  if (!r) return fail(corrupt_snapshot(r.error()));
  return t;
}

}  // namespace quillary
