#pragma once
// The repeat rules of routines: the cadences, the day masks, and on which days a routine falls.
#include <cstdint>
#include <string_view>

#include "quillary/dates.hpp"
#include "quillary/error.hpp"
#include "quillary/records.hpp"

namespace quillary {

// ---- Cadences and masks ------------------------------------------------------------------------

// The four repeat rules of a routine.
inline constexpr std::string_view CADENCE_DAILY = "daily";
inline constexpr std::string_view CADENCE_WEEKDAY = "weekday";
inline constexpr std::string_view CADENCE_WEEKLY = "weekly";
inline constexpr std::string_view CADENCE_MONTHLY = "monthly";

// Exactly "daily", "weekday", "weekly" or "monthly" (case counts, nothing trimmed). Failure:
// `invalid_cadence` "unknown cadence {quoted}".
Result<void> check_cadence(std::string_view cadence);

// The weekday mask must be 0..127 ("weekdayMask must be 0..=127"), then the month-day mask
// 0..2^31-1 ("monthdayMask must be 0..=2^31-1"); negative values fail. Code `invalid_cadence`.
// The masks are not tied to the cadence.
Result<void> check_masks(int64_t weekday_mask, int64_t monthday_mask);

// ---- Days of a routine -------------------------------------------------------------------------

// Whether a routine falls on `date`, by its cadence (compared exactly): "daily" always; "weekday"
// Monday to Friday; "weekly" when the date's weekday bit (Monday = bit 0) is set in the weekday
// mask (0 counts as 1); "monthly" when bit day-1 of the month-day mask (0 counts as 1) is set, or
// the date is the last day of its month and a bit of a later day number (up to 31) is set, so a
// routine on the 31st falls on 30 April and on 28 or 29 February. Any other cadence never falls.
bool routine_matches(const Routine& routine, const Date& date);

}  // namespace quillary
