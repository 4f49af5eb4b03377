/*
 * Writes a file's whole content by creating a uniquely named temporary in the target's folder,
 * writing and fsyncing it, renaming it over the target, and then fsyncing the folder. A rename
 * within one folder replaces the target in one step, so a reader sees either the old content or
 * the new. Each failure after the temporary is created closes it if still open and unlinks it
 * before returning.
 */
#include "atomic_file.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quillary::desktop {

namespace {
// With the process id, this gives each write its own temporary name across threads and processes.
std::atomic<unsigned> g_counter{0};

std::unexpected<Error> io_failure(std::string_view action, const std::filesystem::path& path, int err) {
  return fail(codes::io, std::string(action) + " " + path.string() + ": " + std::strerror(err));
}

// Loops over short writes and retries a write interrupted by a signal; any other error ends it
// with false and errno set.
bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}
}  // namespace

Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view content) {
  const auto dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  const auto tmp = dir / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                          std::to_string(g_counter.fetch_add(1)) + ".tmp");
  // O_EXCL fails instead of reusing an existing file, and O_NOFOLLOW refuses a symbolic link at
  // the temporary's name.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return io_failure("cannot create", tmp, errno);
  // errno is saved first because close and unlink may overwrite it before the message is built.
  auto abandon = [&](std::string_view action, const std::filesystem::path& what) {
    int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return io_failure(action, what, err);
  };
  // A narrower mode of the existing target is kept.
  struct stat st {};
  // The target's mode is copied only when its permission bits all lie within 0600: 0400 is kept,
  // while a target with 0644 gets a new file with 0600.
  if (::stat(target.c_str(), &st) == 0 && (st.st_mode & 0777 & ~0600) == 0) ::fchmod(fd, st.st_mode & 0777);
  if (!write_all(fd, content)) return abandon("cannot write", tmp);
  if (::fsync(fd) != 0) return abandon("cannot flush", tmp);
  // close can still report a write error, so it is checked before the rename can make the file
  // visible.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return io_failure("cannot write", tmp, err);
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return io_failure("cannot replace", target, err);
  }
  // Flushing the folder is best effort: the rename has already succeeded, so a failure here is
  // ignored.
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace quillary::desktop
