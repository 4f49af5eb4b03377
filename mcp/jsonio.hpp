#pragma once
// JSON for the protocol layer: the core's never-throwing writer and its parser with the nesting
// limit (deeper trees would overflow the stack when copied or written).
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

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

// The text `dump_json` gave for some value, written as a JSON string: the same bytes as
// dump_json(json(text)) without building the value. Such text holds no control character and no
// invalid UTF-8, so only quotation marks and backslashes need escaping.
inline std::string quote_json_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 2);
  out.push_back('"');
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '"' && c != '\\') continue;
    out.append(text, from, i - from);
    out.push_back('\\');
    out.push_back(c);
    from = i + 1;
  }
  out.append(text, from, std::string_view::npos);
  out.push_back('"');
  return out;
}

}  // namespace qmcp
