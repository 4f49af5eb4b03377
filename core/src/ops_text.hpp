/*
 * Text helpers that walk UTF-8 one code point at a time through decode_at, which trimming, blank
 * tests, counting and quoting all build on. A bad byte decodes as one replacement code point of
 * length one, so every loop moves forward by at least one byte and never stalls or stops early on
 * malformed input. quoted produces a double-quoted display form in which quotes, backslashes,
 * common controls and other invisible code points are escaped.
 */
#pragma once
// Text helpers of the operation layer (white space, code points, quoted form).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace quillary::ops_text {

// The 0x09–0x0D range, space and a fixed set of higher code points count as white space. U+FFFD is
// not among them, so bytes that fail to decode are never trimmed away.
inline bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the code point starting at s[i]; sets len. Invalid sequences read as one byte U+FFFD.
inline char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  // Precondition: i < s.size(). Example: 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9 with len 2. A
  // lead byte whose continuation bytes are missing or run past the end falls through to U+FFFD
  // with len 1, so the next byte is examined on its own.
  unsigned char c = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  if (c < 0x80) { len = 1; return c; }
  if ((c & 0xE0) == 0xC0 && cont(1)) { len = 2; return ((c & 0x1F) << 6) | (s[i + 1] & 0x3F); }
  if ((c & 0xF0) == 0xE0 && cont(1) && cont(2)) {
    len = 3;
    return ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
  }
  if ((c & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
    len = 4;
    return ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
  }
  len = 1;
  return 0xFFFD;
}

inline std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len;
    if (!is_white_space(decode_at(s, i, len))) break;
    i += len;
  }
  return s.substr(i);
}

inline std::string_view trim_end(std::string_view s) {
  // Walk forward remembering the end of the last non-space code point.
  std::size_t i = 0, keep = 0;
  while (i < s.size()) {
    std::size_t len;
    char32_t c = decode_at(s, i, len);
    i += len;
    // keep is the byte end of the last non-white code point, so a string of only white space
    // leaves keep at 0 and returns an empty view.
    if (!is_white_space(c)) keep = i;
  }
  return s.substr(0, keep);
}

inline std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }
inline bool is_blank(std::string_view s) { return trim_start(s).empty(); }

// Each undecodable byte counts as one code point, so "a" followed by a stray continuation byte
// counts as 2.
inline std::size_t code_point_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    decode_at(s, i, len);
    i += len;
    ++n;
  }
  return n;
}

inline bool is_non_printable(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xAD ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

inline std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    char32_t c = decode_at(s, i, len);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (is_non_printable(c)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          // A bad byte decodes to U+FFFD, which is printable, so the original raw byte is copied
          // here, not the replacement code point.
          out.append(s.substr(i, len));
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

}  // namespace quillary::ops_text
