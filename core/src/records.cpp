#include "quillary/records.hpp"

#include <sqlite3.h>

#include <array>
#include <limits>
#include <string>
#include <type_traits>
#include <variant>

#include "quillary/json.hpp"
#include "quillary/reader.hpp"
#include "record_text.hpp"

namespace quillary {

namespace {

template <class R>
std::string_view table_of();
template <>
std::string_view table_of<Task>() { return TASKS_TABLE; }
template <>
std::string_view table_of<Routine>() { return ROUTINES_TABLE; }
template <>
std::string_view table_of<Note>() { return NOTES_TABLE; }

// The columns of a record's list, each written by `piece(column, position)` (positions from 1),
// joined by `separator`; `skip_key` leaves out the first field.
template <class R, class Piece>
std::string joined(Piece piece, std::string_view separator, bool skip_key = false) {
  std::string out;
  int position = 0;
  const R blank{};
  for_each_field(blank, [&](FieldName name, const auto&) {
    ++position;
    if (skip_key && position == 1) return;
    if (!out.empty()) out.append(separator);
    out.append(piece(name.column, position));
  });
  return out;
}

template <class R>
std::string column_list() {
  return joined<R>([](std::string_view c, int) { return std::string(c); }, ", ");
}

template <class R>
std::string_view key_column() {
  std::string_view key;
  const R blank{};
  for_each_field(blank, [&](FieldName name, const auto&) {
    if (key.empty()) key = name.column;
  });
  return key;
}

std::string parameter(int position) { return "?" + std::to_string(position); }

template <class R>
constexpr std::size_t field_count() {
  std::size_t n = 0;
  R blank{};
  for_each_field(blank, [&](FieldName, const auto&) { ++n; });
  return n;
}
constexpr std::size_t kTaskFieldCount = 16;
static_assert(field_count<Task>() == kTaskFieldCount);

// The statement texts are built once from the field lists, so the statement cache sees the same
// text every time.
template <class R>
const std::string& load_sql() {
  static const std::string sql = "SELECT " + column_list<R>() + " FROM " + std::string(table_of<R>()) +
                                 " WHERE " + std::string(key_column<R>()) + " = ?1";
  return sql;
}

template <class R>
std::string insert_sql() {
  return "INSERT INTO " + std::string(table_of<R>()) + " (" + column_list<R>() + ") VALUES (" +
         joined<R>([](std::string_view, int p) { return parameter(p); }, ",") + ")";
}

const std::string& insert_task_sql() {
  static const std::string sql = insert_sql<Task>();
  return sql;
}

// Every column but the key set from its parameter; the key picks the row.
const std::string& update_task_sql() {
  static const std::string sql =
      "UPDATE " + std::string(TASKS_TABLE) + " SET " +
      joined<Task>([](std::string_view c, int p) { return std::string(c) + "=" + parameter(p); }, ", ",
                   true) +
      " WHERE " + std::string(key_column<Task>()) + "=?1";
  return sql;
}

// The columns a task update usually keeps: the searchable text, the deletion and the source.
bool kept_by_narrow_update(std::string_view column) {
  return column == "title" || column == "note" || column == "deleted_at" || column == "source";
}

// The same update where the kept columns already hold the values given: it sets only the others
// and matches no row when one of them differs. An UPDATE that names title, note or deleted_at
// re-indexes the task for search even when they stay the same, and one that names source
// checks its allowed values through a temporary table at every run.
const std::string& narrow_update_task_sql() {
  static const std::string sql = [] {
    std::string set, where = " WHERE " + std::string(key_column<Task>()) + "=?1";
    int position = 0;
    const Task blank{};
    for_each_field(blank, [&](FieldName name, const auto&) {
      if (++position == 1) return;
      const std::string column(name.column);
      if (kept_by_narrow_update(column)) {
        where += " AND " + column + " IS " + parameter(position);
      } else {
        if (!set.empty()) set += ", ";
        set += column + "=" + parameter(position);
      }
    });
    return "UPDATE " + std::string(TASKS_TABLE) + " SET " + set + where;
  }();
  return sql;
}

// Inserts the record or overwrites every column but the key.
template <class R>
const std::string& upsert_sql() {
  static const std::string sql =
      insert_sql<R>() + " ON CONFLICT(" + std::string(key_column<R>()) + ") DO UPDATE SET " +
      joined<R>([](std::string_view c, int) { return std::string(c) + "=excluded." + std::string(c); }, ", ",
                true);
  return sql;
}

Result<void> bind_value(Statement& s, int index, const std::string& v) { return s.bind_text(index, v); }
Result<void> bind_value(Statement& s, int index, const std::optional<std::string>& v) {
  return s.bind_opt_text(index, v);
}
Result<void> bind_value(Statement& s, int index, int64_t v) { return s.bind_int(index, v); }

// Binds every field of the record to the parameter of its position (?1 for the first field).
template <class R>
Result<void> bind_fields(Statement& s, const R& record) {
  Result<void> status;
  int index = 0;
  for_each_field(record, [&](FieldName, const auto& v) {
    ++index;
    if (status) status = bind_value(s, index, v);
  });
  return status;
}

template <class R>
Result<void> run_record_statement(Store& store, const std::string& sql, const R& record) {
  auto stmt = store.prepare(sql);
  if (!stmt) return fail(stmt.error());
  QY_TRY(bind_fields(*stmt, record));
  QY_TRY(stmt->run());
  return {};
}

Result<void> read_cell(const Statement& r, int col, std::string& out) {
  auto v = r.column_text(col);
  if (!v) return fail(v.error());
  out = std::move(*v);
  return {};
}
Result<void> read_cell(const Statement& r, int col, std::optional<std::string>& out) {
  auto v = r.column_opt_text(col);
  if (!v) return fail(v.error());
  out = std::move(*v);
  return {};
}
Result<void> read_cell(const Statement& r, int col, int64_t& out) {
  auto v = r.column_int(col);
  if (!v) return fail(v.error());
  out = *v;
  return {};
}

// The cells as views into the row.
Result<void> read_cell(const Statement& r, int col, std::string_view& out) {
  auto v = r.column_text_view(col);
  if (!v) return fail(v.error());
  out = *v;
  return {};
}
Result<void> read_cell(const Statement& r, int col, std::optional<std::string_view>& out) {
  auto v = r.column_opt_text_view(col);
  if (!v) return fail(v.error());
  out = *v;
  return {};
}

// The record of the current row, its fields in the columns of their positions; the first cell
// that does not fit its field is the failure.
template <class R>
Result<R> record_from_row(const Statement& r) {
  R rec;
  Result<void> status;
  int col = 0;
  for_each_field(rec, [&](FieldName, auto& m) {
    if (status) status = read_cell(r, col, m);
    ++col;
  });
  if (!status) return fail(status.error());
  return rec;
}

}  // namespace

const std::string& task_columns() {
  static const std::string list = column_list<Task>();
  return list;
}
const std::string& routine_columns() {
  static const std::string list = column_list<Routine>();
  return list;
}
const std::string& note_columns() {
  static const std::string list = column_list<Note>();
  return list;
}

// ---- Row mapping -------------------------------------------------------------------------------

Result<Task> task_from_row(const Statement& r) { return record_from_row<Task>(r); }
Result<Routine> routine_from_row(const Statement& r) { return record_from_row<Routine>(r); }
Result<Note> note_from_row(const Statement& r) { return record_from_row<Note>(r); }
Result<TaskRowView> task_row_view(const Statement& r) { return record_from_row<TaskRowView>(r); }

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
  return load_one<Task>(store, load_sql<Task>(), id, task_from_row);
}

