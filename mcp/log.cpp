/*
 * Serialises everything the server writes to stderr. Both plain lines and log events are built
 * whole in one string, then written under one mutex with a loop that retries partial and
 * interrupted writes. Log events are dropped until install_log_writer has run, and below warn
 * always. Time stamps are UTC with microseconds.
 */
#include "log.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace qmcp {
namespace {

// A function-local static is built thread-safely on its first call, from whichever thread gets
// there first.
std::mutex& stderr_mutex() {
  static std::mutex m;
  return m;
}

// Atomic, so one thread may read it while another sets it.
std::atomic<bool> g_log_installed{false};

void write_all_stderr(std::string_view data) {
  std::lock_guard lock(stderr_mutex());
  // write may accept only part of the data; the loop sends the rest while still holding the lock.
  while (!data.empty()) {
    ssize_t n = ::write(STDERR_FILENO, data.data(), data.size());
    if (n < 0) {
      // A signal interrupted the write before anything was written, so it is tried again.
      if (errno == EINTR) continue;
      return;  // nowhere left to report to
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// " INFO" and " WARN" are padded to five characters so the columns after the level line up.
std::string_view level_word(LogLevel level) {
  switch (level) {
    case LogLevel::trace: return "TRACE";
    case LogLevel::debug: return "DEBUG";
    case LogLevel::info: return " INFO";
    case LogLevel::warn: return " WARN";
    case LogLevel::error: return "ERROR";
  }
  // Reached only for a value outside the enum.
  return "ERROR";
}

std::string utc_stamp() {
  using namespace std::chrono;
  auto now = system_clock::now();
  auto secs = time_point_cast<seconds>(now);
  // The fraction is now minus now truncated to whole seconds; 09:30:00.123456 gives 123456.
  auto micros = duration_cast<microseconds>(now - secs).count();
  std::time_t t = system_clock::to_time_t(secs);
  std::tm tm{};
  // gmtime_r fills a caller-owned tm, so concurrent calls do not share a buffer.
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<long long>(micros));
  return buf;
}

}  // namespace

void stderr_line(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  write_all_stderr(line);
}

void install_log_writer() { g_log_installed.store(true); }

void log_event(LogLevel level, std::string_view source, std::string_view message) {
  // Relies on the enum order: trace, debug and info all compare below warn.
  if (!g_log_installed.load() || level < LogLevel::warn) return;
  std::string line = utc_stamp();
  line += ' ';
  line += level_word(level);
  line += ' ';
  line += source;
  line += ": ";
  // One event is one line: a line break inside the message would split it.
  for (char c : message) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
  line.push_back('\n');
  write_all_stderr(line);
}

}  // namespace qmcp
