/*
 * Checks routine cadence names and day-mask ranges, and decides whether a routine falls on a given
 * date. routine_matches relies on the date helpers weekday_index, day_mask_in_effect and
 * is_last_day_of_month.
 */
#include "routines.hpp"

#include "quillary/text.hpp"

namespace quillary {

// ---- Cadences and masks ------------------------------------------------------------------------

Result<void> check_cadence(std::string_view cadence) {
  if (cadence == CADENCE_DAILY || cadence == CADENCE_WEEKDAY || cadence == CADENCE_WEEKLY ||
      cadence == CADENCE_MONTHLY)
    return {};
  return fail(ErrorCode::invalid_cadence, "unknown cadence " + quote_text(cadence));
}

Result<void> check_masks(int64_t weekday_mask, int64_t monthday_mask) {
  // The cast makes any negative value huge, for example -1 becomes 2^64-1, so a single comparison
  // rejects both negative and too-large masks.
  if (static_cast<uint64_t>(weekday_mask) >= 128u)
    return fail(ErrorCode::invalid_cadence, "weekdayMask must be 0..=127");
  if (static_cast<uint64_t>(monthday_mask) >= (uint64_t{1} << 31))
    return fail(ErrorCode::invalid_cadence, "monthdayMask must be 0..=2^31-1");
  return {};
}

// ---- Routine rule ------------------------------------------------------------------------------

bool routine_matches(const Routine& routine, const Date& date) {
  if (routine.cadence == "daily") return true;
  if (routine.cadence == "weekday") return weekday_index(date) < 5;
  if (routine.cadence == "weekly") {
    const auto mask = static_cast<std::uint64_t>(day_mask_in_effect(routine.weekday_mask));
    return (mask >> weekday_index(date)) & 1u;
  }
  if (routine.cadence == "monthly") {
    const auto mask = static_cast<std::uint64_t>(day_mask_in_effect(routine.monthday_mask));
    const unsigned d = date.day;  // 1..31
    if ((mask >> (d - 1)) & 1u) return true;
    if (!is_last_day_of_month(date)) return false;
    // Bits d .. 30 stand for the days d+1 .. 31 that this month does not have.
    const std::uint64_t later_days = ((std::uint64_t{1} << 31) - 1) & ~((std::uint64_t{1} << d) - 1);
    return (mask & later_days) != 0;
  }
  return false;
}

}  // namespace quillary
