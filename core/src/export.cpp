#include "quillary/export.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <type_traits>
#include <utility>

#include "quillary/dates.hpp"
#include "quillary/json.hpp"
#include "quillary/settings.hpp"
#include "quillary/task_lists.hpp"
#include "quillary/text.hpp"
#include "quillary/version.hpp"
#include "read_rows.hpp"

namespace quillary {

namespace {

constexpr std::string_view EN_DASH = "\xE2\x80\x93";     // U+2013
constexpr std::string_view MIDDLE_DOT = "\xC2\xB7";      // U+00B7
constexpr std::string_view LIVE_TASKS_CLAUSE =
    "WHERE deleted_at IS NULL ORDER BY scheduled_date IS NULL, scheduled_date, sort_order, id";

// "09:00–09:30 ", "09:00 " or "" (an end time without a start time is ignored).
std::string time_text(const std::optional<std::string>& start, const std::optional<std::string>& end) {
  std::string out;
  if (!start) return out;
  out.append(*start);
  if (end) {
    out.append(EN_DASH);
    out.append(*end);
  }
  out.push_back(' ');
  return out;
}

// The set bits among the first `bits` of `mask_value` (0 counts as 1), each named by `name`, joined by ", ".
template <class NameFn>
std::string mask_list(std::int64_t mask_value, int bits, NameFn name) {
  std::uint64_t mask = static_cast<std::uint64_t>(mask_value);
  if (mask == 0) mask = 1;
  std::string out;
  for (int bit = 0; bit < bits; ++bit) {
    if (!(mask & (std::uint64_t{1} << bit))) continue;
    if (!out.empty()) out.append(", ");
    out.append(name(bit));
  }
  return out;
}

std::string cadence_text(const Routine& r) {
  static constexpr std::string_view DAY_NAMES[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  if (r.cadence == "daily") return "Daily";
  if (r.cadence == "weekday") return "Weekdays";
  if (r.cadence == "weekly") {
    return "Weekly: " + mask_list(r.weekday_mask, 7, [](int bit) { return std::string(DAY_NAMES[bit]); });
  }
  if (r.cadence == "monthly") {
    return "Monthly: " + mask_list(r.monthday_mask, 31, [](int bit) { return std::to_string(bit + 1); });
  }
  return r.cadence;
}

// Timed tasks first by start time, then untimed; ties by sort order, then id.
bool day_task_before(const Task& a, const Task& b) {
  if (a.start_time.has_value() != b.start_time.has_value()) return a.start_time.has_value();
  if (a.start_time && *a.start_time != *b.start_time) return *a.start_time < *b.start_time;
  if (a.sort_order != b.sort_order) return a.sort_order < b.sort_order;
  return a.id < b.id;
}

struct DayContent {
  std::vector<Task> tasks;
  const Note* note = nullptr;
};

}  // namespace

// ---- Markdown writers ----

std::string single_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      out.push_back(' ');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void write_indented_note(std::string_view note, std::string& out) {
  std::string_view body = trim(note);
  if (body.empty()) return;
  std::size_t start = 0;
  while (true) {
    std::size_t nl = body.find('\n', start);
    std::string_view piece = body.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (piece.ends_with('\r')) piece.remove_suffix(1);
    piece = trim_end(piece);
    if (piece.empty()) {
      out.push_back('\n');
    } else {
      out.append("  ");
      out.append(piece);
      out.push_back('\n');
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
}

void write_task_line(const Task& task, std::string& out) {
  out.append("- ");
  out.append(task.status == "done" ? "[x]" : "[ ]");
  out.push_back(' ');
  out.append(time_text(task.start_time, task.end_time));
  out.append(single_line(task.title));
  out.push_back('\n');
  write_indented_note(task.note, out);
}

void write_routine_line(const Routine& routine, std::string& out) {
  out.append("- ");
  out.append(single_line(routine.title));
  out.push_back(' ');
  out.append(MIDDLE_DOT);
  out.push_back(' ');
  out.append(cadence_text(routine));
  std::string times = time_text(routine.start_time, routine.end_time);
  if (!times.empty()) {
    out.push_back(' ');
    out.append(MIDDLE_DOT);
    out.push_back(' ');
    out.append(trim_end(times));
  }
  out.push_back('\n');
}

Result<std::vector<ExportFile>> build_markdown_export(Store& store) {
  auto tasks = select_tasks_where(store, LIVE_TASKS_CLAUSE);
  if (!tasks) return fail(tasks.error());
  auto notes = query_all_notes(store);
  if (!notes) return fail(notes.error());

  std::vector<Task> undated;
  std::map<std::string, DayContent> days;  // by date text, ascending bytes
  for (Task& t : *tasks) {
    if (!t.scheduled_date) {
      undated.push_back(std::move(t));
    } else {
      std::string date = *t.scheduled_date;
      days[date].tasks.push_back(std::move(t));
    }
  }
  for (const Note& n : *notes) days[n.date].note = &n;

  std::vector<ExportFile> files;
  files.reserve(days.size() + 2);
  for (auto& [date, day] : days) {
    // The date becomes part of the path: only a valid calendar date ("YYYY-MM-DD", digits and
    // hyphens) may do so.
    auto parsed = parse_date(date);
    if (!parsed) return fail(parsed.error());
    std::string text = "# ";
    text.append(date);
    text.push_back(' ');
    text.append(weekday_name(*parsed));
    text.push_back('\n');
    if (!day.tasks.empty()) {
      std::stable_sort(day.tasks.begin(), day.tasks.end(), day_task_before);
      text.append("\n## Tasks\n\n");
      for (const Task& t : day.tasks) write_task_line(t, text);
    }
    if (day.note) {
      text.append("\n## Note\n\n");
      text.append(trim_end(day.note->content_md));
      text.push_back('\n');
    }
    std::string path = "days/";
    path.append(date, 0, 4);
    path.push_back('/');
    path.append(date);
    path.append(".md");
    files.push_back(ExportFile{std::move(path), std::move(text)});
  }

  auto routines = query_routines(store);
  if (!routines) return fail(routines.error());
  std::string text = "# Routines\n";
  if (!routines->empty()) text.push_back('\n');
  for (const Routine& r : *routines) {
    write_routine_line(r, text);
    write_indented_note(r.note, text);
  }
  files.push_back(ExportFile{"routines.md", std::move(text)});

  text = "# Unscheduled\n";
  if (!undated.empty()) text.push_back('\n');
  for (const Task& t : undated) write_task_line(t, text);
  files.push_back(ExportFile{"unscheduled.md", std::move(text)});
  return files;
}

nlohmann::json export_files_to_json(const std::vector<ExportFile>& files) {
  nlohmann::json arr = nlohmann::json::array();
  for (const ExportFile& f : files) arr.push_back({{"content", f.content}, {"path", f.path}});
  return arr;
}

// ---- JSON export document ----

Result<std::vector<Note>> query_all_notes(Store& store) {
  auto dates = detail::read_text_column(store, "SELECT date FROM notes ORDER BY date");
  if (!dates) return fail(dates.error());
  std::vector<Note> notes;
  notes.reserve(dates->size());
  for (const std::string& d : *dates) {
    auto note = load_note(store, d);
    if (!note) return fail(note.error());
    if (!*note) continue;
    if (trim((*note)->content_md).empty()) continue;
    notes.push_back(std::move(**note));
  }
  return notes;
}

// ---- The export's tasks, packed ----

namespace {

enum class CellKind { text, optional_text, integer };

struct TaskCell {
  std::string_view key;
  CellKind kind;
};

// The task's field list as the packed form sees it, and the positions of the fields that decide
// the export order.
struct TaskCells {
  std::vector<TaskCell> fields;
  int id = -1;
  int date = -1;
  int sort_order = -1;
};

const TaskCells& task_cells() {
  static const TaskCells cells = [] {
    TaskCells c;
    const Task blank{};
    for_each_field(blank, [&](FieldName name, const auto& m) {
      using M = std::decay_t<decltype(m)>;
      const int at = static_cast<int>(c.fields.size());
      if (c.id < 0) c.id = at;  // the key
      if (name.column == "scheduled_date") c.date = at;
      if (name.column == "sort_order") c.sort_order = at;
      c.fields.push_back({name.key, std::is_same_v<M, std::int64_t>                  ? CellKind::integer
                                    : std::is_same_v<M, std::optional<std::string>> ? CellKind::optional_text
                                                                                     : CellKind::text});
    });
    return c;
  }();
  return cells;
}

std::string_view cell_text(const ExportTasks& tasks, const ExportTasks::Cell& c) {
  return std::string_view(tasks.bytes.data() + c.offset, c.size);
}

void append_cell(ExportTasks& tasks, std::string_view text, bool number) {
  ExportTasks::Cell cell;
  cell.offset = tasks.bytes.size();
  cell.size = static_cast<std::uint32_t>(text.size());
  cell.number = number;
  tasks.bytes.append(text);
  tasks.cells.push_back(cell);
}

void append_null(ExportTasks& tasks) {
  ExportTasks::Cell cell;
  cell.null = true;
  tasks.cells.push_back(cell);
}

void append_int(ExportTasks& tasks, std::int64_t v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  append_cell(tasks, std::string_view(buf, static_cast<std::size_t>(end - buf)), true);
}

// Packs the rows of the open statement; false when a cell does not fit its field (the packed
// cells are then incomplete).
Result<bool> pack_rows(Statement& stmt, ExportTasks& tasks) {
  const auto& fields = task_cells().fields;
  const int count = static_cast<int>(fields.size());
  sqlite3_stmt* raw = stmt.raw();
  for (;;) {
    auto row = stmt.step();
    if (!row) return fail(row.error());
    if (!*row) return true;
    for (int col = 0; col < count; ++col) {
      const int type = sqlite3_column_type(raw, col);
      switch (fields[static_cast<std::size_t>(col)].kind) {
        case CellKind::integer:
          if (type != SQLITE_INTEGER) return false;
          append_int(tasks, sqlite3_column_int64(raw, col));
          continue;
        case CellKind::optional_text:
          if (type == SQLITE_NULL) {
            append_null(tasks);
            continue;
          }
          [[fallthrough]];
        case CellKind::text:
          if (type != SQLITE_TEXT) return false;
          append_cell(tasks,
                      std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(raw, col)),
                                       static_cast<std::size_t>(sqlite3_column_bytes(raw, col))),
                      false);
          continue;
      }
    }
  }
}

// The export order, "scheduled_date IS NULL, scheduled_date, sort_order, id": dated tasks first
// by date, then undated ones; then the sort order; then the id. The compared cells are texts (or
// the integer sort order), so byte order and integer order are SQLite's own; ids are unique, so
// the order is total.
std::vector<std::size_t> export_order(const ExportTasks& tasks) {
  const TaskCells& tc = task_cells();
  const std::size_t n = tasks.size();
  const std::size_t width = tc.fields.size();
  std::vector<std::size_t> order(n);
  std::vector<std::int64_t> sort_orders(n);
  for (std::size_t i = 0; i < n; ++i) {
    order[i] = i;
    const auto text = cell_text(tasks, tasks.cells[i * width + static_cast<std::size_t>(tc.sort_order)]);
    std::from_chars(text.data(), text.data() + text.size(), sort_orders[i]);
  }
  auto cell = [&](std::size_t row, int field) -> const ExportTasks::Cell& {
    return tasks.cells[row * width + static_cast<std::size_t>(field)];
  };
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const bool a_undated = cell(a, tc.date).null;
    const bool b_undated = cell(b, tc.date).null;
    if (a_undated != b_undated) return b_undated;
    if (!a_undated) {
      if (int c = cell_text(tasks, cell(a, tc.date)).compare(cell_text(tasks, cell(b, tc.date))); c != 0) return c < 0;
    }
    if (sort_orders[a] != sort_orders[b]) return sort_orders[a] < sort_orders[b];
    return cell_text(tasks, cell(a, tc.id)) < cell_text(tasks, cell(b, tc.id));
  });
  return order;
}

}  // namespace

