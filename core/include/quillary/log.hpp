#pragma once
// The core's warnings: conditions that fail no call but that someone looking after the program
// should be able to see (an index that could not be built, for example). Errors are never
// warnings: they come back as CoreError values.
#include <functional>
#include <string_view>

namespace quillary {

// Receives one warning: a single line of English text without a line feed.
using WarningSink = std::function<void(std::string_view message)>;

// Installs the process's warning sink and returns the one it replaces. An empty function restores
// the default, which writes "[quillary] warning: {message}" and a line feed to stderr. Safe to call
// from any thread; a sink may be called from any thread that uses a Store.
WarningSink set_warning_sink(WarningSink sink);

// Hands `message` to the installed sink.
void warn(std::string_view message);

}  // namespace quillary
