#pragma once
// The start-up timeline. When QUILLARY_TRACE_STARTUP names a file, each step of start-up appends
// one line "<wall-clock ms since the epoch, 3 decimals> <step>" to it, so a benchmark can line the
// program's steps up against the process's start time and the page's own performance clock.
// Without the variable a mark does nothing. Any thread may mark.
#include <string_view>

namespace quillary::desktop {

// Records `step` now when tracing is on.
void startup_mark(std::string_view step);

}  // namespace quillary::desktop