int task_field_count() { return static_cast<int>(task_cells().fields.size()); }

std::size_t ExportTasks::size() const { return cells.size() / static_cast<std::size_t>(task_field_count()); }

void ExportTasks::append(const Task& task) {
  for_each_field(task, [&](FieldName, const auto& v) {
    using M = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<M, std::int64_t>) {
      append_int(*this, v);
    } else if constexpr (std::is_same_v<M, std::optional<std::string>>) {
      if (v) {
        append_cell(*this, *v, false);
      } else {
        append_null(*this);
      }
    } else {
      append_cell(*this, v, false);
    }
  });
}

std::vector<Task> ExportTasks::in_export_order() const {
  const std::size_t width = static_cast<std::size_t>(task_field_count());
  std::vector<Task> out;
  out.reserve(size());
  for (std::size_t row : export_order(*this)) {
    Task t;
    std::size_t f = 0;
    for_each_field(t, [&](FieldName, auto& m) {
      const Cell& c = cells[row * width + f++];
      using M = std::decay_t<decltype(m)>;
      if constexpr (std::is_same_v<M, std::int64_t>) {
        const auto text = cell_text(*this, c);
        std::from_chars(text.data(), text.data() + text.size(), m);
      } else if constexpr (std::is_same_v<M, std::optional<std::string>>) {
        if (!c.null) m = std::string(cell_text(*this, c));
      } else {
        m = std::string(cell_text(*this, c));
      }
    });
    out.push_back(std::move(t));
  }
  return out;
}

