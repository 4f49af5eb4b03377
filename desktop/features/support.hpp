#pragma once
// The support prompt: a small state file "state.json" in the family folder (shared by the
// vendor's programs) records the first day of use and whether the user dismissed the prompt;
// the prompt is due from 14 days after the first day until dismissed. Active only when the
// configuration holds a secure support address and HOME is known. The family folder lies in the
// user's data folder, beside the planner's own folder.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "features/poison_mutex.hpp"
#include "shell/error.hpp"

namespace quillary::desktop {

// ---- Configuration ----

struct SupportConfig {
  std::string url;                      // the accepted support address
  std::filesystem::path family_folder;  // <data folder>/<family id>
};

// Whether a trimmed support address is accepted: "https://" (exact case), an authority (up to the
// first "/", "?", "#" or the end) that is not empty, holds no "@" and does not begin with ":", and
// no Unicode White_Space or control character anywhere.
bool support_url_accepted(std::string_view url);

// The decision made once at start-up from the configuration's `plugins` map, HOME (no other home
// folder is used here) and the user's data folder: `plugins.family.supportUrl`, trimmed, must be
// accepted and HOME set and not empty; otherwise support is off (none). The family folder is
// `data_folder` + the family identifier.
std::optional<SupportConfig> support_config_from(const nlohmann::json& plugins,
                                                 const std::optional<std::string>& home,
                                                 const std::filesystem::path& data_folder);
// The same with HOME and the XDG data folder (quillary/folders.hpp) of the environment.
std::optional<SupportConfig> support_config_from_env(const nlohmann::json& plugins);

// ---- Day numbers (whole days since 1970-01-01, proleptic Gregorian) ----

int64_t days_from_civil(int64_t year, unsigned month, unsigned day);
struct CivilDate {
  int64_t year;
  unsigned month;
  unsigned day;
};
CivilDate civil_from_days(int64_t days);
// The UTC day of an instant: seconds since the epoch divided by 86400, rounded down; an instant
// before 1970 counts as day 0.
int64_t utc_day_number(std::chrono::system_clock::time_point t);
// "YYYY-MM-DD", the year with at least four digits.
std::string format_day_number(int64_t days);

// ---- The state file ----

struct FamilyState {
  std::optional<int64_t> first_day;  // a valid `firstSeen`
  bool dismissed = false;            // `supportDismissed` is the JSON value true
};

// The file's top-level object; none when missing, unreadable, not a regular file, larger than the
// outside-file bound (shell/outside_file.hpp), not UTF-8, not JSON or no object.
std::optional<nlohmann::json> read_json_object_file(const std::filesystem::path& path);
// A `firstSeen` is valid when it is a string of exactly 10 bytes, "-" at the 5th and 8th, ASCII
// digits elsewhere, naming a real date (a round trip through the day number gives it back).
FamilyState parse_family_state(const std::optional<nlohmann::json>& object);
FamilyState read_support_state(const std::filesystem::path& family_folder);

// Read, merge, write: the first day becomes the earlier of the stored one and `today` when
// `record` (today when none is valid); dismissed becomes true when `dismiss`. Nothing is written
// when neither changes. Otherwise every other member is kept and the object is written pretty
// with sorted members and a final line feed, by replace through ".state.json.{pid}.{n}.tmp" (a new
// file is 0600); the family folder is created when missing. Failure: code "io" with the system's
// text; the old file stays.
Result<void> update_support_state(const std::filesystem::path& family_folder, bool record, int64_t today,
                                  bool dismiss);

// ---- Commands ----

// Opens a web address in the user's browser; failure: the opener's error text.
using LinkOpener = std::function<std::expected<void, std::string>(const std::string& url)>;

struct SupportState {
  std::optional<SupportConfig> config;
  LinkOpener open_link;
  // Today's UTC day number (the system clock unless a test sets another).
  std::function<int64_t()> today = [] { return utc_day_number(std::chrono::system_clock::now()); };
  // Serializes this process's writes of the state file; a poisoned lock is used all the same.
  PoisonMutex<int> lock;
};

inline constexpr char kSupportNotConfigured[] = "Support Vorn is not configured (plugins.family)";

// {"configured", "due"}; never fails, takes no lock.
nlohmann::ordered_json support_status(SupportState& state);
// Records the dismissal under the lock, then answers the status. Off: "not_implemented".
Result<nlohmann::ordered_json> support_dismiss(SupportState& state);
// Opens the support address. Off: "not_implemented"; an opener failure: "io" with its text.
Result<nlohmann::ordered_json> support_open(SupportState& state);

// At start-up, with support configured: under the lock, records today as the first day when the
// file holds no valid one. A failure writes "[quillary] support: {system text}" to `log`.
void record_first_day(SupportState& state, std::ostream& log);

}  // namespace quillary::desktop
