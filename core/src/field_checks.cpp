/*
 * Checks task and routine titles and times of day, returning the cleaned value or the first
 * failure as a CoreError; check_times relies on is_valid_time before it compares.
 */
#include "field_checks.hpp"

#include "quillary/text.hpp"

namespace quillary {

// ---- Titles and times -------------------------------------------------------------

Result<std::string> check_title(std::string_view title) {
  std::string_view trimmed = trim(title);
  if (trimmed.empty()) return fail(ErrorCode::invalid_title, "title is blank");
  // Counts code points, not bytes, so a 500-character title in a multi-byte script still passes.
  if (count_code_points(trimmed) > TITLE_MAX_CHARS)
    return fail(ErrorCode::invalid_title,
                "title is longer than " + std::to_string(TITLE_MAX_CHARS) + " characters");
  return std::string(trimmed);
}

bool is_valid_time(std::string_view t) {
  if (t.size() != 5 || t[2] != ':') return false;
  // Positions 0, 1, 3 and 4 must be ASCII digits; position 2 was already checked for the colon.
  for (std::size_t i : {0, 1, 3, 4})
    if (t[i] < '0' || t[i] > '9') return false;
  int hour = (t[0] - '0') * 10 + (t[1] - '0');
  int minute = (t[3] - '0') * 10 + (t[4] - '0');
  // Digits alone allow values up to 99, so this bound rejects for example "24:00" or "12:60".
  return hour <= 23 && minute <= 59;
}

Result<void> check_times(const std::optional<std::string>& start, const std::optional<std::string>& end) {
  if (start && !is_valid_time(*start)) return fail(ErrorCode::invalid_time, "not an HH:MM time: " + quote_text(*start));
  if (end && !is_valid_time(*end)) return fail(ErrorCode::invalid_time, "not an HH:MM time: " + quote_text(*end));
  if (end && !start) return fail(ErrorCode::invalid_time, "end time without a start time");
  // Two valid HH:MM texts compare byte by byte in time order.
  if (start && end && *end <= *start) return fail(ErrorCode::invalid_time, "end time must be after start time");
  return {};
}

}  // namespace quillary
