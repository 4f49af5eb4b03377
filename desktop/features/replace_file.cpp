/*
 * Implements whole-file replacement: replace_file wraps its bytes in a producer and hands it to
 * replace_file_streamed, which picks the final mode, creates an exclusive temporary file beside
 * the target, streams the producer's pieces into it, flushes it, runs the optional hook, sets the
 * final mode and renames the file over the target. A process-wide atomic counter together with the
 * process id gives each temporary name its own value across threads and processes. Every failure
 * after the temporary file exists goes through one cleanup that closes and unlinks it.
 */
#include "features/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include <quillary/text.hpp>

#include "features/fs_util.hpp"

namespace quillary::desktop {

namespace {

// Shared by all threads; each fetch-and-increment gives an attempt its own n, so concurrent
// writers of one target get different temporary names.
std::atomic<unsigned long> g_attempt{0};

std::filesystem::path temp_path(const std::filesystem::path& folder, const std::string& name,
                                TempNameStyle style) {
  // Example: name "config.json", pid 4242 and attempt 7 in the default style give
  // ".config.json.4242.7.quillary-tmp".
  std::string n = "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(g_attempt++) +
                  (style == TempNameStyle::quillary_tmp ? ".quillary-tmp" : ".tmp");
  return folder / n;
}

}  // namespace

Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes,
                          const ReplaceOptions& options) {
  return replace_file_streamed(target, [bytes](const ContentSink& sink) { return sink(bytes); }, options);
}

Result<void> replace_file_streamed(const std::filesystem::path& target, const ContentProducer& produce,
                                   const ReplaceOptions& options) {
  const std::filesystem::path name = target.filename();
  if (name.empty() || name == "." || name == "..") return std::unexpected(io_error("no file name"));
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";

  mode_t final_mode;
  struct stat st {};
  // stat follows links, so a link at the target lends the linked file's permission bits; only
  // ENOENT counts as a new file, and any other error ends the call here.
  if (::stat(target.c_str(), &st) == 0) {
    final_mode = st.st_mode & 07777;
  } else if (errno == ENOENT) {
    final_mode = options.new_file_mode & 07777;
    if (options.new_file_mode_less_umask) final_mode &= ~static_cast<mode_t>(current_umask());
  } else {
    return std::unexpected(io_error(errno));
  }
  // Example: a final mode of 0640 gives 0600 for the temporary file and 0400 gives 0400, so no
  // group or other bit is set while data is written.
  const mode_t temp_mode = final_mode & 0600;

  std::filesystem::path temp;
  int fd = -1;
  // Up to 100 names are tried; only EEXIST moves on to the next attempt number, and any other open
  // error is returned at once.
  for (int tries = 0; tries < 100 && fd < 0; ++tries) {
    temp = temp_path(folder, to_valid_utf8(name.native()), options.style);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, temp_mode);
    if (fd < 0 && errno != EEXIST) return std::unexpected(io_error(errno));
  }
  if (fd < 0) return std::unexpected(io_error(EEXIST));

  auto abandon = [&](Error e) -> Result<void> {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(std::move(e));
  };

  // The creation mask may have narrowed the mode further; make sure it is no wider than 0600.
  if (::fchmod(fd, temp_mode) != 0) return abandon(io_error(errno));
  const ContentSink sink = [fd](std::string_view piece) -> Result<void> {
    if (auto w = write_all(fd, piece); !w) return std::unexpected(io_error(w.error()));
    return {};
  };
  if (auto produced = produce(sink); !produced) return abandon(produced.error());
  if (auto f = flush_fd(fd); !f) return abandon(io_error(f.error()));
  if (options.after_write) {
    if (auto hook = options.after_write(temp); !hook) return abandon(hook.error());
  }
  if (::fchmod(fd, final_mode) != 0) return abandon(io_error(errno));
  // rename replaces a link at the target instead of writing through it; the descriptor stays open
  // until afterwards, so abandon can still close it.
  if (::rename(temp.c_str(), target.c_str()) != 0) return abandon(io_error(errno));
  ::close(fd);
  flush_folder(folder);
  return {};
}

}  // namespace quillary::desktop
