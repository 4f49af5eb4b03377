/*
 * Runs one tool call under the store lock and builds its answer, and works out the time-zone text
 * for the context object. call_tool_blocking takes the store mutex, rolls back any open
 * transaction before and after the call, looks the tool up, reads the access setting from the
 * store at each call, then dispatches at read or write level or refuses. It adds the context from
 * context_object to the value, the written object or the error answer. The zone name comes from TZ
 * or the /etc/localtime link and is worked out once per process; when neither gives a name, the
 * current UTC offset is used.
 */
#include "server.hpp"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>

#include "convert.hpp"
#include "quillary/dates.hpp"
#include "quillary/settings.hpp"
#include "quillary/text.hpp"

namespace qmcp {

namespace {

// Accepts a name only if it is non-empty, does not start with '/', contains a '/' unless it is
// exactly "UTC", and uses only ASCII letters, digits, '+', '-', '/' and '_'; e.g. "Europe/Berlin"
// passes, while "CET" and "/usr/x" fail.
bool passes_name_test(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find('/') == std::string_view::npos && name != "UTC") return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '-' || c == '/' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// When no zone name is found, falls back to the offset from localtime_r's tm_gmtoff, so the
// context always has some zone text; e.g. 19800 seconds gives "+05:30".
std::string current_timezone_text() {
  if (auto name = local_timezone_name()) return *name;
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return utc_offset_text(tm.tm_gmtoff);
}

}  // namespace

// TZ wins when it is valid UTF-8 and passes the name test once trimmed and stripped of leading ':'
// characters. Otherwise the part of the link target after its first "zoneinfo/" is tried; e.g.
// "/usr/share/zoneinfo/Asia/Tokyo" gives "Asia/Tokyo".
std::optional<std::string> timezone_name_from(std::optional<std::string_view> tz,
                                              std::optional<std::string_view> link_target) {
  if (tz && quillary::is_valid_utf8(*tz)) {
    std::string_view name = quillary::trim(*tz);
    while (!name.empty() && name.front() == ':') name.remove_prefix(1);
    if (passes_name_test(name)) return std::string(name);
  }
  if (link_target) {
    constexpr std::string_view kMark = "zoneinfo/";
    auto at = link_target->find(kMark);
    if (at != std::string_view::npos) {
      std::string_view name = link_target->substr(at + kMark.size());
      if (passes_name_test(name)) return std::string(name);
    }
  }
  return std::nullopt;
}

std::optional<std::string> local_timezone_name() {
  // The static is initialised once, on first use, so later changes to TZ or to the link are not
  // seen by this process.
  static const std::optional<std::string> cached = [] {
    std::optional<std::string_view> tz;
    if (const char* env = std::getenv("TZ")) tz = env;
    std::optional<std::string> link;
    char buf[PATH_MAX];
    // readlink does not add a terminating NUL, so the returned length bounds the string; a result
    // of zero or less (an error, or not a link) leaves link unset.
    ssize_t n = ::readlink("/etc/localtime", buf, sizeof buf - 1);
    if (n > 0) link = std::string(buf, static_cast<std::size_t>(n));
    return timezone_name_from(tz, link);
  }();
  return cached;
}

// Works on the absolute value and prints the sign separately; seconds appear only when the offset
// is not a whole number of minutes, e.g. -3600 gives "-01:00" and 3661 gives "+01:01:01".
std::string utc_offset_text(long offset) {
  char sign = offset < 0 ? '-' : '+';
  long a = offset < 0 ? -offset : offset;
  char buf[32];
  if (a % 60 != 0)
    std::snprintf(buf, sizeof buf, "%c%02ld:%02ld:%02ld", sign, a / 3600, (a / 60) % 60, a % 60);
  else
    std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, a / 3600, (a / 60) % 60);
  return buf;
}

// All fields come from one clock reading, so today, weekday and now agree; now is cut to its first
// 16 characters.
json context_object(const quillary::Store& store) {
  quillary::ClockReading r = store.read_clock();
  quillary::Date d = quillary::date_of(r.at);
  return json{{"today", r.today},
              {"weekday", std::string(quillary::weekday_name(d))},
              {"now", r.now.substr(0, 16)},
              {"timezone", current_timezone_text()}};
}

// Members of extras are copied beside error, so an extras member named "error" would replace it;
// context is set last and always wins.
json error_answer(const ToolError& error, const json& context) {
  json answer = json::object();
  answer["error"] = json{{"code", error.code}, {"message", error.message}};
  if (error.extras.is_object())
    for (auto it = error.extras.begin(); it != error.extras.end(); ++it) answer[it.key()] = *it;
  answer["context"] = context;
  return answer;
}

CallResult call_tool_blocking(ServerState& state, const std::string& actor,
                              const std::string& name, const json& args) {
  // The lock covers the whole call, including the settings read and the context, so two calls
  // never interleave on the one store.
  std::lock_guard lock(state.store_mutex);
  quillary::Store& store = state.store;
  // A call that ended abnormally may have left its transaction open; never let the next call
  // commit its half-done work.
  quillary::rollback_open_tx(store);
  // And a call that fails by an exception rolls its own transaction back on the way out, so the
  // desktop program is not kept waiting on a write lock until the next call.
  struct RollbackOnExit {
    quillary::Store& store;
    ~RollbackOnExit() { quillary::rollback_open_tx(store); }
  } rollback_on_exit{store};

  const ToolSpec* spec = find_tool(name);
  if (spec == nullptr) return ToolNotFound{name};

  // The settings are read inside the call, under the lock, so a change made by another connection
  // applies from the next call on. Any access value other than "read" or "write" counts as off,
  // and in read mode only tools marked read_only are dispatched.
  ToolOutcome outcome = [&]() -> ToolOutcome {
    auto settings = quillary::read_settings(store);
    if (!settings) return tool_error_from_core(settings.error());
    const std::string& access = settings->agent_access;
    if (access == "read") {
      if (!spec->read_only) return ToolError{"read_only", std::string(kReadOnlyMessage)};
      return state.dispatch(store, actor, name, args, kLevelRead);
    }
    if (access == "write") return state.dispatch(store, actor, name, args, kLevelWrite);
    return ToolError{"access_off", std::string(kAccessOffMessage)};
  }();

  json context = context_object(store);
  if (auto* err = std::get_if<ToolError>(&outcome)) return CallAnswer{error_answer(*err, context), true};
  ToolValue& v = std::get<ToolValue>(outcome);
  // A written object is finished as text: the context goes in as already-serialised JSON, and the
  // whole object is appended to one string, so the answer carries no json value. Otherwise the
  // context is added only when the value is an object.
  if (v.written) {
    v.written->set("context", dump_json(context));
    std::string text;
    v.written->append_to(text);
    return CallAnswer{json(), v.is_error, std::move(text)};
  }
  if (v.value.is_object()) v.value["context"] = std::move(context);
  return CallAnswer{std::move(v.value), v.is_error};
}

}  // namespace qmcp
