#pragma once
// Text helpers over UTF-8: Unicode white space, code points, ASCII case folding, decoding and
// the quoted form that messages use to show caller-supplied or stored texts.
//
// White space everywhere in the core means the characters with the Unicode White_Space property
// (U+0009-000D, U+0020, U+0085, U+00A0, U+1680, U+2000-200A, U+2028, U+2029, U+202F, U+205F,
// U+3000). Never use isspace: it depends on the locale and knows nothing beyond ASCII.
// U+FEFF, U+200B and U+180E are not white space.
//
// Invalid UTF-8: every function here accepts any bytes. A maximal ill-formed subsequence (as the
// Unicode standard defines it for U+FFFD substitution) counts as one code point, U+FFFD.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillary {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// One decoded code point: its value (U+FFFD for an invalid sequence), how many bytes it took
// (at least 1 while bytes remain) and whether those bytes were well-formed.
struct Utf8Char {
  char32_t code_point = 0;
  std::size_t length = 0;
  bool valid = false;
};

// Decodes the code point starting at byte `pos` of `s` (pos < s.size()). Overlong forms,
// surrogates and values above U+10FFFF are invalid.
Utf8Char decode_utf8_at(std::string_view s, std::size_t pos);

// Whole text checks and conversion.
bool is_valid_utf8(std::string_view s);
// `s` with every invalid sequence replaced by U+FFFD (the lossy form used to show paths).
std::string to_valid_utf8(std::string_view s);
// Appends the UTF-8 form of `cp` (a surrogate or value above U+10FFFF appends U+FFFD).
void append_utf8(std::string& out, char32_t cp);
// Calls f(char32_t) for every code point of `s`.
template <class F>
void for_each_code_point(std::string_view s, F&& f) {
  for (std::size_t i = 0; i < s.size();) {
    Utf8Char c = decode_utf8_at(s, i);
    f(c.code_point);
    i += c.length;
  }
}

// Unicode White_Space.
bool is_white_space(char32_t cp);
// Strips white space from both ends, from the start or from the end. The result views `s`.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
// True when `s` is empty or holds only white space.
bool is_blank(std::string_view s);
// The words of `s`: the non-empty runs between white space, in order. They view `s`.
std::vector<std::string_view> split_white_space(std::string_view s);

// Number of code points (an invalid sequence counts as one).
std::size_t count_code_points(std::string_view s);
// The code points [start, start + count) of `s` as a view; clamped to the text's end.
std::string_view slice_code_points(std::string_view s, std::size_t start,
                                   std::size_t count = std::string_view::npos);
// The first `count` code points (same as slice_code_points(s, 0, count)).
std::string_view take_code_points(std::string_view s, std::size_t count);

// Lower-cases the ASCII letters A-Z only; every other byte is kept.
std::string ascii_lower(std::string_view s);
// Byte-wise comparison with ASCII letters compared without case.
bool ascii_iequals(std::string_view a, std::string_view b);
// Whether `haystack` contains `needle` with ASCII letters compared without case.
bool ascii_icontains(std::string_view haystack, std::string_view needle);

// Non-printable characters of the quoted form: C0 and C1 controls, DEL, U+2028, U+2029 and the
// format characters U+00AD, U+200B-U+200F, U+202A-U+202E, U+2060-U+2064, U+FEFF.
bool is_non_printable(char32_t cp);

// The quoted form of a text: the text between double quotes; `"` and `\` get a backslash before
// them; tab, carriage return, line feed and NUL are written \t, \r, \n and \0; every other
// non-printable character as \u{hex} (lower-case hexadecimal, no leading zeros). Every other
// character is kept. An invalid UTF-8 sequence is shown as U+FFFD, so the result is always
// valid UTF-8.
//   quote_text("a\"b\n")  ->  "\"a\\\"b\\n\""   (shown:  "a\"b\n")
//   quote_text("\xC2\x85") -> shown: "\u{85}"
std::string quote_text(std::string_view s);

}  // namespace quillary
