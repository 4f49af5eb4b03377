#pragma once
// Revealing the program's own files in the file manager. Only the database file, the backups
// folder beside it and what this run's exports wrote may be shown; nothing else, also not through
// a symbolic link placed in one of those places.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "features/poison_mutex.hpp"
#include "shell/error.hpp"

namespace quillary::desktop {

// The database path (read-only) and the paths written by exports since start-up (files and
// folders, in the order written, duplicates kept; the list only grows).
struct RevealState {
  explicit RevealState(std::filesystem::path db) : db_path(std::move(db)) {}
  const std::filesystem::path db_path;
  PoisonMutex<std::vector<std::filesystem::path>> exported;
};

// Appends a path written by an export. A poisoned list drops it.
void record_export_path(RevealState& state, const std::filesystem::path& path);

// Whether two paths are equal, or `inner` lies inside `outer`, compared component by component
// (doubled separators, a trailing separator and "." components make no difference; no link is
// resolved).
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
bool path_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

// The check on the path as the page sent it (no link resolved, nothing made absolute): refused
// when any component is ".."; allowed when it is the database path, lies inside the folder
// "backups" beside the database file, or lies inside a recorded export path; refused otherwise
// and when the list is poisoned.
bool reveal_allowed(RevealState& state, std::string_view path);

// The same three places, for a canonical path (every link resolved): allowed only when it lies
// inside the canonical form of one of them. Places that cannot be made canonical are skipped.
bool reveal_allowed_canonical(RevealState& state, const std::filesystem::path& canonical);

// Shows one canonical path in the file manager (selects it in its folder). Failure: code "io".
using Revealer = std::function<Result<void>(const std::filesystem::path& canonical)>;

// `reveal_path`: `reveal_allowed`, else code "not_allowed", "{path} is not a Quillary file" (the
// path as sent); then the canonical path (failure: "io" with the system's text, e.g. a file that
// no longer exists); then `reveal_allowed_canonical`, else the same "not_allowed"; then the
// revealer. Answers null.
Result<nlohmann::ordered_json> reveal_path(RevealState& state, std::string_view path, const Revealer& reveal);

// Where the notices file of the libraries, fonts and licences in use lies inside the resources
// folder.
inline constexpr char kNoticesRelativePath[] = "third_party/THIRD_PARTY_NOTICES.md";
inline constexpr char kNoticesMissing[] = "the third-party notices are not in this build";

// `reveal_notices`: the resources folder (the paths facility's; a failure to find it is passed as
// an error) joined with the notices path must be a regular file, else code
// "not_found" with kNoticesMissing; then canonical ("io"), then the revealer. Not subject to
// `reveal_allowed`. Answers null.
Result<nlohmann::ordered_json> reveal_notices(const Result<std::filesystem::path>& resources_folder,
                                              const Revealer& reveal);

// A file:// URI for an absolute path: every byte outside the unreserved set and "/" is
// percent-encoded ("/a b" -> "file:///a%20b").
std::string file_uri(const std::filesystem::path& absolute);

}  // namespace quillary::desktop