// ---- Reading the export ----

namespace {

const std::string& live_tasks_sql() {
  // No ORDER BY: a plain scan; the writers put the rows in export order.
  static const std::string sql = "SELECT " + task_columns() + " FROM tasks WHERE deleted_at IS NULL";
  return sql;
}

Result<ExportTasks> read_live_tasks(Store& store) {
  ExportTasks tasks;
  {
    // Room for every cell up front: growing a list of millions of cells costs more than the count.
    auto count = store.prepare("SELECT count(*) FROM tasks WHERE deleted_at IS NULL");
    if (!count) return fail(count.error());
    if (auto row = count->step(); row && *row) {
      const auto n = static_cast<std::size_t>(sqlite3_column_int64(count->raw(), 0));
      tasks.cells.reserve(n * static_cast<std::size_t>(task_field_count()));
      tasks.bytes.reserve(n * 160);
    }
  }
  bool packed = false;
  {
    auto stmt = store.prepare(live_tasks_sql());
    if (!stmt) return fail(stmt.error());
    auto p = pack_rows(*stmt, tasks);
    if (!p) return fail(p.error());
    packed = *p;
  }  // the statement is reset here
  if (packed) return tasks;
  // A cell that does not fit: the strict row reader decides, reading in export order, so the
  // failure is worded (and found) as every other read of tasks finds it.
  auto typed = select_tasks_where(store, LIVE_TASKS_CLAUSE);
  if (!typed) return fail(typed.error());
  ExportTasks again;
  for (const Task& t : *typed) again.append(t);
  return again;
}

Result<ExportDocument> read_export_records(Store& store) {
  ExportDocument doc;
  doc.app = std::string(APP_NAME);
  doc.version = std::string(VERSION);
  doc.exported_at = store.now();
  auto tasks = read_live_tasks(store);
  if (!tasks) return fail(tasks.error());
  doc.tasks = std::move(*tasks);
  auto routines = query_routines(store);
  if (!routines) return fail(routines.error());
  doc.routines = std::move(*routines);
  auto notes = query_all_notes(store);
  if (!notes) return fail(notes.error());
  doc.notes = std::move(*notes);
  auto settings = read_settings(store);
  if (!settings) return fail(settings.error());
  doc.settings = std::move(*settings);
  return doc;
}

}  // namespace

