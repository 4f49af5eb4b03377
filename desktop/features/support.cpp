/*
 * Decides at start-up whether the support prompt is on, converts between calendar dates and day
 * numbers, and keeps the shared state file through a read-merge-write cycle. Status queries read
 * state.json on every call without locking, while dismissal and first-day recording hold the
 * process lock around update_support_state, which writes only when the merged values differ from
 * the stored ones. Days are stored as "YYYY-MM-DD" text and compared as day numbers.
 */
#include "features/support.hpp"

#include <cstdio>
#include <cstdlib>
#include <ostream>

#include <quillary/folders.hpp>
#include <quillary/json.hpp>
#include <quillary/text.hpp>
#include <quillary/version.hpp>

#include "features/fs_util.hpp"
#include "features/replace_file.hpp"
#include "shell/outside_file.hpp"

namespace quillary::desktop {

namespace fs = std::filesystem;

bool support_url_accepted(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (!url.starts_with(scheme)) return false;
  std::string_view rest = url.substr(scheme.size());
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos || authority.front() == ':') return false;
  bool clean = true;
  for_each_code_point(url, [&](char32_t cp) {
    if (is_white_space(cp) || cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) clean = false;
  });
  return clean;
}

std::optional<SupportConfig> support_config_from(const nlohmann::json& plugins, const std::optional<std::string>& home,
                                                 const fs::path& data_folder) {
  std::string url;
  if (plugins.is_object()) {
    auto family = plugins.find("family");
    if (family != plugins.end() && family->is_object()) {
      auto u = family->find("supportUrl");
      if (u != family->end() && u->is_string()) url = std::string(trim(u->get_ref<const std::string&>()));
    }
  }
  if (!support_url_accepted(url) || !home || home->empty()) return std::nullopt;
  return SupportConfig{url, data_folder / std::string(quillary::FAMILY_ID)};
}

std::optional<SupportConfig> support_config_from_env(const nlohmann::json& plugins) {
  const char* home = std::getenv("HOME");
  return support_config_from(plugins, home ? std::optional<std::string>(home) : std::nullopt, quillary::data_folder());
}

// Counts years from March so a leap day ends its year. For 2000-03-01: y stays 2000, era 5, yoe 0,
// doy 0, so 5*146097 - 719468 = 11017. Month and day are not range-checked, so 2026-02-30 yields
// the number of 2026-03-02.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of days_from_civil. Day 0 gives z = 719468, era 4, doe 135080, yoe 369, doy 306, mp 10,
// so month 1, day 1, year 369 + 1600 + 1 = 1970. The era division rounds downward for negative z.
CivilDate civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return CivilDate{y + (m <= 2), m, d};
}

int64_t utc_day_number(std::chrono::system_clock::time_point t) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  // Every negative instant clamps to day 0, so the clock never yields a day below 0.
  if (secs < 0) return 0;
  return secs / 86400;
}

std::string format_day_number(int64_t days) {
  const CivilDate c = civil_from_days(days);
  char buf[48];
  // "%04lld" pads short years but never cuts long ones: 12345 gives "12345-12-31". The 48-byte
  // buffer holds any 64-bit year.
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(c.year), c.month, c.day);
  return buf;
}

