#include "features/export_snapshot.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>

#include <quillary/read.hpp>
#include <quillary/records.hpp>
#include <quillary/text.hpp>
#include <quillary/version.hpp>

#include "features/exports.hpp"

namespace quillary::desktop {

namespace {

constexpr int kTaskFields = 16;
constexpr const char* kTaskNames[kTaskFields] = {
    "id",        "title",     "note",      "status",      "scheduledDate", "startTime", "endTime",   "source",
    "sourceRef", "sortOrder", "createdAt", "updatedAt", "completedAt", "deletedAt",     "createdBy", "updatedBy"};
// Which members may be null, and which one is an integer (the others are texts).
constexpr bool kOptional[kTaskFields] = {false, false, false, false, true,  true, true, false,
                                         true,  false, false, false, true,  true, true, true};
constexpr int kIntegerField = 9;

const std::string& live_tasks_sql() {
  // No ORDER BY: a plain scan under the lock; the rows are put in export order afterwards.
  static const std::string sql =
      "SELECT " + quillary::task_columns() + " FROM tasks WHERE deleted_at IS NULL";
  return sql;
}

// Appends `s` as a JSON string the way the export writer does: quote, backslash and control
// characters escaped (\b \f \n \r \t, else \u00xx), everything else as it is, invalid UTF-8 as
// U+FFFD. Runs of plain bytes are copied in one piece.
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

// The task cells of the open statement, or false when a cell's type does not fit its member.
quillary::Result<bool> copy_cells(quillary::Statement& stmt, ExportSnapshot& snap) {
  sqlite3_stmt* raw = stmt.raw();
  for (;;) {
    auto row = stmt.step();
    if (!row) return quillary::fail(row.error());
    if (!*row) return true;
    for (int col = 0; col < kTaskFields; ++col) {
      ExportSnapshot::Cell cell;
      const int type = sqlite3_column_type(raw, col);
      if (col == kIntegerField) {
        if (type != SQLITE_INTEGER) return false;
        char buf[24];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, sqlite3_column_int64(raw, col));
        cell.offset = snap.arena.size();
        cell.size = static_cast<std::uint32_t>(end - buf);
        cell.number = true;
        snap.arena.append(buf, cell.size);
      } else if (type == SQLITE_NULL) {
        if (!kOptional[col]) return false;
        cell.null = true;
      } else if (type == SQLITE_TEXT) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, col));
        const int bytes = sqlite3_column_bytes(raw, col);
        cell.size = static_cast<std::uint32_t>(bytes);
        cell.offset = snap.arena.size();
        snap.arena.append(text, static_cast<std::size_t>(bytes));
      } else {
        return false;
      }
      snap.cells.push_back(cell);
    }
  }
}

}  // namespace

namespace {
quillary::Result<ExportSnapshot> read_snapshot(quillary::Store& store);
}  // namespace

quillary::Result<ExportSnapshot> snapshot_export(quillary::Store& store) {
  // One read transaction, so the tasks, routines, notes and settings come from one state of the
  // file even when the assistant server commits meanwhile (a reader never blocks it).
  const bool own_tx = !store.in_transaction();
  if (own_tx) {
    if (auto begun = store.exec("BEGIN"); !begun) return quillary::fail(begun.error());
  }
  auto snap = read_snapshot(store);
  if (own_tx) quillary::rollback_open_tx(store);
  return snap;
}

namespace {

quillary::Result<ExportSnapshot> read_snapshot(quillary::Store& store) {
  ExportSnapshot snap;
  snap.rest.app = std::string(quillary::APP_NAME);
  snap.rest.version = std::string(quillary::VERSION);
  snap.rest.exported_at = store.now();
  {
    // Room for every cell up front: growing a vector of millions of cells costs more than the
    // count.
    auto count = store.prepare("SELECT count(*) FROM tasks WHERE deleted_at IS NULL");
    if (!count) return quillary::fail(count.error());
    if (auto row = count->step(); row && *row) {
      const auto n = static_cast<std::size_t>(sqlite3_column_int64(count->raw(), 0));
      snap.cells.reserve(n * kTaskFields);
      snap.arena.reserve(n * 160);
    }
  }
  bool copied = false;
  {
    auto stmt = store.prepare(live_tasks_sql());
    if (!stmt) return quillary::fail(stmt.error());
    auto c = copy_cells(*stmt, snap);
    if (!c) return quillary::fail(c.error());
    copied = *c;
  }  // the statement is reset here
  if (!copied) {
    // Unusual cells: the core's own reader decides (and words any failure).
    auto doc = quillary::build_export_document(store);
    if (!doc) return quillary::fail(doc.error());
    ExportSnapshot whole;
    whole.rest = std::move(*doc);
    return whole;
  }
  auto routines = quillary::query_routines(store);
  if (!routines) return quillary::fail(routines.error());
  snap.rest.routines = std::move(*routines);
  auto notes = quillary::query_all_notes(store);
  if (!notes) return quillary::fail(notes.error());
  snap.rest.notes = std::move(*notes);
  auto settings = quillary::read_settings(store);
  if (!settings) return quillary::fail(settings.error());
  snap.rest.settings = std::move(*settings);
  return snap;
}

}  // namespace