Result<ExportDocument> build_export_document(Store& store) {
  const bool own_tx = !store.in_transaction();
  if (own_tx) {
    if (auto begun = store.exec("BEGIN"); !begun) return fail(begun.error());
  }
  auto doc = read_export_records(store);
  if (own_tx) rollback_open_tx(store);
  return doc;
}

nlohmann::json export_document_to_json(const ExportDocument& doc) {
  const TaskCells& tc = task_cells();
  const std::size_t width = tc.fields.size();
  nlohmann::json tasks = nlohmann::json::array();
  for (std::size_t row : export_order(doc.tasks)) {
    nlohmann::json t = nlohmann::json::object();
    for (std::size_t f = 0; f < width; ++f) {
      const auto& c = doc.tasks.cells[row * width + f];
      nlohmann::json& member = t[std::string(tc.fields[f].key)];
      const auto text = cell_text(doc.tasks, c);
      if (c.null) {
        member = nullptr;
      } else if (c.number) {
        std::int64_t v = 0;
        std::from_chars(text.data(), text.data() + text.size(), v);
        member = v;
      } else {
        member = std::string(text);
      }
    }
    tasks.push_back(std::move(t));
  }
  nlohmann::json routines = nlohmann::json::array();
  for (const Routine& r : doc.routines) routines.push_back(routine_to_json(r));
  nlohmann::json notes = nlohmann::json::array();
  for (const Note& n : doc.notes) notes.push_back(note_to_json(n));
  nlohmann::json out = nlohmann::json::object();
  out["app"] = doc.app;
  out["version"] = doc.version;
  out["exportedAt"] = doc.exported_at;
  out["tasks"] = std::move(tasks);
  out["routines"] = std::move(routines);
  out["notes"] = std::move(notes);
  out["settings"] = settings_to_json(doc.settings);
  return out;
}

