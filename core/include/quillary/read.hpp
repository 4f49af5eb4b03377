#pragma once
// List reads (tasks by filter, routines, days summary), the user's settings, the key/value table
// `meta`, and the data version.
//
// The list reads only read and open no transaction; a read that runs two statements runs them one
// after the other. Reading settings is lenient (anything missing or not valid reads as its default);
// writing them is strict (one bad member refuses the whole patch, nothing is written).
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "quillary/error.hpp"
#include "quillary/records.hpp"
#include "quillary/store.hpp"

namespace quillary {

// ---- Task lists --------------------------------------------------------------------------------
namespace tasks_filter {
// Live tasks without a date, by sort order then id. Done tasks included.
struct Unscheduled {
  friend bool operator==(const Unscheduled&, const Unscheduled&) = default;
};
// Live open tasks dated before today, routine tasks excluded; by date, sort order, id.
struct Overdue {
  friend bool operator==(const Overdue&, const Overdue&) = default;
};
// Live tasks dated from `from` to `to` (both included), optionally of one status ("todo" or
// "done"); by date, sort order, id. A range whose from is after its to is empty, not an error.
struct Range {
  std::string from;
  std::string to;
  std::optional<std::string> status;
  friend bool operator==(const Range&, const Range&) = default;
};
}  // namespace tasks_filter

// What `query_tasks` lists. The dispatcher reads it from {"kind": "unscheduled" | "overdue" |
// "range", ...}.
using TasksFilter = std::variant<tasks_filter::Unscheduled, tasks_filter::Overdue, tasks_filter::Range>;

// The tasks of a filter. `today` is today's "YYYY-MM-DD" from the store's clock (only Overdue uses
// it). Range: a bad `from` fails with "invalid_date" (before a bad `to`), then a status other than
// exactly "todo" or "done" fails with code "invalid_args", "status must be todo or done, got {}"
// (the status in quoted form). Database failures: "db"/"constraint".
Result<std::vector<Task>> query_tasks(Store& store, const TasksFilter& filter, std::string_view today);

// Every routine, by sort order then id.
Result<std::vector<Routine>> query_routines(Store& store);

// ---- Days summary ------------------------------------------------------------------------------
struct DaySummary {
  std::string date;    // "YYYY-MM-DD"
  int64_t open = 0;    // live "todo" tasks of the day (every source)
  int64_t done = 0;    // live "done" tasks of the day
  bool has_note = false;  // a stored note whose text is not blank (Unicode white space)

  friend bool operator==(const DaySummary&, const DaySummary&) = default;
};

// One entry per day from `from` to `to` (both validated with parse_date, `from` first) that has a
// live task or a non-blank note, in date order. Days with neither are left out.
Result<std::vector<DaySummary>> summarize_days(Store& store, std::string_view from, std::string_view to);
// The last step of `summarize_days`: the entries in map order, keeping those with a task or a note.
std::vector<DaySummary> collect_day_summaries(const std::map<std::string, DaySummary>& days);

// ---- Meta values -------------------------------------------------------------------------------
// The value stored under `key` in table meta; none when there is no row or the value is NULL.
Result<std::optional<std::string>> meta_get(Store& store, std::string_view key);
// Inserts or replaces the value under `key`. Opens no transaction: runs inside the caller's.
Result<void> meta_set(Store& store, std::string_view key, std::string_view value);

// Meta keys in use by the core.
inline constexpr std::string_view META_SETTINGS = "settings";
inline constexpr std::string_view META_LAST_BACKUP_DATE = "last_backup_date";
inline constexpr std::string_view META_REDO_STACK_PREFIX = "redo_stack:";  // + actor kind

// ---- Settings ----------------------------------------------------------------------------------
// The user's settings; the defaults are the values below.
struct Settings {
  std::string theme = "system";           // "system", "light", "dark"
  int64_t week_start = 1;                 // 1 Monday, 7 Sunday
  std::string locale = "system";          // "system", "en", "zh-Hans"
  std::string agent_access = "write";     // "off", "read", "write"
  bool onboarded = false;
  bool check_updates = true;
  std::optional<int64_t> update_checked_at;  // 0 .. 9007199254740991 (ms since the epoch)

