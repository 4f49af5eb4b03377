#pragma once
// stderr of quillary-mcp: the server's own lines ("quillary-mcp: ...") and the log writer that
// prints warnings and errors of the protocol layer, one line each, with a UTC time stamp, the
// level and the source, never in colour. Both share one lock and write each line with a single
// write(2), so lines from different threads never interleave.
#include <string_view>

namespace qmcp {

enum class LogLevel { trace, debug, info, warn, error };

// Writes `text` and a line feed to stderr as one write.
void stderr_line(std::string_view text);

// Installs the log writer: from now on log_event prints warnings and errors. Before it is
// installed, and for the lower levels always, events are dropped.
void install_log_writer();

// One event of the protocol layer: "2026-11-16T09:30:00.123456Z ERROR mcp::transport: message".
void log_event(LogLevel level, std::string_view source, std::string_view message);

}  // namespace qmcp