namespace {

// The exported file's text is written straight from the records, without building a value tree:
// the same text as an ordered tree's pretty form (two blanks per level, "[]" for an empty list,
// non-ASCII characters kept, invalid UTF-8 written as U+FFFD), at a fraction of the time and memory.
// Runs of plain bytes are copied in one piece.
void put_string(std::string& out, std::string_view s) {
  static constexpr char HEX[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t run = i;
    while (run < s.size()) {
      const unsigned char c = static_cast<unsigned char>(s[run]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      ++run;
    }
    out.append(s.data() + i, run - i);
    i = run;
    if (i >= s.size()) break;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const Utf8Char u = decode_utf8_at(s, i);
      if (u.valid) {
        out.append(s.data() + i, u.length);
      } else {
        out.append("\xEF\xBF\xBD");
      }
      i += u.length;
      continue;
    }
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        out.append("\\u00");
        out.push_back(HEX[c >> 4]);
        out.push_back(HEX[c & 15]);
    }
    ++i;
  }
  out.push_back('"');
}

void put_int(std::string& out, std::int64_t v) { out.append(std::to_string(v)); }

// Writes the separator, line break, indentation and name of one member of an object whose
// members stand at `level`.
void put_key(std::string& out, int level, std::string_view name, bool first) {
  if (!first) out.push_back(',');
  out.push_back('\n');
  out.append(static_cast<std::size_t>(level) * 2, ' ');
  out.push_back('"');
  out.append(name);
  out.append("\": ");
}

void close_object(std::string& out, int level) {
  out.push_back('\n');
  out.append(static_cast<std::size_t>(level) * 2, ' ');
  out.push_back('}');
}

void put_value(std::string& out, const std::string& v) { put_string(out, v); }
void put_value(std::string& out, const std::optional<std::string>& v) {
  if (v) {
    put_string(out, *v);
  } else {
    out.append("null");
  }
}
void put_value(std::string& out, std::int64_t v) { put_int(out, v); }
void put_value(std::string& out, bool v) { out.append(v ? "true" : "false"); }
void put_value(std::string& out, const std::optional<std::int64_t>& v) {
  if (v) {
    put_int(out, *v);
  } else {
    out.append("null");
  }
}

