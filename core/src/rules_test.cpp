/*
 * Table-driven GoogleTest cases that pin down the validation rules for actors, client ids, titles,
 * HH:MM times, routine cadences and masks, and how note text is appended. Each table pairs an
 * input with a success flag or an expected string. The `outcome` helper flattens a Result into ""
 * or "code_text: message", so a success and an error fit in one column. The id test draws 100000
 * ids and checks their format, their uniqueness and how evenly the alphabet's symbols are spread.
 */
#include "actors.hpp"
#include "field_checks.hpp"
#include "ids.hpp"
#include "notes.hpp"
#include "routines.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <regex>
#include <set>
#include <string>

using namespace quillary;

namespace {

// Returns `s` concatenated `n` times, or an empty string when `n` is zero or negative; the title
// table uses it to build long runs of four-byte characters.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// "" means success.
template <class R>
std::string outcome(const R& r) {
  if (r) return "";
  // The code name comes first, then ": ", then the message, which is the shape of expected strings
  // such as "invalid_title: title is blank".
  return std::string(r.error().code_text()) + ": " + r.error().message;
}

}  // namespace

TEST(Actors, CheckActorTable) {
  struct Case {
    std::string actor;
    bool ok;
  };
  // Only lowercase "user" and "system" are accepted exactly. "agent:" needs a name that is not all
  // white space. U+3000 and U+0085 count as white space, while a name with inner or leading blanks
  // is kept.
  const Case cases[] = {
      {"user", true},
      {"system", true},
      {"agent:claude", true},
      {"agent: x", true},           // the blank stays part of the name
      {"agent:\xe3\x80\x80x", true},  // U+3000 then x
      {"", false},
      {"User", false},
      {"System", false},
      {"user ", false},
      {"agent:", false},
      {"agent: ", false},
      {"agent:   \t", false},
      {"agent:\xe3\x80\x80", false},  // only U+3000 (white space)
      {"agent:\xc2\x85", false},      // only U+0085 (white space)
      {"agent", false},
      {"Agent:x", false},
  };
  for (const auto& c : cases) {
    auto r = check_actor(c.actor);
    EXPECT_EQ(r.has_value(), c.ok) << c.actor;
    // Every rejection, whatever its cause, carries the invalid_actor code.
    if (!r) {
      EXPECT_EQ(r.error().code, ErrorCode::invalid_actor);
    }
  }
  EXPECT_EQ(check_actor("User").error().message, "unknown actor \"User\"");
  EXPECT_EQ(check_actor("agent: ").error().message, "unknown actor \"agent: \"");
  EXPECT_EQ(check_actor("").error().message, "unknown actor \"\"");
  // The message quotes the actor with control characters escaped, so a newline appears as the two
  // characters backslash and n.
  EXPECT_EQ(check_actor("a\nb").error().message, "unknown actor \"a\\nb\"");
}

// actor_kind_of classifies without validating. Any "agent:" prefix gives "agent", even with an
// empty name. Only the exact "system" gives "system", and everything else falls back to "user",
// including "" and "System".
TEST(Actors, KindOf) {
  EXPECT_EQ(actor_kind_of("user"), "user");
  EXPECT_EQ(actor_kind_of("system"), "system");
  EXPECT_EQ(actor_kind_of("System"), "user");
  EXPECT_EQ(actor_kind_of("agent:"), "agent");
  EXPECT_EQ(actor_kind_of("agent:claude"), "agent");
  EXPECT_EQ(actor_kind_of(""), "user");
  EXPECT_EQ(actor_kind_of("whatever"), "user");
}

TEST(Ids, HundredThousandDrawsMatchTheAlphabetAndAreUniform) {
  const std::regex pattern("^[A-Za-z0-9_-]{12}$");
  // Indexed by each character's position in ID_ALPHABET, which has 64 symbols.
  std::array<long, 64> counts{};
  std::set<std::string> seen;
  const int draws = 100000;
  for (int i = 0; i < draws; ++i) {
    std::string id = new_id();
    ASSERT_TRUE(std::regex_match(id, pattern)) << id;
    for (char c : id) {
      auto pos = ID_ALPHABET.find(c);
      ASSERT_NE(pos, std::string_view::npos);
      ++counts[pos];
    }
    seen.insert(std::move(id));
  }
  // The set holds distinct ids only, so any size below `draws` means a repeat.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(draws)) << "an id repeated";
  // 1.2 million characters over 64 symbols: 18750 expected each, standard deviation ~135.
  for (std::size_t i = 0; i < counts.size(); ++i) {
    // The bounds are 18750 plus or minus 1000, about seven standard deviations, so a fair
    // generator essentially never fails here.
    EXPECT_GT(counts[i], 17750) << ID_ALPHABET[i];
    EXPECT_LT(counts[i], 19750) << ID_ALPHABET[i];
  }
}

