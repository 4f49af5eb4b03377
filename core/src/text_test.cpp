/*
 * Table-driven tests pin down the UTF-8 text helpers. They cover which code points count as white
 * space, and how trimming, blank checks and splitting use that set. They also cover counting and
 * slicing by code point, decoding one sequence, replacing invalid input, ASCII-only case folding
 * and the quoted display form. Each loop streams the case as the failure message, so a failing row
 * names itself.
 */
#include "quillary/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quillary;

namespace {

// Several non-members sit right next to members (0x08 and 0x0E around 0x09–0x0D, 0x84 and 0x86
// around 0x85, 0x1FFF before 0x2000, 0x3001 after 0x3000), so a range check that is off by one
// fails one of the two loops.
TEST(WhiteSpace, TableHoldsExactlyTheUnicodeWhiteSpaceCharacters) {
  const std::vector<char32_t> white = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680,
                                       0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F,
                                       0x3000};
  // The code point is cast to unsigned so a failure prints it as a number.
  for (char32_t c : white) EXPECT_TRUE(is_white_space(c)) << static_cast<unsigned>(c);
  const std::vector<char32_t> not_white = {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x9F,
                                           0x180E, 0x200B, 0x2060, 0xFEFF, 0x1FFF, 0x3001, 'a'};
  for (char32_t c : not_white) EXPECT_FALSE(is_white_space(c)) << static_cast<unsigned>(c);
}

TEST(WhiteSpace, TrimTable) {
  struct Case {
    std::string in, trimmed, start, end;
  };
  // Each row holds the input and the expected results of trim, trim_start and trim_end, compared
  // by content; the empty string must come back empty from all three.
  const std::vector<Case> cases = {
      {"", "", "", ""},
      {"  a b  ", "a b", "a b  ", "  a b"},
      {"\u3000Task\u3000", "Task", "Task\u3000", "\u3000Task"},
      {"\u0085x\u0085", "x", "x\u0085", "\u0085x"},
      {"\u00a0\u2028\u2029\t\n", "", "", ""},
      // U+FEFF and U+200B are not white space and stay.
      {"\ufeffa\ufeff", "\ufeffa\ufeff", "\ufeffa\ufeff", "\ufeffa\ufeff"},
      {" \u200b ", "\u200b", "\u200b ", " \u200b"},
      // An invalid byte is not white space either.
      {" \xff ", "\xff", "\xff ", " \xff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.in), c.trimmed) << c.in;
    EXPECT_EQ(trim_start(c.in), c.start) << c.in;
    EXPECT_EQ(trim_end(c.in), c.end) << c.in;
  }
}

TEST(WhiteSpace, BlankAndSplit) {
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \u3000\u0085\t"));
  EXPECT_FALSE(is_blank("\ufeff"));
  EXPECT_EQ(split_white_space("  buy\u3000milk\u00a0 now "),
            (std::vector<std::string_view>{"buy", "milk", "now"}));
  // Input made only of white space splits into no pieces at all, not one empty piece.
  EXPECT_TRUE(split_white_space(" \u2003 ").empty());
  EXPECT_EQ(split_white_space("a\ufeffb c"), (std::vector<std::string_view>{"a\ufeffb", "c"}));
}

TEST(CodePoints, CountAndSlice) {
  const std::string s = "a\u00e9\u4e2d\U0001F600z";  // 1+2+3+4+1 bytes
  // Eleven bytes hold five characters, so counting and slicing go by code point, not by byte.
  EXPECT_EQ(count_code_points(s), 5u);
  EXPECT_EQ(slice_code_points(s, 1, 3), "\u00e9\u4e2d\U0001F600");
  EXPECT_EQ(slice_code_points(s, 3), "\U0001F600z");
  // A count past the end is clamped (start 4, count 100 gives only "z"), and a start past the end
  // (9 of 5) gives an empty string instead of failing.
  EXPECT_EQ(slice_code_points(s, 4, 100), "z");
  EXPECT_EQ(slice_code_points(s, 9, 2), "");
  EXPECT_EQ(take_code_points(s, 2), "a\u00e9");
  EXPECT_EQ(take_code_points(s, 0), "");
  // Each maximal invalid sequence counts once: E4 B8 is a truncated 3-byte form.
  EXPECT_EQ(count_code_points("\xe4\xb8" "a\xff\xfe"), 4u);
}

TEST(Utf8, DecodeTable) {
  struct Case {
    std::string bytes;
    char32_t cp;
    std::size_t len;
    bool valid;
  };
  // Most invalid forms consume one byte, but a truncated prefix consumes the bytes it has (two
  // here), so a following ASCII byte is decoded on its own at the next position.
  const std::vector<Case> cases = {
      {"A", 'A', 1, true},
      {"\xc3\xa9", 0xE9, 2, true},
      {"\xef\xbf\xbf", 0xFFFF, 3, true},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4, true},
      {"\xc0\xaf", 0xFFFD, 1, false},          // overlong lead byte
      {"\xe0\x80\x80", 0xFFFD, 1, false},      // overlong 3-byte form
      {"\xed\xa0\x80", 0xFFFD, 1, false},      // surrogate
      {"\xf4\x90\x80\x80", 0xFFFD, 1, false},  // above U+10FFFF
      {"\xe4\xb8", 0xFFFD, 2, false},          // truncated
      {"\xe4\xb8" "A", 0xFFFD, 2, false},      // truncated before ASCII
      {"\x80", 0xFFFD, 1, false},              // lone continuation
      {"\xff", 0xFFFD, 1, false},
  };
  for (const auto& c : cases) {
    Utf8Char d = decode_utf8_at(c.bytes, 0);
    EXPECT_EQ(d.code_point, c.cp) << c.bytes;
    EXPECT_EQ(d.length, c.len) << c.bytes;
    EXPECT_EQ(d.valid, c.valid) << c.bytes;
  }
}

