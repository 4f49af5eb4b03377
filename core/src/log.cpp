#include "quillary/log.hpp"

#include <unistd.h>

#include <mutex>
#include <string>
#include <utility>

namespace quillary {

namespace {

// Made on first use and never destroyed: a warning may be written while the process exits.
std::mutex& sink_mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

WarningSink& installed_sink() {
  static auto* sink = new WarningSink;
  return *sink;
}

void write_to_stderr(std::string_view message) {
  std::string line = "[quillary] warning: ";
  line.append(message);
  line.push_back('\n');
  // One write, so that lines of several threads never interleave.
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

WarningSink set_warning_sink(WarningSink sink) {
  std::lock_guard lock(sink_mutex());
  return std::exchange(installed_sink(), std::move(sink));
}

void warn(std::string_view message) {
  WarningSink sink;
  {
    std::lock_guard lock(sink_mutex());
    sink = installed_sink();
  }
  if (sink) {
    sink(message);
  } else {
    write_to_stderr(message);
  }
}

}  // namespace quillary