TEST(Ids, ClientIdTable) {
  // Lengths are counted in bytes, from 6 to 32 inclusive. Every byte must be ASCII from
  // [A-Za-z0-9_-], so any UTF-8 sequence is refused.
  const std::pair<std::string, bool> cases[] = {
      {"abc-_9", true},
      {"abcde", false},                       // 5 bytes
      {std::string(32, 'a'), true},
      {std::string(33, 'a'), false},
      {"ABCxyz019", true},
      {"abc de", false},
      {"abc.de", false},
      {"caf\xc3\xa9x", false},               // accented letter, 6 characters, 7 bytes
      {"\xc3\xa9\xc3\xa9\xc3\xa9", false},    // 3 characters, 6 bytes, non-ASCII
      {"", false},
  };
  for (const auto& [id, ok] : cases) {
    auto r = check_client_id(id);
    EXPECT_EQ(r.has_value(), ok) << id;
    if (!r) {
      EXPECT_EQ(r.error().code, ErrorCode::invalid_id);
    }
  }
  EXPECT_EQ(check_client_id("abcde").error().message,
            "ids must match [A-Za-z0-9_-]{6,32}: \"abcde\"");
}

TEST(Titles, TrimAndLengthTable) {
  const std::string ideographic_space = "\xe3\x80\x80";  // U+3000
  const std::string next_line = "\xc2\x85";              // U+0085
  const std::string bom = "\xef\xbb\xbf";                // U+FEFF, not white space
  const std::string nbsp = "\xc2\xa0";                   // U+00A0
  const std::string four_byte = "\xf0\x9f\x98\x80";      // U+1F600
  struct Case {
    std::string title;
    std::string expected;  // trimmed title, or "code: message"
  };
  // Trimming removes Unicode white space (U+3000, U+0085, U+00A0, U+2029, CR LF) but keeps U+FEFF.
  // The 500 limit counts code points after trimming: 500 four-byte characters (2000 bytes) pass,
  // 501 fail, and 500 x's padded with spaces pass.
  const Case cases[] = {
      {"  Buy milk \t", "Buy milk"},
      {ideographic_space + "Tea" + ideographic_space, "Tea"},
      {next_line + "Tea" + next_line, "Tea"},
      {nbsp + "a b" + "\u2029", "a b"},
      {bom + "Tea" + bom, bom + "Tea" + bom},
      {"   ", "invalid_title: title is blank"},
      {"", "invalid_title: title is blank"},
      {ideographic_space + next_line + "\r\n", "invalid_title: title is blank"},
      {bom, bom},
      {"  " + std::string(500, 'x') + "  ", std::string(500, 'x')},
      {std::string(501, 'x'), "invalid_title: title is longer than 500 characters"},
      {repeat(four_byte, 200), repeat(four_byte, 200)},
      {repeat(four_byte, 500), repeat(four_byte, 500)},
      {repeat(four_byte, 501), "invalid_title: title is longer than 500 characters"},
  };
  for (const auto& c : cases) {
    auto r = check_title(c.title);
    // On success the trimmed title is compared, otherwise the flattened error.
    EXPECT_EQ(r ? *r : outcome(r), c.expected) << c.title;
  }
}

