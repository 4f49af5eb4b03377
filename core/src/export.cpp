/*
 * Produces the planner's two exports from a Store. The Markdown export reads live tasks, non-blank
 * notes and routines. It groups dated tasks and notes by date and returns one file per date under
 * days/<year>/, then routines.md and unscheduled.md. The JSON export first gathers records and
 * settings into an ExportDocument. From that it builds either a value tree (keys sorted, or in
 * declared order) or the file text, which the put_* helpers write directly and which must stay
 * byte-equal to the ordered tree's two-space dump. Any read failure is returned unchanged and ends
 * the build.
 */
#include "quillary/export.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "quillary/dates.hpp"
#include "quillary/json.hpp"
#include "quillary/text.hpp"
#include "quillary/version.hpp"
#include "read_rows.hpp"

namespace quillary {

namespace {

constexpr std::string_view EN_DASH = "\xE2\x80\x93";     // U+2013
constexpr std::string_view MIDDLE_DOT = "\xC2\xB7";      // U+00B7
// Drops deleted tasks and orders dated tasks by date, then sort order, then id; undated tasks come
// last because IS NULL is 0 for dated rows.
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
  // An empty mask reads as bit 0 alone, so a weekly routine with mask 0 lists Mon and a monthly
  // one lists 1.
  if (mask == 0) mask = 1;
  std::string out;
  // Example: 21 is binary 10101, bits 0, 2 and 4, giving "Mon, Wed, Fri".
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
    // Bit n stands for day n + 1 of the month, so bits 0, 14 and 30 give "1, 15, 31".
    return "Monthly: " + mask_list(r.monthday_mask, 31, [](int bit) { return std::to_string(bit + 1); });
  }
  // Any other cadence text is shown as stored, e.g. "Yearly".
  return r.cadence;
}

// Timed tasks first by start time, then untimed; ties by sort order, then id.
bool day_task_before(const Task& a, const Task& b) {
  // When only one of the two has a start time, that one comes first; start times compare as text,
  // which orders times written like "09:00" correctly.
  if (a.start_time.has_value() != b.start_time.has_value()) return a.start_time.has_value();
  if (a.start_time && *a.start_time != *b.start_time) return *a.start_time < *b.start_time;
  if (a.sort_order != b.sort_order) return a.sort_order < b.sort_order;
  return a.id < b.id;
}

// One day file's content: that date's live tasks and at most one note, which points into the notes
// vector owned by build_markdown_export for the whole build.
struct DayContent {
  std::vector<Task> tasks;
  const Note* note = nullptr;
};

}  // namespace

// ---- Markdown writers ----

std::string single_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // "\r\n" collapses to one space while "\n\r" gives two, since only a carriage return looks
  // ahead; every other character, including leading and trailing blanks, is kept.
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
  // The whole note is trimmed first, so outer blank lines vanish and an all-whitespace note writes
  // nothing.
  std::string_view body = trim(note);
  if (body.empty()) return;
  std::size_t start = 0;
  while (true) {
    std::size_t nl = body.find('\n', start);
    std::string_view piece = body.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // On each line a CRLF's carriage return and trailing whitespace are dropped, and leading
    // whitespace is kept after the two-blank indent. An empty line is written as a bare newline so
    // paragraphs survive, e.g. "a\n\nb" becomes "  a\n\n  b\n".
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
  // Only the exact status "done" is checked; "Done" gives an open box.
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
  // time_text ends with a blank for the task line; here that blank is trimmed and the times are
  // set off by another middle dot, or left out when there is no start time.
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
  // The map orders dates as byte text, which for valid YYYY-MM-DD dates is calendar order, so day
  // files come out oldest first.
  std::map<std::string, DayContent> days;  // by date text, ascending bytes
  for (Task& t : *tasks) {
    if (!t.scheduled_date) {
      undated.push_back(std::move(t));
    } else {
      std::string date = *t.scheduled_date;
      days[date].tasks.push_back(std::move(t));
    }
  }
  // A note adds a day entry even when its date has no tasks, giving a note-only file; blank notes
  // were already dropped by query_all_notes.
  for (const Note& n : *notes) days[n.date].note = &n;

  std::vector<ExportFile> files;
  files.reserve(days.size() + 2);
  for (auto& [date, day] : days) {
    // The date becomes part of the path: only a valid calendar date ("YYYY-MM-DD", digits and
    // hyphens) may do so.
    auto parsed = parse_date(date);
    // The first invalid date fails the whole export with the parse error, so no partial file list
    // is returned.
    if (!parsed) return fail(parsed.error());
    std::string text = "# ";
    text.append(date);
    text.push_back(' ');
    text.append(weekday_name(*parsed));
    text.push_back('\n');
    if (!day.tasks.empty()) {
      // Reorders the day's tasks from SQL order to timed first by start time, then by sort order
      // and id.
      std::stable_sort(day.tasks.begin(), day.tasks.end(), day_task_before);
      text.append("\n## Tasks\n\n");
      for (const Task& t : day.tasks) write_task_line(t, text);
    }
    if (day.note) {
      text.append("\n## Note\n\n");
      // Trailing whitespace of the note is cut so the section ends with a single newline.
      text.append(trim_end(day.note->content_md));
      text.push_back('\n');
    }
    std::string path = "days/";
    // The first four characters are the year: "2026-03-02" gives "days/2026/2026-03-02.md".
    path.append(date, 0, 4);
    path.push_back('/');
    path.append(date);
    path.append(".md");
    files.push_back(ExportFile{std::move(path), std::move(text)});
  }

  auto routines = query_routines(store);
  if (!routines) return fail(routines.error());
  std::string text = "# Routines\n";
  // The blank line after the heading is written only when a list follows, so an empty section is
  // just "# Routines\n".
  if (!routines->empty()) text.push_back('\n');
  for (const Routine& r : *routines) {
    write_routine_line(r, text);
    write_indented_note(r.note, text);
  }
  files.push_back(ExportFile{"routines.md", std::move(text)});

  text = "# Unscheduled\n";
  if (!undated.empty()) text.push_back('\n');
  // Undated tasks keep the SQL order, sort order then id, with no resort by time.
  for (const Task& t : undated) write_task_line(t, text);
  files.push_back(ExportFile{"unscheduled.md", std::move(text)});
  return files;
}

