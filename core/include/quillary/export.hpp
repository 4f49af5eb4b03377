#pragma once
// The two exports of the whole planner: the JSON export document (one record holding the live
// tasks, the routines, the notes with text and the settings) and the Markdown export (one file
// per day with tasks or a note, one for the routines and one for the undated tasks). Both only
// read; writing them to disk is the caller's business.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "quillary/error.hpp"
#include "quillary/read.hpp"
#include "quillary/records.hpp"
#include "quillary/store.hpp"

namespace quillary {

// ---- JSON export document ----

struct ExportDocument {
  std::string app;         // "Quillary"
  std::string version;     // "0.5.0"
  std::string exported_at;  // local time "%Y-%m-%d %H:%M:%S"
  std::vector<Task> tasks;        // live tasks: dated first by date, then undated; sort order, id
  std::vector<Routine> routines;  // routine order
  std::vector<Note> notes;        // notes whose text is not blank, by date
  Settings settings;
};

Result<ExportDocument> build_export_document(Store& store);

// The notes whose text is not blank (Unicode white space), in ascending date order.
Result<std::vector<Note>> query_all_notes(Store& store);

// The document as a value tree with every object's keys in sorted order (the method result).
nlohmann::json export_document_to_json(const ExportDocument& doc);
// The document with members in declared order, record by record (the exported file's form).
nlohmann::ordered_json export_document_to_ordered_json(const ExportDocument& doc);
// The exported file's text: pretty JSON, two blanks per level, declared member order, non-ASCII
// characters unescaped, no line feed after the closing brace.
std::string write_export_document(const ExportDocument& doc);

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
