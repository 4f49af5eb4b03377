#include "transport.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log.hpp"

namespace qmcp {

namespace {
constexpr std::string_view kSource = "mcp::transport";
// Content bytes of the longest line (its line feed excluded).
constexpr std::size_t kMaxContent = kMaxLineBytes - 1;

void release(std::string& s) { std::string().swap(s); }
}  // namespace

bool LineReader::fill() {
  if (eof_) return false;
  for (;;) {
    ssize_t n = ::read(fd_, buf_, sizeof buf_);
    if (n > 0) {
      pos_ = 0;
      len_ = static_cast<std::size_t>(n);
      return true;
    }
    if (n == 0) {
      eof_ = true;
      return false;
    }
    if (errno == EINTR) continue;
    log_event(LogLevel::error, kSource,
              std::string("Error reading from stream: ") + std::strerror(errno));
    eof_ = true;
    return false;
  }
}

LineReader::Status LineReader::next(std::string& out) {
  // Give back the memory of an earlier long line; small buffers are kept for reuse.
  if (out.capacity() > (1u << 20)) release(out);
  out.clear();
  bool skipping = false;
  for (;;) {
    if (pos_ == len_ && !fill()) {
      if (skipping)
        log_event(LogLevel::error, kSource,
                  "Incoming message exceeded the maximum line length, discarding it");
      if (skipping || out.empty()) {
        release(out);
        return Status::eof;
      }
      strip_line(out);
      return Status::line;
    }
    const char* start = buf_ + pos_;
    std::size_t avail = len_ - pos_;
    const void* nl = std::memchr(start, '\n', avail);
    std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) : avail;
    pos_ += take + (nl ? 1 : 0);
    if (!skipping) {
      if (out.size() + take > kMaxContent) {
        // Too long: drop what was collected and skip the rest of this line.
        release(out);
        skipping = true;
      } else {
        if (out.capacity() < out.size() + take) {
          std::size_t want = std::max(out.size() + take, out.capacity() * 2);
          out.reserve(std::min(want, kMaxContent));
        }
        out.append(start, take);
      }
    }
    if (nl) {
      if (skipping) {
        log_event(LogLevel::error, kSource,
                  "Incoming message exceeded the maximum line length, discarding it");
        skipping = false;
        out.clear();
        continue;
      }
      strip_line(out);
      return Status::line;
    }
  }
}

void strip_line(std::string& line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() >= 3 && static_cast<unsigned char>(line[0]) == 0xEF &&
      static_cast<unsigned char>(line[1]) == 0xBB && static_cast<unsigned char>(line[2]) == 0xBF)
    line.erase(0, 3);
}

LineWriter::LineWriter(int fd) : fd_(fd) {
  // A refusal (above the system's pipe size limit or the user's pipe allowance) keeps the pipe
  // as it is: only the number of writes per answer changes.
  struct stat st{};
  if (::fstat(fd_, &st) == 0 && S_ISFIFO(st.st_mode) && ::fcntl(fd_, F_GETPIPE_SZ) < kPipeBytes) {
    (void)::fcntl(fd_, F_SETPIPE_SZ, kPipeBytes);
  }
}

bool LineWriter::send(std::string_view json) {
  std::lock_guard lock(mutex_);
  if (closed_.load()) return false;
  // The message and its line feed go out together without first being copied into one buffer.
  static constexpr char kLineFeed = '\n';
  std::string_view parts[2] = {json, std::string_view(&kLineFeed, 1)};
  std::size_t first = 0;
  while (first < 2) {
    iovec io[2];
    int count = 0;
    for (std::size_t i = first; i < 2; ++i) {
      io[count].iov_base = const_cast<char*>(parts[i].data());
      io[count].iov_len = parts[i].size();
      ++count;
    }
    ssize_t n = ::writev(fd_, io, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      closed_.store(true);
      return false;
    }
    auto written = static_cast<std::size_t>(n);
    while (first < 2 && written >= parts[first].size()) {
      written -= parts[first].size();
      ++first;
    }
    if (first < 2) parts[first].remove_prefix(written);
  }
  return true;
}

}  // namespace qmcp