namespace {

// The core's export order, "scheduled_date IS NULL, scheduled_date, sort_order, id": dated tasks
// first by date, then undated ones; then the sort order; then the id. Every compared cell has
// been checked to be text (the date, when present, and the id) or an integer (the sort order),
// so byte order and integer order are SQLite's own; ids are unique, so the order is total.
std::vector<std::size_t> export_order(const ExportSnapshot& snap) {
  const std::size_t tasks = snap.cells.size() / kTaskFields;
  std::vector<std::size_t> order(tasks);
  for (std::size_t i = 0; i < tasks; ++i) order[i] = i;
  auto text = [&](std::size_t row, int field) {
    const auto& c = snap.cells[row * kTaskFields + field];
    return std::string_view(snap.arena.data() + c.offset, c.size);
  };
  auto integer = [&](std::size_t row, int field) {
    int64_t v = 0;
    const auto s = text(row, field);
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
  };
  std::vector<int64_t> sort_orders(tasks);
  for (std::size_t i = 0; i < tasks; ++i) sort_orders[i] = integer(i, kIntegerField);
  constexpr int kDate = 4;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const bool a_undated = snap.cells[a * kTaskFields + kDate].null;
    const bool b_undated = snap.cells[b * kTaskFields + kDate].null;
    if (a_undated != b_undated) return b_undated;
    if (!a_undated) {
      if (int c = text(a, kDate).compare(text(b, kDate)); c != 0) return c < 0;
    }
    if (sort_orders[a] != sort_orders[b]) return sort_orders[a] < sort_orders[b];
    return text(a, 0) < text(b, 0);
  });
  return order;
}

}  // namespace

Result<void> render_export_snapshot(const ExportSnapshot& snap, const ContentSink& sink) {
  std::string rest = export_file_bytes(snap.rest);
  if (snap.cells.empty()) return sink(rest);
  // The rest's text holds `"tasks": []` at the top level, before any stored text: the tasks'
  // list takes its place.
  static constexpr std::string_view kEmptyTasks = "\n  \"tasks\": [],\n";
  const std::size_t at = rest.find(kEmptyTasks);
  constexpr std::size_t kPiece = 1 << 20;
  std::string out;
  out.reserve(kPiece + 4096);
  out.append(rest, 0, at);
  out.append("\n  \"tasks\": [");
  const std::vector<std::size_t> order = export_order(snap);
  for (std::size_t t = 0; t < order.size(); ++t) {
    out.append(t == 0 ? "\n    {" : ",\n    {");
    for (int f = 0; f < kTaskFields; ++f) {
      const auto& cell = snap.cells[order[t] * kTaskFields + f];
      out.append(f == 0 ? "\n      \"" : ",\n      \"");
      out.append(kTaskNames[f]);
      out.append("\": ");
      const std::string_view value(snap.arena.data() + cell.offset, cell.size);
      if (cell.null) {
        out.append("null");
      } else if (cell.number) {
        out.append(value);
      } else {
        put_string(out, value);
      }
    }
    out.append("\n    }");
    if (out.size() >= kPiece) {
      if (auto r = sink(out); !r) return r;
      out.clear();
    }
  }
  out.append("\n  ],\n");
  out.append(rest, at + kEmptyTasks.size());
  return sink(out);
}

std::string render_export_snapshot(const ExportSnapshot& snap) {
  std::string text;
  (void)render_export_snapshot(snap, [&](std::string_view piece) -> Result<void> {
    text.append(piece);
    return {};
  });
  return text;
}

}  // namespace quillary::desktop