std::optional<nlohmann::json> read_json_object_file(const fs::path& path) {
  auto text = read_outside_file(path);
  // Invalid UTF-8 is rejected before parsing, so a garbled file counts as absent.
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  auto parsed = parse_json(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

namespace {

std::optional<int64_t> parse_first_seen(const nlohmann::json& v) {
  if (!v.is_string()) return std::nullopt;
  const std::string& s = v.get_ref<const std::string&>();
  // The shape checks come first so that stoll and stoul only ever see ASCII digits.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
  }
  const int64_t y = std::stoll(s.substr(0, 4));
  const unsigned m = static_cast<unsigned>(std::stoul(s.substr(5, 2)));
  const unsigned d = static_cast<unsigned>(std::stoul(s.substr(8, 2)));
  const int64_t n = days_from_civil(y, m, d);
  // The round trip rejects month 0 or 13, day 0 and days past the month's end: "2026-02-30" comes
  // back as 2026-03-02 and fails.
  const CivilDate back = civil_from_days(n);
  if (back.year != y || back.month != m || back.day != d) return std::nullopt;
  return n;
}

fs::path state_file(const fs::path& folder) { return folder / "state.json"; }

}  // namespace

FamilyState parse_family_state(const std::optional<nlohmann::json>& object) {
  FamilyState st;
  if (!object) return st;
  if (auto f = object->find("firstSeen"); f != object->end()) st.first_day = parse_first_seen(*f);
  // Only the JSON value true dismisses; the string "true" or 1 leaves it false.
  if (auto d = object->find("supportDismissed"); d != object->end()) st.dismissed = d->is_boolean() && d->get<bool>();
  return st;
}

FamilyState read_support_state(const fs::path& family_folder) {
  return parse_family_state(read_json_object_file(state_file(family_folder)));
}

Result<void> update_support_state(const fs::path& family_folder, bool record, int64_t today, bool dismiss) {
  // An unreadable or non-object file starts from an empty object and is replaced. A readable one
  // keeps its foreign members, because only the two known keys are assigned below.
  nlohmann::json object = read_json_object_file(state_file(family_folder)).value_or(nlohmann::json::object());
  const FamilyState stored = parse_family_state(object);
  std::optional<int64_t> first = stored.first_day;
  // An invalid stored day parses as none, so recording replaces it with today, while not recording
  // leaves the invalid string in the object.
  if (record) first = first ? std::min(*first, today) : today;
  const bool dismissed = stored.dismissed || dismiss;
  // Returning here leaves the file byte for byte as it was when both values already hold.
  if (first == stored.first_day && dismissed == stored.dismissed) return {};

  if (first) object["firstSeen"] = format_day_number(*first);
  if (dismissed) object["supportDismissed"] = true;
  std::error_code ec;
  fs::create_directories(family_folder, ec);
  if (ec) return std::unexpected(from_core(io_error_to_core(ec)));
  ReplaceOptions options;
  options.style = TempNameStyle::plain_tmp;
  // nlohmann::json keeps members in key order, which sorts the output. The replace handler
  // substitutes invalid UTF-8 instead of throwing.
  const std::string text = object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  return replace_file(state_file(family_folder), text, options);
}

namespace {

bool due(const SupportState& state, int64_t today) {
  if (!state.config) return false;
  const FamilyState st = read_support_state(state.config->family_folder);
  // Reads the file on every call, without the lock. A first day of 2026-03-10 is due from
  // 2026-03-24. A future first day gives a negative difference, so it is never due.
  return !st.dismissed && st.first_day && today - *st.first_day >= 14;
}

// ordered_json keeps "configured" before "due" in the dumped text.
nlohmann::ordered_json status_json(bool configured, bool is_due) {
  nlohmann::ordered_json j;
  j["configured"] = configured;
  j["due"] = is_due;
  return j;
}

}  // namespace

nlohmann::ordered_json support_status(SupportState& state) {
  const int64_t today = state.today();
  return status_json(state.config.has_value(), due(state, today));
}

Result<nlohmann::ordered_json> support_dismiss(SupportState& state) {
  if (!state.config) return fail(codes::not_implemented, kSupportNotConfigured);
  const int64_t today = state.today();
  {
    auto guard = state.lock.lock();
    if (auto w = update_support_state(state.config->family_folder, false, today, true); !w) {
      return std::unexpected(w.error());
    }
  }
  return status_json(true, due(state, today));
}

Result<nlohmann::ordered_json> support_open(SupportState& state) {
  if (!state.config) return fail(codes::not_implemented, kSupportNotConfigured);
  if (auto opened = state.open_link(state.config->url); !opened) return fail(codes::io, opened.error());
  // Success answers JSON null.
  return nullptr;
}

void record_first_day(SupportState& state, std::ostream& log) {
  if (!state.config) return;
  const int64_t today = state.today();
  auto guard = state.lock.lock();
  // Checking under the lock means a valid stored day is never moved, even by an earlier today,
  // though update_support_state alone would take the minimum.
  if (read_support_state(state.config->family_folder).first_day) return;
  // A write failure is only logged; start-up continues.
  if (auto w = update_support_state(state.config->family_folder, true, today, false); !w) {
    log << "[quillary] support: " << w.error().message << "\n";
  }
}

}  // namespace quillary::desktop
