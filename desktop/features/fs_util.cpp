/*
 * Thin wrappers over POSIX calls that report failure as an errno value or as the desktop Error
 * record. Reads and writes loop until done and retry on EINTR. flush_folder fsyncs a directory and
 * drops any error. current_umask prefers the Umask line of /proc/self/status and falls back to
 * setting and restoring umask under a function-local mutex.
 */
#include "features/fs_util.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include <quillary/text.hpp>

namespace quillary::desktop {

// The text comes from the core's errno conversion, so this and io_error(int) share one wording.
std::string system_error_text(int err) { return io_error_to_core_errno(err).message; }

Error io_error(int err) { return from_core(io_error_to_core_errno(err)); }

Error io_error(std::string message) { return Error{codes::io, std::move(message)}; }

std::expected<std::filesystem::path, int> executable_path() {
  std::error_code ec;
  // Reading the /proc/self/exe link gives the running binary's path. On failure the error code's
  // value, an errno number, is returned.
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.value());
  return p;
}

std::string path_text(const std::filesystem::path& p) { return to_valid_utf8(p.native()); }

std::expected<std::string, int> read_whole_file(const std::filesystem::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  // O_CLOEXEC keeps the descriptor out of programs that other threads spawn while the file is
  // open.
  if (fd < 0) return std::unexpected(errno);
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // An interrupted read is retried. Any other error closes the descriptor and returns the
      // errno saved before close could change it.
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return std::unexpected(err);
    }
    // A read of 0 bytes is end of file, so an empty file gives an empty string.
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::expected<void, int> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    // A short write drops the bytes already written and loops for the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, int> flush_fd(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return std::unexpected(errno);
  }
  return {};
}

void flush_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened is skipped without a report.
  if (fd < 0) return;
  (void)flush_fd(fd);
  ::close(fd);
}

unsigned current_umask() {
  // Linux reports the mask in /proc/self/status; reading it leaves the mask alone, unlike umask(2),
  // whose set-and-restore would race with other threads creating files.
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // The number after "Umask:" is octal and strtoul skips the tab. For example "Umask:\t0022"
    // gives 18, which is 022.
    if (line.rfind("Umask:", 0) == 0) return static_cast<unsigned>(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
  // Fallback when the status line is missing. The mutex serialises callers of this function only,
  // so two of them never interleave the brief change to 022.
  static std::mutex m;
  std::lock_guard<std::mutex> g(m);
  mode_t old = ::umask(022);
  ::umask(old);
  return old;
}

}  // namespace quillary::desktop
