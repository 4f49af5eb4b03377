/*
 * Reads a whole file from a path the program does not control. Anything but a regular file is
 * refused, and so is any file over a byte bound. Each failure comes back as an error number and a
 * text, and err is 0 for a refusal.
 */
#include "outside_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <quillary/error.hpp>

namespace quillary::desktop {

namespace {

// Keeps the system's error number and takes its text from io_error_to_core_errno.
std::unexpected<OutsideReadFailure> system_failure(int err) {
  return std::unexpected(OutsideReadFailure{err, io_error_to_core_errno(err).message});
}

std::unexpected<OutsideReadFailure> refused(std::string text) {
  return std::unexpected(OutsideReadFailure{0, std::move(text)});
}

std::string size_text(std::size_t bytes) {
  // A limit of 16 << 20 reads "16 MiB"; a limit of 64 reads "64 bytes".
  if (bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

std::expected<std::string, OutsideReadFailure> read_outside_file(const std::filesystem::path& path,
                                                                 std::size_t limit) {
  struct stat st {};
  // stat follows symbolic links and runs before open, so a pipe or device is refused without ever
  // being opened.
  if (::stat(path.c_str(), &st) != 0) return system_failure(errno);
  if (!S_ISREG(st.st_mode)) return refused("not a regular file");
  // O_NONBLOCK keeps open from waiting if a pipe was put at the path after the stat.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return system_failure(errno);
  // Closes the descriptor on every return path below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // Checks again on the open descriptor, because the path may have been replaced between stat and
  // open.
  if (::fstat(fd, &st) != 0) return system_failure(errno);
  if (!S_ISREG(st.st_mode)) return refused("not a regular file");
  if (static_cast<unsigned long long>(st.st_size) > limit) return refused("larger than " + size_text(limit));
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_failure(errno);
    }
    if (n == 0) break;
    // The file may grow after fstat, so the running total is checked again against the limit.
    if (out.size() + static_cast<std::size_t>(n) > limit) return refused("larger than " + size_text(limit));
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace quillary::desktop
