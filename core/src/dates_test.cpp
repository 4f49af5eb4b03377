/*
 * Tests the date helpers through their public functions: parsing and its error text, round-trip
 * formatting, day arithmetic across month and year ends, weekdays, month lengths, timestamp text
 * and the clamping of huge day offsets. Each table-driven test runs every case under SCOPED_TRACE,
 * so a failure names its input.
 */
#include "quillary/dates.hpp"

#include <gtest/gtest.h>

#include <cstdint>

using namespace quillary;

// Every case runs through all three parsing entry points, which must agree. A valid text must
// format back to exactly itself, and an invalid one must fail with invalid_date. The invalid cases
// cover impossible days, wrong widths, other separators, surrounding spaces, signs, non-ASCII
// bytes and a missing zero pad.
TEST(ParseDate, AcceptsRealDaysOnly) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"2024-02-29", true},  {"2000-02-29", true},  {"0000-02-29", true},  {"2026-12-31", true},
      {"0001-01-01", true},  {"9999-12-31", true},  {"2024-04-30", true},
      {"2023-02-29", false}, {"1900-02-29", false}, {"2024-02-30", false}, {"2024-13-01", false},
      {"2024-00-10", false}, {"2024-04-31", false}, {"2024-01-00", false}, {"2024-01-32", false},
      {"2024-1-5", false},   {"2024/01/05", false}, {" 2024-01-05", false}, {"2024-01-05 ", false},
      {"+024-01-05", false}, {"2024-01-0x", false}, {"", false},           {"2024-01-055", false},
      {"20240105", false},   {"2024-01-\xd9\xa5", false},  // Arabic-Indic digit five
      {"-024-01-05", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto d = parse_date(c.text);
    EXPECT_EQ(d.has_value(), c.valid);
    EXPECT_EQ(is_valid_date(c.text), c.valid);
    EXPECT_EQ(parse_date_opt(c.text).has_value(), c.valid);
    if (d) {
      EXPECT_EQ(format_date(*d), c.text);
    } else {
      EXPECT_EQ(d.error().code, ErrorCode::invalid_date);
    }
  }
}

// The message embeds the text through quote_text, which escapes quotes, newlines and NUL. The
// length-given std::string keeps the embedded NUL, which a plain char pointer would cut off.
TEST(ParseDate, MessageQuotesTheText) {
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"2024-1-5", "not a YYYY-MM-DD date: \"2024-1-5\""},
      {" 2024-01-05", "not a YYYY-MM-DD date: \" 2024-01-05\""},
      {"a\"b\n", "not a YYYY-MM-DD date: \"a\\\"b\\n\""},
      {std::string("x\0y", 3), "not a YYYY-MM-DD date: \"x\\0y\""},
  };
  for (const auto& c : cases) {
    auto d = parse_date(c.text);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().message, c.message);
  }
}

// Steps across the leap day, the year end in both directions and a two-week span, then pins
// weekdays to known dates and month lengths to the leap rule.
TEST(Dates, ArithmeticAndWeekdays) {
  const Date feb28{2024, 2, 28};
  EXPECT_EQ(add_days(feb28, 1), (Date{2024, 2, 29}));
  EXPECT_EQ(add_days(feb28, 2), (Date{2024, 3, 1}));
  EXPECT_EQ(add_days(Date{2026, 12, 31}, 1), (Date{2027, 1, 1}));
  EXPECT_EQ(add_days(Date{2027, 1, 1}, -1), (Date{2026, 12, 31}));
  EXPECT_EQ(add_days(Date{2026, 3, 2}, 14), (Date{2026, 3, 16}));
  EXPECT_EQ(days_between(Date{2026, 3, 2}, Date{2026, 3, 16}), 14);
  EXPECT_EQ(days_between(Date{2026, 3, 16}, Date{2026, 3, 2}), -14);

  EXPECT_EQ(weekday_index(Date{2026, 3, 2}), 0u);  // a Monday
  EXPECT_EQ(weekday_name(Date{2026, 3, 2}), "Monday");
  EXPECT_EQ(weekday_index(Date{2026, 3, 8}), 6u);
  EXPECT_EQ(weekday_name(Date{2026, 3, 8}), "Sunday");
  EXPECT_EQ(weekday_name(Date{2000, 1, 1}), "Saturday");

  EXPECT_EQ(days_in_month(2024, 2), 29u);
  EXPECT_EQ(days_in_month(2100, 2), 28u);
  EXPECT_EQ(days_in_month(2026, 4), 30u);
  // Month 13 is out of range, so its length is 0.
  EXPECT_EQ(days_in_month(2026, 13), 0u);
  EXPECT_TRUE(is_last_day_of_month(Date{2026, 2, 28}));
  EXPECT_FALSE(is_last_day_of_month(Date{2028, 2, 28}));
}

TEST(Dates, ClockTextForms) {
  const LocalDateTime t{2026, 3, 2, 9, 5, 7};
  EXPECT_EQ(format_timestamp(t), "2026-03-02 09:05:07");
  EXPECT_EQ(format_day(t), "2026-03-02");
  EXPECT_EQ(date_of(t), (Date{2026, 3, 2}));
  // A one-digit year is padded to four digits.
  EXPECT_EQ(format_date(Date{7, 1, 9}), "0007-01-09");

  // The live clock can only be checked for form: a valid day and a 19-character timestamp.
  LocalDateTime now = system_local_now();
  EXPECT_TRUE(is_valid_date(format_day(now)));
  EXPECT_EQ(format_timestamp(now).size(), 19u);
}

// INT64_MAX must land exactly where kMaxDayOffset does. Both extremes leave the four-digit years,
// and format_date must still write a negative year with its sign.
TEST(Dates, HugeOffsetsAreClampedNotUndefined) {
  Date far = add_days(Date{2026, 3, 2}, INT64_MAX);
  EXPECT_EQ(far, add_days(Date{2026, 3, 2}, kMaxDayOffset));
  EXPECT_GT(far.year, 9999);
  Date past = add_days(Date{2026, 3, 2}, INT64_MIN);
  EXPECT_LT(past.year, 0);
  EXPECT_EQ(format_date(Date{-5, 1, 2}), "-0005-01-02");
}
