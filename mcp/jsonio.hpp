#pragma once
// JSON for the protocol layer: the core's never-throwing writer and its parser with the nesting
// limit (deeper trees would overflow the stack when copied or written).
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "quillary/json.hpp"

namespace qmcp {

using json = nlohmann::json;

// The value of `text`, or none when it is not one valid JSON value (also: invalid UTF-8, or
// arrays and objects nested deeper than 128 levels).
inline std::optional<json> parse_json(std::string_view text) {
  auto parsed = quillary::parse_json(text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// Compact text, object keys in ascending byte order, invalid UTF-8 as U+FFFD.
inline std::string dump_json(const json& value) { return quillary::dump_json(value); }

// The text `dump_json` gave for some value, written as a JSON string and appended to `out`: the
// same bytes as dump_json(json(text)) without building the value. Such text holds no control
// character and no invalid UTF-8, so only quotation marks and backslashes need escaping. JSON text
// holds one every few bytes (each member name has two), so the text is copied sixteen bytes at a
// time up to the next one, into room made for the longest result.
inline void append_quoted_json_text(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.resize(start + 2 * text.size() + 2);
  char* q = out.data() + start;
  *q++ = '"';
  const char* p = text.data();
  const char* const end = p + text.size();
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  while (end - p >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), chunk);
    const auto special = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash))));
    if (special == 0) {
      p += 16;
      q += 16;
      continue;
    }
    // The bytes before the first one to escape are in place; then the escape and that byte.
    const auto at = static_cast<std::size_t>(__builtin_ctz(special));
    q += at;
    *q++ = '\\';
    *q++ = p[at];
    p += at + 1;
  }
#endif
  for (; p < end; ++p) {
    if (*p == '"' || *p == '\\') *q++ = '\\';
    *q++ = *p;
  }
  *q++ = '"';
  out.resize(static_cast<std::size_t>(q - out.data()));
}

}  // namespace qmcp