Result<std::optional<Routine>> load_routine(Store& store, std::string_view id) {
  return load_one<Routine>(store, load_sql<Routine>(), id, routine_from_row);
}

Result<std::optional<Note>> load_note(Store& store, std::string_view date) {
  return load_one<Note>(store, load_sql<Note>(), date, note_from_row);
}

Result<Statement> prepare_tasks_where(Store& store, std::string_view clause,
                                      const std::vector<std::string>& params) {
  std::string sql = "SELECT " + task_columns() + " FROM " + std::string(TASKS_TABLE) + " " + std::string(clause);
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
  return stmt;
}

Result<std::vector<Task>> select_tasks_where(Store& store, std::string_view clause,
                                             const std::vector<std::string>& params) {
  auto stmt = prepare_tasks_where(store, clause, params);
  if (!stmt) return fail(stmt.error());
  return collect_tasks(*stmt);
}

// ---- Writes ------------------------------------------------------------------------------------

Result<void> insert_task(Store& store, const Task& task) {
  return run_record_statement(store, insert_task_sql(), task);
}

Result<void> update_task(Store& store, const Task& task) {
  // Most updates change neither the searchable text nor the source (a status, a time, a date):
  // the narrow statement first, the full one when it matched no row.
  QY_TRY(run_record_statement(store, narrow_update_task_sql(), task));
  if (sqlite3_changes64(store.db()) > 0) return {};
  return run_record_statement(store, update_task_sql(), task);
}

