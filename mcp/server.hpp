#pragma once
// The server state shared by all requests and the body of one tool call: the store lock, the
// tool lookup, the user's access setting, the tool run, and the `context` object that tells the
// assistant the local date, weekday, time and time zone.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "jsonio.hpp"
#include "quillary/store.hpp"
#include "session.hpp"
#include "tools.hpp"

namespace qmcp {

using ToolDispatcher = std::function<ToolOutcome(quillary::Store&, const std::string& actor,
                                                 std::string_view name, const json& args,
                                                 int level)>;

struct ServerState {
  explicit ServerState(quillary::Store s) : store(std::move(s)) {}
  std::mutex store_mutex;  // held for the whole of each tool call
  quillary::Store store;
  ToolDispatcher dispatch = run_tool;  // replaceable in tests
};

// One tool call, run on the worker thread. Unknown names give ToolNotFound (before the settings
// are read); every other outcome is an answer with the context added.
CallResult call_tool_blocking(ServerState& state, const std::string& actor,
                              const std::string& name, const json& args);

// The access refusals.
inline constexpr std::string_view kAccessOffMessage =
    "Access for assistants is turned off in Quillary's settings, so Quillary cannot be read or "
    "changed. Tell the user; only they can turn it back on in the app.";
inline constexpr std::string_view kReadOnlyMessage =
    "Quillary is read-only for assistants (set in Quillary's settings), so nothing was changed. "
    "Tell the user what you would change, or ask them to allow changes in the app.";

// {today, weekday, now, timezone} from one reading of the store's clock.
json context_object(const quillary::Store& store);

// The error answer of a ToolError: error {code, message}, the extras beside it, and the context.
json error_answer(const ToolError& error, const json& context);

// The local time zone's name: from TZ, else from the /etc/localtime link; worked out once.
std::optional<std::string> local_timezone_name();
// The rules behind it, given TZ's value (none when unset) and the link target (none when
// /etc/localtime is not a link).
std::optional<std::string> timezone_name_from(std::optional<std::string_view> tz,
                                              std::optional<std::string_view> link_target);
// A UTC offset in seconds as "+HH:MM", with ":SS" only when it has seconds.
std::string utc_offset_text(long offset_seconds);

}  // namespace qmcp