TEST(Utf8, LossyConversionAndAppend) {
  EXPECT_TRUE(is_valid_utf8("plain \u4e2d"));
  EXPECT_FALSE(is_valid_utf8("a\xff"));
  // Each maximal invalid sequence becomes one U+FFFD, so the truncated two-byte tail yields one
  // replacement, and valid input such as the path passes through unchanged.
  EXPECT_EQ(to_valid_utf8("a\xff" "b\xe4\xb8"), "a\ufffdb\ufffd");
  EXPECT_EQ(to_valid_utf8("/home/\xc3\xa9"), "/home/\u00e9");
  std::string out;
  append_utf8(out, 0x1F600);
  append_utf8(out, 0xD800);  // not a character: replaced
  EXPECT_EQ(out, "\U0001F600\ufffd");
}

// Only A–Z and a–z fold, so É and İ pass through, É and é compare unequal, and the empty needle is
// found in any text.
TEST(AsciiCase, OnlyAsciiLettersFold) {
  EXPECT_EQ(ascii_lower("MiXeD 123 \u00c9\u0130"), "mixed 123 \u00c9\u0130");
  EXPECT_TRUE(ascii_iequals("Range", "rANGE"));
  EXPECT_FALSE(ascii_iequals("\u00c9", "\u00e9"));
  EXPECT_TRUE(ascii_icontains("Buy MILK today", "milk"));
  EXPECT_FALSE(ascii_icontains("Buy milk", "milks"));
  EXPECT_TRUE(ascii_icontains("x", ""));
}

TEST(QuotedForm, EscapesTable) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"a\tb\rc\nd", R"("a\tb\rc\nd")"},
      {std::string("nul\0end", 7), R"("nul\0end")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"\u0085\u009f", R"("\u{85}\u{9f}")"},
      {"\u00ad\u200b\u200f\u202a\u202e\u2060\u2064\ufeff", R"("\u{ad}\u{200b}\u{200f}\u{202a}\u{202e}\u{2060}\u{2064}\u{feff}")"},
      {"\u2028\u2029", R"("\u{2028}\u{2029}")"},
      // Printable non-ASCII, white space other than the controls and quotes of other kinds stay.
      {"\u4e2d\u00e9 \u3000\u00a0'\U0001F600", "\"\u4e2d\u00e9 \u3000\u00a0'\U0001F600\""},
      // Invalid UTF-8 shows as U+FFFD; the result stays valid UTF-8.
      {"a\xff" "b\xe4\xb8", "\"a\ufffdb\ufffd\""},
  };
  // The expected form is streamed on failure, since the input itself may hold control bytes.
  for (const auto& c : cases) EXPECT_EQ(quote_text(c.in), c.out) << c.out;
}

}  // namespace

namespace {
// trim_end works from the end, so it must not read a stray continuation byte or a truncated prefix
// as part of the trailing white space; only a complete U+3000 sequence is removed.
TEST(WhiteSpace, TrimEndNextToInvalidBytes) {
  // Stray continuation bytes and truncated forms before trailing white space stay.
  EXPECT_EQ(trim_end("a\x80\u3000"), "a\x80");
  EXPECT_EQ(trim_end("\xe3\x80\u3000 "), "\xe3\x80");
  EXPECT_EQ(trim_end("\x80\x80\x80\x80"), "\x80\x80\x80\x80");
  EXPECT_EQ(trim_end("\xe3\x80\x80"), "");  // U+3000 alone
  EXPECT_EQ(trim_end("\x80\xe3\x80\x80"), "\x80");
  // A lone lead byte after the white space is not white space, so trim stops there and keeps it.
  EXPECT_EQ(trim("\u2003\xc2"), "\xc2");
}
}  // namespace