Result<void> update_task(Store& store, const Task& stored, const Task& task) {
  // The stored values by field position, to compare with the new ones.
  using Value = std::variant<const std::string*, const std::optional<std::string>*, const int64_t*>;
  std::array<Value, kTaskFieldCount> before{};
  std::size_t position = 0;
  for_each_field(stored, [&](FieldName, const auto& v) { before[position++] = &v; });

  // "UPDATE tasks SET a=?2, b=?3 WHERE id=?1" over the changed fields, in field order.
  std::array<std::size_t, kTaskFieldCount> changed{};
  std::size_t count = 0;
  std::string sql = "UPDATE " + std::string(TASKS_TABLE) + " SET ";
  std::string_view key;
  position = 0;
  for_each_field(task, [&](FieldName name, const auto& v) {
    const std::size_t at = position++;
    if (at == 0) {
      key = name.column;
      return;
    }
    using T = std::remove_cvref_t<decltype(v)>;
    if (*std::get<const T*>(before[at]) == v) return;
    if (count > 0) sql += ", ";
    sql.append(name.column);
    sql += "=?";
    sql += std::to_string(count + 2);
    changed[count++] = at;
  });
  if (count == 0) return {};
  sql += " WHERE ";
  sql.append(key);
  sql += "=?1";

  auto stmt = store.prepare(sql);
  if (!stmt) return fail(stmt.error());
  Result<void> status = stmt->bind_text(1, task.id);
  std::size_t next = 0;
  position = 0;
  for_each_field(task, [&](FieldName, const auto& v) {
    const std::size_t at = position++;
    if (!status || next == count || changed[next] != at) return;
    status = bind_value(*stmt, static_cast<int>(next + 2), v);
    ++next;
  });
  QY_TRY(status);
  QY_TRY(stmt->run());
  return {};
}

Result<void> upsert_routine(Store& store, const Routine& r) {
  return run_record_statement(store, upsert_sql<Routine>(), r);
}

Result<int64_t> next_note_rev(std::string_view date, int64_t rev) {
  if (rev == std::numeric_limits<int64_t>::max()) {
    return fail(codes::db, "note revision of " + std::string(date) + " is out of range");
  }
  return rev + 1;
}

Result<void> upsert_note(Store& store, const Note& n) {
  return run_record_statement(store, upsert_sql<Note>(), n);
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
  for_each_field(record, [&j](FieldName name, const auto& v) { set_member(j, name.key, v); });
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

namespace {

template <class R>
std::string snapshot_text(const R& record) {
  std::string out;
  JsonWriter w(out);
  write_json(w, record);
  return out;
}

}  // namespace

std::string task_snapshot(const Task& task) { return snapshot_text(task); }
std::string routine_snapshot(const Routine& routine) { return snapshot_text(routine); }
std::string note_snapshot(const Note& note) { return snapshot_text(note); }

// ---- Snapshot readers --------------------------------------------------------------------------

namespace {

CoreError corrupt_snapshot(const std::string& reader_message) {
  return CoreError(ErrorCode::db, "corrupt change snapshot: " + reader_message);
}

const RecordShape kTaskSnapshot{"struct Task", UnknownMembers::skip, ArrayForm::accept};
const RecordShape kRoutineSnapshot{"struct Routine", UnknownMembers::skip, ArrayForm::accept};

}  // namespace

namespace {

// Reads a snapshot into a record, walking its field list.
template <class R>
Result<R> record_from_json(const nlohmann::json& value, const RecordShape& shape) {
  R rec;
  std::vector<Field> fields;
  fields.reserve(16);
  for_each_field(rec, [&](FieldName name, auto& m) { fields.push_back(field(name.key, m)); });
  auto r = read_record(value, shape, fields);
  if (!r) return fail(corrupt_snapshot(r.error()));
  return rec;
}

}  // namespace

Result<Task> task_from_json(const nlohmann::json& value) {
  return record_from_json<Task>(value, kTaskSnapshot);
}

Result<Routine> routine_from_json(const nlohmann::json& value) {
  return record_from_json<Routine>(value, kRoutineSnapshot);
}

}  // namespace quillary
