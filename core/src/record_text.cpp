#include "record_text.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include <sqlite3.h>

namespace quillary {

namespace {

// One field of a record as the writer sees it: its key and exactly one of the three kinds of
// member.
struct FieldRef {
  std::string_view key;
  const std::string* text = nullptr;
  const std::optional<std::string>* opt_text = nullptr;
  const int64_t* number = nullptr;
};

FieldRef ref(std::string_view key, const std::string& v) { return {key, &v, nullptr, nullptr}; }
FieldRef ref(std::string_view key, const std::optional<std::string>& v) { return {key, nullptr, &v, nullptr}; }
FieldRef ref(std::string_view key, const int64_t& v) { return {key, nullptr, nullptr, &v}; }

constexpr std::size_t kMaxFields = 16;

// The positions of a record's fields in the order of their keys.
template <class R>
std::vector<std::size_t> key_order() {
  std::vector<std::string_view> keys;
  const R blank{};
  for_each_field(blank, [&](FieldName name, const auto&) { keys.push_back(name.key); });
  std::vector<std::size_t> order(keys.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  return order;
}

template <class R>
void write_record(JsonWriter& w, const R& record) {
  static const std::vector<std::size_t> order = key_order<R>();
  std::array<FieldRef, kMaxFields> fields;
  std::size_t n = 0;
  for_each_field(record, [&](FieldName name, const auto& v) { fields[n++] = ref(name.key, v); });
  w.begin_object();
  for (const std::size_t i : order) {
    const FieldRef& f = fields[i];
    w.key(f.key);
    if (f.text) {
      w.value(*f.text);
    } else if (f.opt_text) {
      w.value(*f.opt_text);
    } else {
      w.value(*f.number);
    }
  }
  w.end_object();
}

// What a field holds, for reading it from a cell.
enum class FieldKind { text, opt_text, number };

FieldKind kind_of(const std::string&) { return FieldKind::text; }
FieldKind kind_of(const std::optional<std::string>&) { return FieldKind::opt_text; }
FieldKind kind_of(const int64_t&) { return FieldKind::number; }

struct FieldColumn {
  std::string_view key;
  FieldKind kind;
  int column;
  std::string written_key;  // JsonWriter::written_key_text(key)
};

// A record's fields with their columns (by position in the column list), in the order of
// their keys.
template <class R>
std::vector<FieldColumn> fields_by_key() {
  std::vector<FieldColumn> fields;
  const R blank{};
  for_each_field(blank, [&](FieldName name, const auto& v) {
    fields.push_back({name.key, kind_of(v), static_cast<int>(fields.size()), JsonWriter::written_key_text(name.key)});
  });
  std::sort(fields.begin(), fields.end(), [](const FieldColumn& a, const FieldColumn& b) { return a.key < b.key; });
  return fields;
}

// The cells of the current row, by column, as values: one call per cell, where each
// sqlite3_column_* call checks the statement and its row again. Reading these values (which
// SQLite calls unprotected) is safe here: a Store's connection is used by one thread at a time.
constexpr std::size_t kMaxCells = 32;
struct RowCells {
  std::array<sqlite3_value*, kMaxCells> cell{};
};

// Whether every cell of the current row holds what its field takes, as the strict row reading
// asks: TEXT for a text, TEXT or NULL for an optional text, INTEGER for a number. Fills `cells`.
bool cells_fit(sqlite3_stmt* st, const std::vector<FieldColumn>& fields, RowCells& cells) {
  if (sqlite3_column_count(st) < static_cast<int>(fields.size()) || fields.size() > kMaxCells) return false;
  for (const FieldColumn& f : fields) {
    sqlite3_value* v = sqlite3_column_value(st, f.column);
    cells.cell[static_cast<std::size_t>(f.column)] = v;
    const int type = sqlite3_value_type(v);
    const bool fits = f.kind == FieldKind::number ? type == SQLITE_INTEGER
                      : f.kind == FieldKind::text ? type == SQLITE_TEXT
                                                  : type == SQLITE_TEXT || type == SQLITE_NULL;
    if (!fits) return false;
  }
  return true;
}

}  // namespace

Result<void> write_task_rows(JsonWriter& w, Statement& stmt) {
  static const std::vector<FieldColumn> fields = fields_by_key<Task>();
  sqlite3_stmt* st = stmt.raw();
  w.begin_array();
  for (;;) {
    auto row = stmt.step();
    if (!row) return fail(row.error());
    if (!*row) break;
    // A cell that does not fit fails the way reading the row into a task fails.
    RowCells cells;
    if (!cells_fit(st, fields, cells)) {
      auto task = task_from_row(stmt);
      if (!task) return fail(task.error());
      write_json(w, *task);
      continue;
    }
    w.begin_object();
    for (const FieldColumn& f : fields) {
      sqlite3_value* v = cells.cell[static_cast<std::size_t>(f.column)];
      w.written_key(f.written_key);
      if (f.kind == FieldKind::number) {
        w.value(static_cast<std::int64_t>(sqlite3_value_int64(v)));
      } else if (sqlite3_value_type(v) == SQLITE_NULL) {
        w.null();
      } else {
        w.value(value_text(v));
      }
    }
    w.end_object();
  }
  w.end_array();
  return {};
}

void write_json(JsonWriter& w, const Task& task) { write_record(w, task); }
void write_json(JsonWriter& w, const Routine& routine) { write_record(w, routine); }
void write_json(JsonWriter& w, const Note& note) { write_record(w, note); }

}  // namespace quillary
