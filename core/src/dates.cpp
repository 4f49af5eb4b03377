/*
 * Parses, formats and does arithmetic on calendar dates held as Date and LocalDateTime. The
 * helpers in the anonymous namespace convert a Date to and from std::chrono::sys_days, so
 * add_days, days_between and weekday_index rest on the chrono calendar. Parsing accepts only the
 * exact ten-character YYYY-MM-DD form, and it checks the day against days_in_month. Because
 * parse_date and is_valid_date both go through parse_date_opt, the three always agree.
 * system_local_now reads the C library's local clock into a LocalDateTime, and format_timestamp
 * renders it.
 */
#include "quillary/dates.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "quillary/text.hpp"

namespace quillary {

namespace {

namespace chr = std::chrono;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The caller must already have checked that the n characters at pos are ASCII digits: there is no
// bounds or sign check here. For example "2024" builds up 2, 20, 202, 2024.
int digits(std::string_view s, std::size_t pos, std::size_t n) {
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) v = v * 10 + (s[pos + i] - '0');
  return v;
}

chr::sys_days to_sys(const Date& d) {
  return chr::sys_days(chr::year(d.year) / chr::month(d.month) / chr::day(d.day));
}

Date from_sys(chr::sys_days s) {
  chr::year_month_day ymd(s);
  return Date{static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
              static_cast<unsigned>(ymd.day())};
}

// Zero-pads to four digits: 7 gives "0007", -5 gives "-0005" and 12345 gives "12345". Only years 0
// to 9999 therefore read back through parse_date_opt.
void append_year(std::string& out, int year) {
  char buf[16];
  if (year >= 0) {
    std::snprintf(buf, sizeof buf, "%04d", year);
  } else {
    std::snprintf(buf, sizeof buf, "-%04d", -year);
  }
  out += buf;
}

// Writes only the last two decimal digits, so 7 gives "07" and a value above 99 loses its
// hundreds.
void append_2(std::string& out, unsigned v) {
  out += static_cast<char>('0' + (v / 10) % 10);
  out += static_cast<char>('0' + v % 10);
}

}  // namespace

std::optional<Date> parse_date_opt(std::string_view s) {
  // The length and the dash positions are checked first, so the digit loop and digits() never read
  // past the text. No sign is accepted, so a negative year never parses.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  for (std::size_t i = 0; i < 10; ++i) {
    if (i == 4 || i == 7) continue;
    if (!is_digit(s[i])) return std::nullopt;
  }
  Date d{digits(s, 0, 4), static_cast<unsigned>(digits(s, 5, 2)),
         static_cast<unsigned>(digits(s, 8, 2))};
  if (d.month < 1 || d.month > 12) return std::nullopt;
  // days_in_month applies the leap rule here, so 2000-02-29 is accepted and 1900-02-29 is refused.
  if (d.day < 1 || d.day > days_in_month(d.year, d.month)) return std::nullopt;
  return d;
}

Result<Date> parse_date(std::string_view text) {
  if (auto d = parse_date_opt(text)) return *d;
  return fail(ErrorCode::invalid_date, "not a YYYY-MM-DD date: " + quote_text(text));
}

bool is_valid_date(std::string_view text) { return parse_date_opt(text).has_value(); }

std::string format_date(const Date& d) {
  std::string out;
  out.reserve(10);
  append_year(out, d.year);
  out += '-';
  append_2(out, d.month);
  out += '-';
  append_2(out, d.day);
  return out;
}

// Gregorian rule: 2024 and 2000 are leap years, while 1900 and 2100 are not.
bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A month outside 1..12 gives 0, so any day checked against it fails.
unsigned days_in_month(int year, unsigned month) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && is_leap_year(year)) return 29;
  return kDays[month - 1];
}

// 2026-02-28 is the last day of its month, but 2028-02-28 is not, because 2028 is a leap year.
bool is_last_day_of_month(const Date& d) { return d.day == days_in_month(d.year, d.month); }

Date add_days(const Date& d, int64_t n) {
  // Keeps the arithmetic far inside the calendar types' range whatever a caller passes.
  if (n > kMaxDayOffset) n = kMaxDayOffset;
  if (n < -kMaxDayOffset) n = -kMaxDayOffset;
  return from_sys(to_sys(d) + chr::days(n));
}

// The result is positive when b is later: from 2026-03-02 to 2026-03-16 it is 14, and reversed it
// is -14.
int64_t days_between(const Date& a, const Date& b) { return (to_sys(b) - to_sys(a)).count(); }

unsigned weekday_index(const Date& d) {
  // iso_encoding: Monday 1 .. Sunday 7.
  return chr::weekday(to_sys(d)).iso_encoding() - 1;
}

// weekday_index gives 0..6, which always indexes inside the seven names.
std::string_view weekday_name(const Date& d) {
  static constexpr std::string_view kNames[7] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                 "Friday", "Saturday", "Sunday"};
  return kNames[weekday_index(d)];
}

Date date_of(const LocalDateTime& t) { return Date{t.year, t.month, t.day}; }

std::string format_timestamp(const LocalDateTime& t) {
  std::string out = format_day(t);
  out += ' ';
  append_2(out, t.hour);
  out += ':';
  append_2(out, t.minute);
  out += ':';
  append_2(out, t.second);
  return out;
}

std::string format_day(const LocalDateTime& t) { return format_date(date_of(t)); }

LocalDateTime system_local_now() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (localtime_r(&now, &tm) == nullptr) {
    // No local time available (should not happen): fall back to UTC rather than garbage.
    gmtime_r(&now, &tm);
  }
  LocalDateTime t;
  // tm_year counts from 1900 and tm_mon from 0, so both are shifted into calendar values here.
  t.year = tm.tm_year + 1900;
  t.month = static_cast<unsigned>(tm.tm_mon + 1);
  t.day = static_cast<unsigned>(tm.tm_mday);
  t.hour = static_cast<unsigned>(tm.tm_hour);
  t.minute = static_cast<unsigned>(tm.tm_min);
  // tm_sec may be 60 on a leap second. It is held at 59 so the stamp stays a valid clock time.
  t.second = static_cast<unsigned>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
  return t;
}

}  // namespace quillary
