/*
 * Writes the planner's two exports to disk: the core's JSON document streamed into a replaced
 * file, or the core's Markdown files written into a newly made export folder. Each command reads
 * what it needs from the core through `db` in short holds of the Db lock, shows its dialog and
 * writes files outside those holds, and records the written path in `reveal` only after success.
 * Folder naming walks numbered candidates until one is free. Each relative path is checked before
 * its file is created exclusively. Sink and system failures come back as Result errors.
 */
#include "features/exports.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <quillary/text.hpp>

#include "features/fs_util.hpp"
#include "features/replace_file.hpp"

namespace quillary::desktop {

namespace fs = std::filesystem;

std::string proposed_export_file_name(std::string_view today) {
  return "Quillary Export " + std::string(today) + ".json";
}

// With today "2026-03-10": n = 0 gives the bare name, n = 1 adds the date, and n = 3 gives
// "Quillary Export 2026-03-10 3". No candidate ends in " 1".
std::string export_folder_candidate(std::string_view today, std::size_t n) {
  if (n == 0) return "Quillary Export";
  std::string name = "Quillary Export " + std::string(today);
  if (n >= 2) name += " " + std::to_string(n);
  return name;
}

std::string export_file_bytes(const quillary::ExportDocument& doc) {
  std::string out = quillary::write_export_document(doc);
  out.push_back('\n');
  return out;
}

// The core writer hands each piece to the lambda. When the sink fails, its error is kept in
// `sink_failure`, and the core only sees an io copy that stops its writing. The closing line feed
// is sent only after the whole document has gone through.
Result<void> write_export_file(const quillary::ExportDocument& doc, const ContentSink& sink) {
  std::optional<Error> sink_failure;
  auto written = quillary::write_export_document(doc, [&](std::string_view piece) -> quillary::Result<void> {
    if (auto r = sink(piece); !r) {
      sink_failure = r.error();
      return quillary::fail(quillary::ErrorCode::io, r.error().message);
    }
    return {};
  });
  // This is checked before `written`, because after a sink failure `written` holds the rewrapped
  // copy, and the sink's own code and message are what is answered.
  if (sink_failure) return std::unexpected(*sink_failure);
  if (!written) return std::unexpected(from_core(written.error()));
  return sink("\n");
}

Result<void> write_json_export(const fs::path& target, std::string_view bytes) {
  ReplaceOptions options;
  // With a umask of 022 a newly created file gets 0644. An existing file is replaced.
  options.new_file_mode = 0666;
  options.new_file_mode_less_umask = true;
  return replace_file(target, bytes, options);
}

Result<void> check_export_relative_path(std::string_view relative) {
  auto unsafe = [&] { return fail(codes::io, "unsafe export path " + quillary::quote_text(relative)); };
  if (relative.empty() || relative.front() == '/') return unsafe();
  bool first = true;
  bool any_name = false;
  std::size_t start = 0;
  // The `<=` also visits the part after the last separator. For "a/b/" the parts are "a", "b" and
  // "", and the loop stops when `start` reaches 5.
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    std::string_view part = relative.substr(start, end - start);
    if (part == "..") return unsafe();
    // "." is refused only as the first part, so "./a.md" fails and "a/./b.md" passes.
    if (part == ".") {
      if (first) return unsafe();
    } else if (!part.empty()) {
      any_name = true;
    }
    first = false;
    start = end + 1;
  }
  if (!any_name) return unsafe();
  return {};
}

namespace {

// Free: nothing of that name, or an empty folder whose listing succeeds.
bool candidate_free(const fs::path& p) {
  // `lstat` judges a symbolic link by itself, so a link, even to an empty folder, is not a
  // directory and counts as taken. Any lstat failure counts as free.
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return true;
  if (!S_ISDIR(st.st_mode)) return false;
  std::error_code ec;
  fs::directory_iterator it(p, ec);
  // A folder that cannot be listed counts as taken.
  if (ec) return false;
  return it == fs::directory_iterator();
}

Result<void> make_folders(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);  // 0777 before the mask
  if (ec) return std::unexpected(from_core(io_error_to_core(ec)));
  return {};
}

Result<void> write_new_file(const fs::path& p, std::string_view content) {
  // O_EXCL makes an existing entry at `target` a failure rather than an overwrite. O_NOFOLLOW
  // refuses a link as the last component.
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(io_error(errno));
  auto w = write_all(fd, content);
  // errno is saved at once. A write failure is answered before a close failure.
  int close_err = ::close(fd) == 0 ? 0 : errno;
  if (!w) return std::unexpected(io_error(w.error()));
  if (close_err != 0) return std::unexpected(io_error(close_err));
  return {};
}

}  // namespace

