#pragma once
// Writing the planner's two exports to disk: one JSON file chosen in a save dialog, or a folder
// of Markdown files inside a folder chosen in a folder dialog. The core builds the content; the
// Db lock is held only for the date and the content, never while a dialog is open or a file is
// written. What an export wrote is recorded so the page may reveal it later.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <quillary/export.hpp>

#include "features/replace_file.hpp"
#include "features/reveal.hpp"
#include "features/store_access.hpp"
#include "shell/error.hpp"

namespace quillary::desktop {

// ---- Dialogs (answered by the window's dialog facility; any thread may wait on them) ----

struct SaveDialogRequest {
  std::string proposed_name;            // "Quillary Export {date}.json"
  std::string filter_name;              // "JSON"
  std::vector<std::string> extensions;  // {"json"}
};
// The chosen file, none when the user cancelled, or a failure (code "io").
using SaveDialog = std::function<Result<std::optional<std::filesystem::path>>(const SaveDialogRequest&)>;
// The chosen folder, none when cancelled, or a failure (code "io").
using FolderDialog = std::function<Result<std::optional<std::filesystem::path>>()>;

// ---- Names on disk ----

// "Quillary Export {today}.json"
std::string proposed_export_file_name(std::string_view today);
// The n-th export folder candidate (n from 0): "Quillary Export", "Quillary Export {today}",
// then "Quillary Export {today} {n}" for n = 2, 3, ...
std::string export_folder_candidate(std::string_view today, std::size_t n);

// ---- Writers ----

// The JSON export file's bytes: the declared-order document, then one line feed.
std::string export_file_bytes(const quillary::ExportDocument& doc);
// The same bytes given to `sink` in pieces of about 1 MiB (a sink failure ends the writing and is
// answered).
Result<void> write_export_file(const quillary::ExportDocument& doc, const ContentSink& sink);

// Replaces `target` with the JSON export bytes (a new file gets 0666 less the file-creation mask).
Result<void> write_json_export(const std::filesystem::path& target, std::string_view bytes);

// Checks a relative path of the Markdown export: non-empty, plain names only (no root, no ".."
// anywhere, no "." at the start; a "." between names, doubled and trailing separators are passed
// over). Failure: code "io", "unsafe export path {quoted}".
Result<void> check_export_relative_path(std::string_view relative);

// Creates the export folder inside `chosen` (the first free candidate: nothing of that name, or an
// empty folder whose listing succeeds) and writes every file exclusively (0666 before the mask,
// parent folders 0777). Failures: code "io": "{chosen} is not a folder", "unsafe export path
// {quoted}", or the system's text. After a failure what was written stays.
Result<std::filesystem::path> create_export_folder(const std::filesystem::path& chosen,
                                                   const std::vector<quillary::ExportFile>& files,
                                                   std::string_view today);

// ---- Commands ----

// `export_json_to_file`: the date under the Db lock; the save dialog; the document under the Db
// lock; written by replace; the path recorded. Answers the path text, or null when cancelled.
Result<nlohmann::ordered_json> export_json_to_file(const StoreAccess& db, const SaveDialog& dialog,
                                                   RevealState& reveal);

// `export_markdown_to_folder`: the folder dialog; the date and the files under the Db lock; the
// export folder created and filled; its path recorded. Answers the folder's path text, or null.
Result<nlohmann::ordered_json> export_markdown_to_folder(const StoreAccess& db, const FolderDialog& dialog,
                                                         RevealState& reveal);

}  // namespace quillary::desktop