  friend bool operator==(const Settings&, const Settings&) = default;
};

// The largest value of updateCheckedAt: 2^53 - 1.
inline constexpr int64_t MAX_UPDATE_CHECKED_AT = 9007199254740991;

// The values a setting may take: a text from a list, the JSON integer 1 or 7 (not 7.0), a boolean,
// or a time in milliseconds (any JSON number that is a whole number from 0 to its largest value;
// null means never).
inline constexpr std::string_view THEMES[] = {"system", "light", "dark"};
inline constexpr std::string_view LOCALES[] = {"system", "en", "zh-Hans"};
inline constexpr std::string_view AGENT_ACCESS_LEVELS[] = {"off", "read", "write"};
inline constexpr int64_t WEEK_STARTS[] = {1, 7};
struct AnyFlag {};
struct Milliseconds {
  int64_t max = 0;
};

// The one list of the settings, in declared order (the order of the stored form and of the
// export): every reader and writer of the settings walks it. Calls f(key, member, allowed) once
// per setting: `key` the camelCase name, `member` the std::string, int64_t, bool or
// std::optional<int64_t> member (const when the settings are), `allowed` a
// std::span<const std::string_view>, std::span<const int64_t>, AnyFlag or Milliseconds.
template <class S, class F>
  requires std::same_as<std::remove_const_t<S>, Settings>
void for_each_setting(S& s, F&& f) {
  f(std::string_view("theme"), s.theme, std::span<const std::string_view>(THEMES));
  f(std::string_view("weekStart"), s.week_start, std::span<const int64_t>(WEEK_STARTS));
  f(std::string_view("locale"), s.locale, std::span<const std::string_view>(LOCALES));
  f(std::string_view("agentAccess"), s.agent_access, std::span<const std::string_view>(AGENT_ACCESS_LEVELS));
  f(std::string_view("onboarded"), s.onboarded, AnyFlag{});
  f(std::string_view("checkUpdates"), s.check_updates, AnyFlag{});
  f(std::string_view("updateCheckedAt"), s.update_checked_at, Milliseconds{MAX_UPDATE_CHECKED_AT});
}

// The settings as stored: fails only when the database read fails. A missing row, text that is not
// a JSON object, and every member that is absent, null or not valid read as their defaults.
Result<Settings> read_settings(Store& store);
// The same lenient reading, applied to stored text.
Settings settings_from_stored_text(std::string_view text);

// Applies a patch (a JSON object with some of the seven keys) inside one "BEGIN IMMEDIATE"
// transaction and stores all seven settings again; returns the settings as written. The members are
// checked in ascending key order and the first bad one refuses the whole patch (nothing written):
// not an object: "invalid_setting", "settings patch must be an object"; a key that is not a setting:
// "invalid_setting", "unknown setting {}" (key in quoted form); a bad value: `invalid_setting_error`.
// An empty patch rewrites the stored row in its stored form.
Result<Settings> write_settings(Store& store, const nlohmann::json& patch);

// Code "invalid_setting", message "invalid value for {key}: {value as compact JSON}".
CoreError invalid_setting_error(std::string_view key, const nlohmann::json& value);

// The stored form: compact JSON with all seven members in declared order, e.g. the defaults are
// {"theme":"system","weekStart":1,"locale":"system","agentAccess":"write","onboarded":false,
// "checkUpdates":true,"updateCheckedAt":null}
std::string settings_stored_text(const Settings& settings);
// Declared-order object with the camelCase keys (stored form, export document).
nlohmann::ordered_json settings_to_ordered_json(const Settings& settings);
// The same members as a sorted value tree (the method result).
nlohmann::json settings_to_json(const Settings& settings);

// ---- Data version ------------------------------------------------------------------------------
// "PRAGMA data_version" on the store's connection: changes after another connection has committed
// to the file, never for this connection's own commits.
Result<int64_t> query_data_version(Store& store);

}  // namespace quillary