Result<fs::path> create_export_folder(const fs::path& chosen, const std::vector<quillary::ExportFile>& files,
                                      std::string_view today) {
  struct stat st {};
  // `stat` follows links, so a link to a folder is accepted as the chosen place.
  if (::stat(chosen.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return fail(codes::io, path_text(chosen) + " is not a folder");
  }
  fs::path folder;
  // The loop is unbounded and ends at the first free candidate. If the bare and the dated names
  // are both taken, n = 2 is used.
  for (std::size_t n = 0;; ++n) {
    folder = chosen / export_folder_candidate(today, n);
    if (candidate_free(folder)) break;
  }
  if (auto made = make_folders(folder); !made) return std::unexpected(made.error());
  for (const auto& file : files) {
    if (auto ok = check_export_relative_path(file.path); !ok) return std::unexpected(ok.error());
    // `check_export_relative_path` has already refused roots and "..", so `target` stays inside
    // `folder`.
    const fs::path target = folder / fs::path(file.path).relative_path();
    if (target.has_parent_path()) {
      if (auto made = make_folders(target.parent_path()); !made) return std::unexpected(made.error());
    }
    // Files are written in the listed order. The first failure returns at once and leaves the
    // folder and earlier files in place.
    if (auto w = write_new_file(target, file.content); !w) return std::unexpected(w.error());
  }
  return folder;
}

Result<nlohmann::ordered_json> export_json_to_file(const StoreAccess& db, const SaveDialog& dialog,
                                                   RevealState& reveal) {
  std::string today;
  // The date is read in its own short hold, so the dialog can propose a dated name without the
  // lock being held while it is open.
  if (auto locked = db([&](quillary::Store& s) { today = s.today(); }); !locked) {
    return std::unexpected(locked.error());
  }
  auto chosen = dialog(SaveDialogRequest{proposed_export_file_name(today), "JSON", {"json"}});
  if (!chosen) return std::unexpected(chosen.error());
  // On cancel the answer is JSON null, and nothing is written or recorded.
  if (!*chosen) return nullptr;
  const fs::path target = **chosen;

  // Under the lock only the export's records are read; the text is written after it is released.
  quillary::Result<quillary::ExportDocument> doc = quillary::fail(quillary::ErrorCode::db, "not read");
  if (auto locked = db([&](quillary::Store& s) { doc = quillary::build_export_document(s); }); !locked) {
    return std::unexpected(locked.error());
  }
  // The document is complete here. All formatting and disk work below runs after the lock is
  // released.
  if (!doc) return std::unexpected(from_core(doc.error()));
  ReplaceOptions options;
  options.new_file_mode = 0666;
  options.new_file_mode_less_umask = true;
  auto written = replace_file_streamed(
      target, [&](const ContentSink& sink) { return write_export_file(*doc, sink); }, options);
  if (!written) return std::unexpected(written.error());
  // The path is recorded only after a successful replace, so a failure leaves `reveal` unchanged.
  record_export_path(reveal, target);
  return path_text(target);
}

Result<nlohmann::ordered_json> export_markdown_to_folder(const StoreAccess& db, const FolderDialog& dialog,
                                                         RevealState& reveal) {
  // Here the dialog comes first, before any hold, so a poisoned lock is only seen after the user
  // has chosen.
  auto chosen = dialog();
  if (!chosen) return std::unexpected(chosen.error());
  if (!*chosen) return nullptr;

  std::string today;
  quillary::Result<std::vector<quillary::ExportFile>> files = quillary::fail(quillary::ErrorCode::db, "not read");
  // The date and the files are read in one hold, so the folder's dated name and the content come
  // from the same state.
  if (auto locked = db([&](quillary::Store& s) {
        today = s.today();
        files = quillary::build_markdown_export(s);
      });
      !locked) {
    return std::unexpected(locked.error());
  }
  if (!files) return std::unexpected(from_core(files.error()));
  // Creating and filling the folder happens outside the lock.
  auto folder = create_export_folder(**chosen, *files, today);
  if (!folder) return std::unexpected(folder.error());
  record_export_path(reveal, *folder);
  return path_text(*folder);
}

}  // namespace quillary::desktop
