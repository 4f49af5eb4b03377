/*
 * UTF-8 helpers. decode_utf8_at is the core decoder: validating, repairing, trimming, splitting,
 * counting, slicing and quoting all step through text with it, treating each ill-formed sequence
 * as one replacement character covering the bytes it consumed. The case helpers fold only ASCII
 * letters. quote_text writes text inside double quotes with escapes, for use in messages.
 */
#include "quillary/text.hpp"

#include <algorithm>

namespace quillary {

// Decodes the code point starting at `pos` (which must be below s.size()) and returns it with its
// byte length and validity. Example: bytes C3 A9 give cp = 0x03, then (0x03 << 6) | 0x29 = 0xE9,
// length 2. On failure the length covers only the bytes accepted so far, at least 1, so callers
// always advance.
Utf8Char decode_utf8_at(std::string_view s, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1, true};

  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  char32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {kReplacementChar, 1, false};
  }
  std::size_t len = 1;
  for (std::size_t k = 0; k < need; ++k) {
    // Text ends inside the sequence: the bytes already read count as one invalid character.
    if (pos + len >= s.size()) return {kReplacementChar, len, false};
    const unsigned char b = byte(pos + len);
    const unsigned char min = k == 0 ? lo : 0x80;
    const unsigned char max = k == 0 ? hi : 0xBF;
    // The offending byte is not consumed; the next decode starts at it, so a lead byte is never
    // swallowed.
    if (b < min || b > max) return {kReplacementChar, len, false};
    cp = (cp << 6) | (b & 0x3F);
    ++len;
  }
  return {cp, len, true};
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    // ASCII bytes are checked inline, without a call to the decoder.
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    Utf8Char c = decode_utf8_at(s, i);
    if (!c.valid) return false;
    i += c.length;
  }
  return true;
}

void append_utf8(std::string& out, char32_t cp) {
  // Surrogates and values past the Unicode maximum cannot be encoded, so they are written as the
  // replacement character.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacementChar;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string to_valid_utf8(std::string_view s) {
  // Valid input is returned as an unchanged copy, without rebuilding it.
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size();) {
    Utf8Char c = decode_utf8_at(s, i);
    if (c.valid) {
      out.append(s.substr(i, c.length));
    } else {
      append_utf8(out, kReplacementChar);
    }
    i += c.length;
  }
  return out;
}

bool is_white_space(char32_t cp) {
  // Below 0x21, only the space and tab through carriage return count as white space.
  if (cp <= 0x20) return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D);
  if (cp < 0x85) return false;
  switch (cp) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    Utf8Char c = decode_utf8_at(s, i);
    // An invalid sequence ends the trim, as a non-white character would.
    if (!c.valid || !is_white_space(c.code_point)) break;
    i += c.length;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  // Step back one code point at a time. A well-formed sequence that ends exactly at `end` is
  // the last code point as forward decoding would see it (an invalid sequence never swallows a
  // lead byte), so this agrees with trim_start's view of the text.
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t start = end - 1;
    // Backs up over at most three continuation bytes to find where the last code point may begin.
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    Utf8Char c = decode_utf8_at(s, start);
    // If the decoded sequence does not end exactly at `end`, the bytes are part of something
    // invalid and trimming stops.
    if (!c.valid || start + c.length != end || !is_white_space(c.code_point)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

// Blank means only white space; an empty string is blank too.
bool is_blank(std::string_view s) { return trim_start(s).empty(); }

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t word_start = std::string_view::npos;
  for (std::size_t i = 0; i < s.size();) {
    Utf8Char c = decode_utf8_at(s, i);
    // Invalid sequences count as word characters, so they stay inside words.
    const bool white = c.valid && is_white_space(c.code_point);
    if (white && word_start != std::string_view::npos) {
      words.push_back(s.substr(word_start, i - word_start));
      word_start = std::string_view::npos;
    } else if (!white && word_start == std::string_view::npos) {
      word_start = i;
    }
    i += c.length;
  }
  if (word_start != std::string_view::npos) words.push_back(s.substr(word_start));
  return words;
}

std::size_t count_code_points(std::string_view s) {
  std::size_t n = 0;
  // Each ill-formed sequence counts as one code point, matching how to_valid_utf8 would replace
  // it.
  for (std::size_t i = 0; i < s.size(); ++n) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
    } else {
      i += decode_utf8_at(s, i).length;
    }
  }
  return n;
}

namespace {
// Byte offset of code point number `index` (or s.size() when the text is shorter).
std::size_t byte_offset_of(std::string_view s, std::size_t index) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < index && i < s.size(); ++n) {
    i += static_cast<unsigned char>(s[i]) < 0x80 ? 1 : decode_utf8_at(s, i).length;
  }
  return i;
}
}  // namespace

std::string_view slice_code_points(std::string_view s, std::size_t start, std::size_t count) {
  const std::size_t from = byte_offset_of(s, start);
  std::string_view rest = s.substr(from);
  // npos means everything from `start` to the end.
  if (count == std::string_view::npos) return rest;
  return rest.substr(0, byte_offset_of(rest, count));
}

std::string_view take_code_points(std::string_view s, std::size_t count) {
  return slice_code_points(s, 0, count);
}

namespace {
constexpr char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
}  // namespace

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower_ascii(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

bool ascii_icontains(std::string_view haystack, std::string_view needle) {
  // The empty needle is found in any text, an empty one included.
  if (needle.empty()) return true;
  auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                        [](char x, char y) { return lower_ascii(x) == lower_ascii(y); });
  return it != haystack.end();
}

bool is_non_printable(char32_t cp) {
  // C0 and C1 control codes, plus a fixed list of format and separator code points.
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
  switch (cp) {
    case 0xAD:
    case 0x2028:
    case 0x2029:
    case 0xFEFF:
      return true;
    default:
      return (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) ||
             (cp >= 0x2060 && cp <= 0x2064);
  }
}

std::string quote_text(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    Utf8Char c = decode_utf8_at(s, i);
    const char32_t cp = c.code_point;
    if (!c.valid) {
      append_utf8(out, kReplacementChar);
    } else if (cp == '"' || cp == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(cp));
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == 0) {
      out += "\\0";
    } else if (is_non_printable(cp)) {
      out += "\\u{";
      char digits[8];
      int n = 0;
      char32_t v = cp;
      // Digits are produced lowest first into the buffer and emitted in reverse; eight hex digits
      // hold any 32-bit value.
      do {
        digits[n++] = kHex[v & 0xF];
        v >>= 4;
      } while (v != 0);
      while (n > 0) out.push_back(digits[--n]);
      out.push_back('}');
    } else {
      out.append(s.substr(i, c.length));
    }
    i += c.length;
  }
  out.push_back('"');
  return out;
}

}  // namespace quillary
