#pragma once
// Calendar dates and local clock readings.
//
// Planner dates are local calendar dates written "YYYY-MM-DD" and time stamps are local times
// written "YYYY-MM-DD HH:MM:SS"; both fixed forms make text order time order. `parse_date` is the
// one strict reader of date texts: every core function checks a date from outside with it before
// trusting it. The helpers below work on the proleptic Gregorian calendar (year 0000 exists and is
// a leap year).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quillary/error.hpp"

namespace quillary {

// One calendar day. Built by `parse_date` or the helpers below, it always names a real day.
struct Date {
  int year = 1970;     // 0..9999 for every date read from text
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..length of the month

  friend auto operator<=>(const Date&, const Date&) = default;
  friend bool operator==(const Date&, const Date&) = default;
};

// A reading of the local wall clock, without a time zone: what a Store's clock answers.
struct LocalDateTime {
  int year = 1970;
  unsigned month = 1;   // 1..12
  unsigned day = 1;     // 1..31
  unsigned hour = 0;    // 0..23
  unsigned minute = 0;  // 0..59
  unsigned second = 0;  // 0..59 (a leap second reads as 59)

  friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// Reads "YYYY-MM-DD": exactly 10 bytes, "-" at the 5th and 8th byte, ASCII digits elsewhere, and a
// real day (month 01-12, day within the month, 29 February only in leap years). Anything else
// fails with code "invalid_date", message "not a YYYY-MM-DD date: {}" with the text in quoted form.
Result<Date> parse_date(std::string_view text);
// The same rules without the error record: none for anything `parse_date` refuses.
std::optional<Date> parse_date_opt(std::string_view text);
// True exactly when `parse_date` accepts the text.
bool is_valid_date(std::string_view text);

// "YYYY-MM-DD" (the year always with four digits; years outside 0..9999, which only far
// arithmetic can produce, are written with as many digits as they need and a "-" sign if negative).
std::string format_date(const Date& d);

bool is_leap_year(int year);
// Number of days of the month (28..31); 0 for a month outside 1..12.
unsigned days_in_month(int year, unsigned month);
// True when the date is the last day of its month.
bool is_last_day_of_month(const Date& d);

// Largest day offset `add_days` applies (about 13,700 years); larger offsets are clamped to it.
inline constexpr int64_t kMaxDayOffset = 5'000'000;

// The date `n` days after `d` (before it for negative n); |n| is clamped to kMaxDayOffset.
Date add_days(const Date& d, int64_t n);
// Days from `a` to `b` (b - a; negative when b is earlier).
int64_t days_between(const Date& a, const Date& b);

// Weekday as 0 = Monday .. 6 = Sunday (the bit number of a routine's weekday mask).
unsigned weekday_index(const Date& d);
// English weekday name: "Monday" .. "Sunday".
std::string_view weekday_name(const Date& d);

// The date part of a clock reading.
Date date_of(const LocalDateTime& t);
// "YYYY-MM-DD HH:MM:SS" of a clock reading (the `now` form).
std::string format_timestamp(const LocalDateTime& t);
// "YYYY-MM-DD" of a clock reading (the `today` form).
std::string format_day(const LocalDateTime& t);

// The system clock converted to local time (localtime_r); what both programs install.
LocalDateTime system_local_now();

}  // namespace quillary