nlohmann::json export_files_to_json(const std::vector<ExportFile>& files) {
  nlohmann::json arr = nlohmann::json::array();
  // nlohmann::json keeps object keys sorted, so each entry holds content before path whatever the
  // insertion order.
  for (const ExportFile& f : files) arr.push_back({{"content", f.content}, {"path", f.path}});
  return arr;
}

// ---- JSON export document ----

Result<std::vector<Note>> query_all_notes(Store& store) {
  // Notes are loaded one by one by date. A date whose load yields nothing, or whose content is
  // only whitespace, is skipped, so the result holds non-blank notes in date order.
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

Result<ExportDocument> build_export_document(Store& store) {
  ExportDocument doc;
  doc.app = std::string(APP_NAME);
  doc.version = std::string(VERSION);
  // Stamped from the store's clock, so a test with a fixed clock gets a fixed time.
  doc.exported_at = store.now();
  // Reads run in the order tasks, routines, notes, settings; the first failure is returned and the
  // later reads are skipped.
  auto tasks = select_tasks_where(store, LIVE_TASKS_CLAUSE);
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

namespace {

// The document as a value tree of either kind: members in declared order for the ordered tree,
// sorted by the sorted one. The record conversions come from the caller; the settings object is
// the declared-order one from read.hpp, taken over into the caller's kind of tree.
template <class Json, class TaskFn, class RoutineFn, class NoteFn>
Json export_document_tree(const ExportDocument& doc, TaskFn task, RoutineFn routine, NoteFn note) {
  Json tasks = Json::array();
  for (const Task& t : doc.tasks) tasks.push_back(task(t));
  Json routines = Json::array();
  for (const Routine& r : doc.routines) routines.push_back(routine(r));
  Json notes = Json::array();
  for (const Note& n : doc.notes) notes.push_back(note(n));
  // Members are inserted in declared order. An ordered_json keeps that order while nlohmann::json
  // sorts the keys, which is the only difference between the two results.
  Json out = Json::object();
  out["app"] = doc.app;
  out["version"] = doc.version;
  out["exportedAt"] = doc.exported_at;
  out["tasks"] = std::move(tasks);
  out["routines"] = std::move(routines);
  out["notes"] = std::move(notes);
  // The settings arrive as an ordered tree and are converted into Json, so the sorted variant
  // sorts their keys too.
  out["settings"] = Json(settings_to_ordered_json(doc.settings));
  return out;
}

}  // namespace

nlohmann::json export_document_to_json(const ExportDocument& doc) {
  return export_document_tree<nlohmann::json>(doc, task_to_json, routine_to_json, note_to_json);
}

nlohmann::ordered_json export_document_to_ordered_json(const ExportDocument& doc) {
  return export_document_tree<nlohmann::ordered_json>(doc, task_to_ordered_json, routine_to_ordered_json,
                                                      note_to_ordered_json);
}

namespace {

// The exported file's text is written straight from the records, without building a value tree:
// the same text as the ordered tree's pretty form (two blanks per level, "[]" for an empty list,
// non-ASCII characters kept, invalid UTF-8 written as U+FFFD), at a fraction of the time and memory.
void put_string(std::string& out, std::string_view s) {
  static constexpr char HEX[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    // A byte of 0x80 or more starts a multi-byte sequence. A valid one is copied as it is, an
    // invalid one is replaced by the three-byte replacement sequence, and the index skips the
    // decoder's length either way.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const Utf8Char u = decode_utf8_at(s, i);
      if (u.valid) {
        out.append(s.substr(i, u.length));
      } else {
        out.append("\xEF\xBF\xBD");
      }
      i += u.length;
      continue;
    }
    // Only the quote, the backslash and control bytes below 0x20 are escaped; '/' and 0x7f pass
    // through unchanged, as in the library's dump.
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        if (c < 0x20) {
          out.append("\\u00");
          out.push_back(HEX[c >> 4]);
          out.push_back(HEX[c & 15]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

void put_opt(std::string& out, const std::optional<std::string>& s) {
  if (s) {
    put_string(out, *s);
  } else {
    out.append("null");
  }
}

void put_int(std::string& out, std::int64_t v) { out.append(std::to_string(v)); }

// Writes the separator, line break, indentation and name of one member of an object whose
// members stand at `level`.
void put_key(std::string& out, int level, std::string_view name, bool first) {
  // Every member after the first is preceded by a comma. Each member starts a new line indented
  // two blanks per level, e.g. level 1 gives a newline, two blanks, then "app": and one blank.
  if (!first) out.push_back(',');
  out.push_back('\n');
  out.append(static_cast<std::size_t>(level) * 2, ' ');
  out.push_back('"');
  out.append(name);
  out.append("\": ");
}

// The closing brace sits on its own line at the object's level, one level less than its members.
void close_object(std::string& out, int level) {
  out.push_back('\n');
  out.append(static_cast<std::size_t>(level) * 2, ' ');
  out.push_back('}');
}

// The overloads are picked by each field's type as for_each_field or for_each_setting hands it
// over; an empty optional prints as null.
void put_value(std::string& out, const std::string& v) { put_string(out, v); }
void put_value(std::string& out, const std::optional<std::string>& v) { put_opt(out, v); }
void put_value(std::string& out, std::int64_t v) { put_int(out, v); }
void put_value(std::string& out, bool v) { out.append(v ? "true" : "false"); }
void put_value(std::string& out, const std::optional<std::int64_t>& v) {
  if (v) {
    put_int(out, *v);
  } else {
    out.append("null");
  }
}


// A Task, Routine or Note as an object at `level` (its members at level + 1).
template <class Record>
void put_record(std::string& out, int level, const Record& record) {
  // The opening brace goes on the current line, right after whatever the caller wrote there (a key
  // or a list element's indent).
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

void put_settings(std::string& out, int level, const Settings& st) {
  const int m = level + 1;
  out.push_back('{');
  bool first = true;
  // The callback's third argument plays no part in the text and is ignored.
  for_each_setting(st, [&](std::string_view key, const auto& v, const auto&) {
    put_key(out, m, key, first);
    first = false;
    put_value(out, v);
  });
  close_object(out, level);
}

// A list at `level` whose elements stand at level + 1.
template <class T, class F>
void put_list(std::string& out, int level, const std::vector<T>& items, F&& put_item) {
  // An empty list prints as "[]" on one line, matching the library's pretty form.
  if (items.empty()) {
    out.append("[]");
    return;
  }
  out.push_back('[');
  bool first = true;
  for (const T& item : items) {
    if (!first) out.push_back(',');
    first = false;
    out.push_back('\n');
    // Each element's line is indented for level + 1 before put_item writes the element itself.
    out.append(static_cast<std::size_t>(level + 1) * 2, ' ');
    put_item(out, level + 1, item);
  }
  out.push_back('\n');
  out.append(static_cast<std::size_t>(level) * 2, ' ');
  out.push_back(']');
}

}  // namespace

std::string write_export_document(const ExportDocument& doc) {
  std::string out;
  // The capacity is an estimate per task and note; the string grows past it when needed.
  out.reserve(1024 + doc.tasks.size() * 560 + doc.notes.size() * 200);
  out.push_back('{');
  // Each line uses the comma operator to write a key and then its value, in the same member order
  // as export_document_tree; no newline follows the final brace.
  put_key(out, 1, "app", true), put_string(out, doc.app);
  put_key(out, 1, "version", false), put_string(out, doc.version);
  put_key(out, 1, "exportedAt", false), put_string(out, doc.exported_at);
  put_key(out, 1, "tasks", false), put_list(out, 1, doc.tasks, put_record<Task>);
  put_key(out, 1, "routines", false), put_list(out, 1, doc.routines, put_record<Routine>);
  put_key(out, 1, "notes", false), put_list(out, 1, doc.notes, put_record<Note>);
  put_key(out, 1, "settings", false), put_settings(out, 1, doc.settings);
  close_object(out, 0);
  return out;
}

}  // namespace quillary
