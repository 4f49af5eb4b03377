/*
 * Keeps the start-up timeline. trace opens the file named by QUILLARY_TRACE_STARTUP once. Each
 * mark writes one flushed line under the mutex, so lines from different threads don't interleave,
 * and startup_mark stamps the wall-clock time itself. The page script posts its first contentful
 * paint, and parse_paint_report checks that message.
 */
#include "startup_trace.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace quillary::desktop {

namespace {

struct Trace {
  std::mutex lock;
  std::FILE* file = nullptr;
};

Trace& trace() {
  static Trace* t = [] {
    auto* made = new Trace;  // lives until exit: marks may come from any thread until then
    // An empty variable counts as unset, and a failed open leaves file null; either way tracing
    // stays off for the run.
    if (const char* path = std::getenv("QUILLARY_TRACE_STARTUP"); path && *path) made->file = std::fopen(path, "a");
    return made;
  }();
  return *t;
}

}  // namespace

void startup_mark_at(double epoch_ms, std::string_view step) {
  Trace& t = trace();
  // file is only set inside the static initializer, which finishes before any caller gets the
  // Trace, so reading it without the lock is fine.
  if (!t.file) return;
  std::lock_guard guard(t.lock);
  // "%.*s" takes the length explicitly because a string_view need not end in a null byte.
  std::fprintf(t.file, "%.3f %.*s\n", epoch_ms, static_cast<int>(step.size()), step.data());
  std::fflush(t.file);
}

void startup_mark(std::string_view step) {
  // This is checked before reading the clock, so an untraced run pays only for this test.
  if (!trace().file) return;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  startup_mark_at(std::chrono::duration<double, std::milli>(now).count(), step);
}

bool startup_tracing() { return trace().file != nullptr; }

// buffered: true delivers a paint that happened before the script ran. The observer disconnects at
// the first contentful paint, and without the qytrace handler or PerformanceObserver the script
// does nothing.
const std::string_view kPaintReportScript = R"JS(;(() => {
  'use strict'
  const handlers = window.webkit && window.webkit.messageHandlers
  const channel = handlers && handlers.qytrace
  if (!channel || typeof PerformanceObserver !== 'function') return
  const observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      if (entry.name !== 'first-contentful-paint') continue
      observer.disconnect()
      channel.postMessage({ origin: performance.timeOrigin, paint: entry.startTime })
    }
  })
  try {
    observer.observe({ type: 'paint', buffered: true })
  } catch {
    // no paint timing in this engine: nothing is reported
  }
})()
)JS";

std::optional<PaintReport> parse_paint_report(const nlohmann::json& message) {
  if (!message.is_object()) return std::nullopt;
  auto origin = message.find("origin");
  auto paint = message.find("paint");
  // Each member must exist and be a JSON number; a quoted number or a boolean is refused.
  if (origin == message.end() || paint == message.end() || !origin->is_number() || !paint->is_number()) {
    return std::nullopt;
  }
  PaintReport report{origin->get<double>(), paint->get<double>()};
  constexpr double kDayMs = 24.0 * 60 * 60 * 1000;
  // kDayMs is 86,400,000, so a paint of 86400001 is refused and 86400000 passes. A paint of 0 is
  // accepted, while an origin of 0 or below is refused.
  if (!std::isfinite(report.origin_ms) || !std::isfinite(report.paint_ms) || report.origin_ms <= 0 ||
      report.paint_ms < 0 || report.paint_ms > kDayMs) {
    return std::nullopt;
  }
  return report;
}

}  // namespace quillary::desktop
