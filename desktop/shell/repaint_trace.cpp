/*
 * Writes the repaint trace. trace_file opens the file named by QUILLARY_TRACE_REPAINTS once, on
 * first use, for appending. repaint_tracing reports whether that open worked, and trace_repaint
 * formats each draw with repaint_line and writes it as one flushed line.
 */
#include "repaint_trace.hpp"

#include <cstdio>
#include <cstdlib>

namespace quillary::desktop {

namespace {

std::FILE* trace_file() {
  // The lambda runs only once, so an unset or empty variable or a failed open leaves null for the
  // whole run.
  static std::FILE* file = [] {
    const char* path = std::getenv("QUILLARY_TRACE_REPAINTS");
    return path && *path ? std::fopen(path, "a") : nullptr;
  }();
  return file;
}

}  // namespace

bool repaint_tracing() { return trace_file() != nullptr; }

std::string repaint_line(double ms, std::span<const RepaintRect> rects) {
  char part[128];
  // "%.1f" rounds the time to one decimal, e.g. 65430585.84 becomes "65430585.8"; "%g" below drops
  // trailing zeros, so 1099.0 is written "1099" and 0.5 stays "0.5".
  std::snprintf(part, sizeof part, "%.1f", ms);
  std::string line = part;
  for (const auto& r : rects) {
    std::snprintf(part, sizeof part, " %g,%g %gx%g", r.x, r.y, r.width, r.height);
    line += part;
  }
  return line;
}

void trace_repaint(double ms, std::span<const RepaintRect> rects) {
  std::FILE* file = trace_file();
  if (!file) return;
  std::fprintf(file, "%s\n", repaint_line(ms, rects).c_str());
  // Flushing each line lets a reader of the file see every draw while the program is still
  // running.
  std::fflush(file);
}

}  // namespace quillary::desktop
