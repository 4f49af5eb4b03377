#pragma once
// The web view's repaints. When QUILLARY_TRACE_REPAINTS names a file, each time the window draws
// the web view one line "<monotonic ms, 1 decimal> <x>,<y> <width>x<height> ..." is appended to it,
// one rectangle per part drawn, in the view's own pixels. A test or a benchmark reads it to see how
// much of the window a change on the page repaints: without GPU compositing the page's pixels for
// every one of those rectangles are drawn on the web process's main thread. Without the variable
// nothing is written. Main thread only.
#include <span>
#include <string>

namespace quillary::desktop {

struct RepaintRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// True when QUILLARY_TRACE_REPAINTS names a file that could be opened.
bool repaint_tracing();

// Appends one draw's rectangles at the monotonic time `ms` when tracing is on.
void trace_repaint(double ms, std::span<const RepaintRect> rects);

// The line trace_repaint writes, without its line end.
std::string repaint_line(double ms, std::span<const RepaintRect> rects);

}  // namespace quillary::desktop
