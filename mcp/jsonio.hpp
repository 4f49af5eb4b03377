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

}  // namespace qmcp
