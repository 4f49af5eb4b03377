#pragma once
// The start-up timeline. When QUILLARY_TRACE_STARTUP names a file, each step of start-up appends
// one line "<wall-clock ms since the epoch, 3 decimals> <step>" to it, so a benchmark can line the
// program's steps up against the process's start time and the page's own performance clock.
// Without the variable a mark does nothing. Any thread may mark.
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace quillary::desktop {

// Records `step` now when tracing is on.
void startup_mark(std::string_view step);

// Records `step` at `epoch_ms` (a time another process measured) when tracing is on.
void startup_mark_at(double epoch_ms, std::string_view step);

// True when QUILLARY_TRACE_STARTUP names a file that could be opened.
bool startup_tracing();

// While tracing, the page reports its first contentful paint through a message handler of this
// name, from a script the program adds to its own pages only then: {origin, paint}, the page's
// time origin in ms since the epoch and the paint's time after it (its performance clock).
inline constexpr char kPaintReportChannel[] = "qytrace";
extern const std::string_view kPaintReportScript;

struct PaintReport {
  double origin_ms;  // navigation start, ms since the epoch
  double paint_ms;   // first contentful paint, ms after origin_ms
};

// The report in a message, or nothing when it is not one (wrong shape, not finite, negative, or
// a paint more than a day after the origin).
std::optional<PaintReport> parse_paint_report(const nlohmann::json& message);

}  // namespace quillary::desktop