TEST(Times, CheckTimesTable) {
  using O = std::optional<std::string>;
  struct Case {
    O start, end;
    std::string expected;
  };
  // Format is checked before order ("7:30" with "08:00" reports the format), and start before end
  // ("bad", "worse" reports "bad"). An end that is malformed is reported before a missing start
  // ("25:00" alone). Hours are two digits 00..23 and minutes 00..59. The end must be strictly
  // later than the start.
  const Case cases[] = {
      {std::nullopt, std::nullopt, ""},
      {"09:00", std::nullopt, ""},
      {"00:00", "23:59", ""},
      {"09:00", "09:01", ""},
      {"09:00", "09:00", "invalid_time: end time must be after start time"},
      {"10:00", "09:00", "invalid_time: end time must be after start time"},
      {"9:00", std::nullopt, "invalid_time: not an HH:MM time: \"9:00\""},
      {"7:30", "08:00", "invalid_time: not an HH:MM time: \"7:30\""},
      {"07:30:00", std::nullopt, "invalid_time: not an HH:MM time: \"07:30:00\""},
      {"24:00", std::nullopt, "invalid_time: not an HH:MM time: \"24:00\""},
      {"12:60", std::nullopt, "invalid_time: not an HH:MM time: \"12:60\""},
      {"ab:cd", std::nullopt, "invalid_time: not an HH:MM time: \"ab:cd\""},
      {"12-30", std::nullopt, "invalid_time: not an HH:MM time: \"12-30\""},
      {"", std::nullopt, "invalid_time: not an HH:MM time: \"\""},
      {"\xef\xbc\x91\xef\xbc\x92:00", std::nullopt,  // full-width digits
       "invalid_time: not an HH:MM time: \"\xef\xbc\x91\xef\xbc\x92:00\""},
      {std::nullopt, "10:00", "invalid_time: end time without a start time"},
      {std::nullopt, "25:00", "invalid_time: not an HH:MM time: \"25:00\""},
      {"09:00", "9:30", "invalid_time: not an HH:MM time: \"9:30\""},
      {"bad", "worse", "invalid_time: not an HH:MM time: \"bad\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(check_times(c.start, c.end)), c.expected)
        << c.start.value_or("-") << " " << c.end.value_or("-");
  }
}

TEST(Routines, CadenceAndMasks) {
  // Cadences match exactly: no case folding and no trimming.
  for (const char* ok : {"daily", "weekday", "weekly", "monthly"}) EXPECT_TRUE(check_cadence(ok)) << ok;
  EXPECT_EQ(outcome(check_cadence("Daily")), "invalid_cadence: unknown cadence \"Daily\"");
  EXPECT_EQ(outcome(check_cadence(" daily")), "invalid_cadence: unknown cadence \" daily\"");
  EXPECT_EQ(outcome(check_cadence("")), "invalid_cadence: unknown cadence \"\"");

  const std::string week = "invalid_cadence: weekdayMask must be 0..=127";
  const std::string month = "invalid_cadence: monthdayMask must be 0..=2^31-1";
  struct Case {
    int64_t weekday, monthday;
    std::string expected;
  };
  // The weekday mask allows 7 bits (0..127) and the monthday mask allows 31 bits (0..2^31-1). Both
  // take int64 so that negative values and the type's extremes are tested.
  const Case cases[] = {
      {0, 0, ""},
      {127, 2147483647, ""},
      {128, 0, week},
      {-1, 0, week},
      {INT64_MIN, 0, week},
      {0, 2147483648, month},
      {0, -1, month},
      {0, INT64_MAX, month},
      {200, -1, week},  // the weekday mask is reported first
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(check_masks(c.weekday, c.monthday)), c.expected) << c.weekday << " " << c.monthday;
}

TEST(Notes, AppendNoteText) {
  struct Case {
    std::string existing, addition, expected;
  };
  // Trailing white space is stripped from the existing text, and a non-empty remainder is joined
  // to the addition by a blank line. The addition is kept as given, even when empty or indented.
  // Existing text that is all white space yields only the addition.
  const Case cases[] = {
      {"", "b", "b"},
      {"a", "b", "a\n\nb"},
      {"a  \n", "b", "a\n\nb"},
      {"  \n", "b", "b"},
      {"a", "  b", "a\n\n  b"},
      {"  a", "b", "  a\n\nb"},
      {"a\n\n", "", "a\n\n"},
      {"a", "", "a\n\n"},
      {"a\xe3\x80\x80", "b", "a\n\nb"},       // trailing U+3000 removed
      {"a\xef\xbb\xbf", "b", "a\xef\xbb\xbf\n\nb"},  // U+FEFF kept
      {"\xc2\x85", "b", "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(append_note_text(c.existing, c.addition), c.expected) << c.existing;
}