// A Routine or Note as an object at `level` (its members at level + 1).
template <class Record>
void put_record(std::string& out, int level, const Record& record) {
  const int m = level + 1;
  out.push_back('{');
  bool first = true;
  for_each_field(record, [&](FieldName name, const auto& v) {
    put_key(out, m, name.key, first);
    first = false;
    put_value(out, v);
  });
  close_object(out, level);
}

// One packed task as an object at `level`.
void put_packed_task(std::string& out, int level, const ExportTasks& tasks, std::size_t row) {
  const auto& fields = task_cells().fields;
  const std::size_t width = fields.size();
  const int m = level + 1;
  out.push_back('{');
  for (std::size_t f = 0; f < width; ++f) {
    const auto& c = tasks.cells[row * width + f];
    put_key(out, m, fields[f].key, f == 0);
    if (c.null) {
      out.append("null");
    } else if (c.number) {
      out.append(cell_text(tasks, c));
    } else {
      put_string(out, cell_text(tasks, c));
    }
  }
  close_object(out, level);
}

void put_settings(std::string& out, int level, const Settings& st) {
  const int m = level + 1;
  out.push_back('{');
  bool first = true;
  for_each_setting(st, [&](std::string_view key, const auto& v, const auto&) {
    put_key(out, m, key, first);
    first = false;
    put_value(out, v);
  });
  close_object(out, level);
}

// A list at `level` whose elements stand at level + 1; `put_item(out, level, i)` writes element i.
// After each element the text is handed on once it holds a piece's worth.
template <class PutItem, class Flush>
Result<void> put_list(std::string& out, int level, std::size_t count, PutItem&& put_item, Flush&& flush) {
  if (count == 0) {
    out.append("[]");
    return {};
  }
  out.push_back('[');
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out.push_back(',');
    out.push_back('\n');
    out.append(static_cast<std::size_t>(level + 1) * 2, ' ');
    put_item(out, level + 1, i);
    QY_TRY(flush());
  }
  out.push_back('\n');
  out.append(static_cast<std::size_t>(level) * 2, ' ');
  out.push_back(']');
  return {};
}

constexpr std::size_t kPiece = std::size_t{1} << 20;

}  // namespace

Result<void> write_export_document(const ExportDocument& doc, const ExportSink& sink) {
  std::string out;
  out.reserve(kPiece + 64 * 1024);
  auto flush = [&]() -> Result<void> {
    if (out.size() < kPiece) return {};
    QY_TRY(sink(out));
    out.clear();
    return {};
  };
  const std::vector<std::size_t> order = export_order(doc.tasks);
  out.push_back('{');
  put_key(out, 1, "app", true), put_string(out, doc.app);
  put_key(out, 1, "version", false), put_string(out, doc.version);
  put_key(out, 1, "exportedAt", false), put_string(out, doc.exported_at);
  put_key(out, 1, "tasks", false);
  QY_TRY(put_list(
      out, 1, order.size(),
      [&](std::string& o, int level, std::size_t i) { put_packed_task(o, level, doc.tasks, order[i]); }, flush));
  put_key(out, 1, "routines", false);
  QY_TRY(put_list(
      out, 1, doc.routines.size(),
      [&](std::string& o, int level, std::size_t i) { put_record(o, level, doc.routines[i]); }, flush));
  put_key(out, 1, "notes", false);
  QY_TRY(put_list(
      out, 1, doc.notes.size(),
      [&](std::string& o, int level, std::size_t i) { put_record(o, level, doc.notes[i]); }, flush));
  put_key(out, 1, "settings", false), put_settings(out, 1, doc.settings);
  close_object(out, 0);
  return sink(out);
}

std::string write_export_document(const ExportDocument& doc) {
  std::string text;
  text.reserve(1024 + doc.tasks.bytes.size() + doc.tasks.cells.size() * 24 + doc.notes.size() * 200);
  (void)write_export_document(doc, [&](std::string_view piece) -> Result<void> {
    text.append(piece);
    return {};
  });
  return text;
}

}  // namespace quillary
