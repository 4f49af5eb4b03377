#include "startup_trace.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace quillary::desktop {

namespace {

struct Trace {
  std::mutex lock;
  std::FILE* file = nullptr;
};

Trace& trace() {
  static Trace* t = [] {
    auto* made = new Trace;  // lives until exit: marks may come from any thread until then
    if (const char* path = std::getenv("QUILLARY_TRACE_STARTUP"); path && *path) made->file = std::fopen(path, "a");
    return made;
  }();
  return *t;
}

}  // namespace

void startup_mark(std::string_view step) {
  Trace& t = trace();
  if (!t.file) return;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const double ms = std::chrono::duration<double, std::milli>(now).count();
  std::lock_guard guard(t.lock);
  std::fprintf(t.file, "%.3f %.*s\n", ms, static_cast<int>(step.size()), step.data());
  std::fflush(t.file);
}

}  // namespace quillary::desktop
