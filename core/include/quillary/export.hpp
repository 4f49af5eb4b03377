#pragma once
// The two exports of the whole planner: the JSON export document (one record holding the live
// tasks, the routines, the notes with text and the settings) and the Markdown export (one file
// per day with tasks or a note, one for the routines and one for the undated tasks). Both only
// read; writing them to disk is the caller's business. What each export holds and in what order
// is decided here and nowhere else.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "quillary/error.hpp"
#include "quillary/records.hpp"
#include "quillary/settings.hpp"
#include "quillary/store.hpp"

namespace quillary {

// ---- JSON export document ----

// The live tasks of an export, packed as read: every cell of every task, in the order of the
// task's field list, its bytes in one buffer. Packed, 100,000 tasks are read in a fraction of the
// time typed records take, which keeps the read (under the desktop program's lock) short. The
// tasks stand in the order read; the writers put them in export order.
struct ExportTasks {
  struct Cell {
    std::uint64_t offset = 0;  // into `bytes`
    std::uint32_t size = 0;
    bool null = false;
    bool number = false;  // an integer, its decimal text in `bytes`
  };
  std::string bytes;
  std::vector<Cell> cells;  // task_field_count() per task

  std::size_t size() const;
  bool empty() const { return cells.empty(); }
  // Appends one task.
  void append(const Task& task);
  // The tasks as records, in export order.
  std::vector<Task> in_export_order() const;
};

// The number of fields of a task.
int task_field_count();

// What the JSON export holds: the app, its version, the time of the export, the live tasks
// (export order: dated first by date, then undated; then sort order, then id), the routines
// (routine order), the notes whose text is not blank (by date) and the settings.
struct ExportDocument {
  std::string app;          // "Quillary"
  std::string version;      // "0.5.0"
  std::string exported_at;  // local time "%Y-%m-%d %H:%M:%S"
  ExportTasks tasks;
  std::vector<Routine> routines;
  std::vector<Note> notes;
  Settings settings;
};

// Reads the export's records in one read transaction (inside the caller's when one is open), so
// they come from one state of the file even while another connection commits. A task row whose
// cells do not fit the record fails as the strict row reader words it (code "db").
Result<ExportDocument> build_export_document(Store& store);

// The notes whose text is not blank (Unicode white space), in ascending date order.
Result<std::vector<Note>> query_all_notes(Store& store);

// The document as a value tree with every object's keys in sorted order (the method result).
nlohmann::json export_document_to_json(const ExportDocument& doc);

// The exported file's text: pretty JSON, two blanks per level, declared member order, non-ASCII
// characters unescaped, invalid UTF-8 written as U+FFFD, no line feed after the closing brace.
std::string write_export_document(const ExportDocument& doc);
// The same text given to `sink` in pieces of about 1 MiB; the first sink failure ends the writing
// and is returned.
using ExportSink = std::function<Result<void>(std::string_view piece)>;
Result<void> write_export_document(const ExportDocument& doc, const ExportSink& sink);

// ---- Markdown export ----

struct ExportFile {
  std::string path;     // relative, "/" between parts: "days/YYYY/YYYY-MM-DD.md", "routines.md", "unscheduled.md"
  std::string content;  // UTF-8 Markdown
};

// Renders the planner as Markdown files: day files in ascending date order, then "routines.md",
// then "unscheduled.md". Every day's date is validated before its path is built, so a path
// never leaves the export folder; a stored date that is not a valid date ends the export with
// `invalid_date`.
Result<std::vector<ExportFile>> build_markdown_export(Store& store);

nlohmann::json export_files_to_json(const std::vector<ExportFile>& files);

// Writers shared by the day, routine and unscheduled files.
void write_task_line(const Task& task, std::string& out);
void write_routine_line(const Routine& routine, std::string& out);
void write_indented_note(std::string_view note, std::string& out);
std::string single_line(std::string_view text);

}  // namespace quillary
