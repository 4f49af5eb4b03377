#pragma once
// JSON text in and out. Writing never throws: invalid UTF-8 inside strings is written as U+FFFD.
// Reading returns failures as values, with the parser's description and a line/column position.
//
//   nlohmann::json v = ...;           // objects keep keys in ascending byte order
//   std::string text = dump_json(v);  // compact: {"a":1,"b":[true,null]}
//
//   auto parsed = parse_json(line);   // nesting deeper than 128 levels is refused
//   if (!parsed) log(parsed.error().message());
//
//   Result<nlohmann::json> snap = parse_stored_json(row_text);  // failure: code "db"
//
// Duplicate member names in one object: the last one wins.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "quillary/error.hpp"

namespace quillary {

// Compact JSON text (no blanks between tokens). nlohmann::json writes object members in
// ascending byte order of their names; nlohmann::ordered_json keeps insertion order.
std::string dump_json(const nlohmann::json& value);
std::string dump_json(const nlohmann::ordered_json& value);

// Deepest nesting of arrays and objects that parse_json accepts by default (the outermost
// array or object is level 1).
inline constexpr std::size_t kMaxJsonDepth = 128;

struct JsonParseFailure {
  std::string description;              // the parser's description of the problem
  std::optional<TextPosition> position;  // where it found it
  // "{description} at line {line} column {column}", or the description alone.
  std::string message() const;
};

// Parses one complete JSON text (surrounding white space allowed, nothing else after the value).
// Nesting deeper than `max_depth` fails with "recursion limit exceeded" at the opening bracket
// that goes too deep. Position: line and byte column of the offending byte, counted from 1; a
// text that ends too early points at its last byte (column 0 on an empty line).
std::expected<nlohmann::json, JsonParseFailure> parse_json(std::string_view text,
                                                           std::size_t max_depth = kMaxJsonDepth);
std::expected<nlohmann::ordered_json, JsonParseFailure> parse_ordered_json(
    std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// Parses a JSON text the core stored itself (a change-log snapshot, a meta value). A failure is
// json_error_to_core: code "db", "{description} at line {} column {}".
Result<nlohmann::json> parse_stored_json(std::string_view text);

// The JSON form of a core error: {"code":...,"message":...}, both strings, nothing else.
nlohmann::json core_error_to_json(const CoreError& e);

// The line and column of byte `offset` in `text` by the rule of parse_json (an offset at or past
// the end names the last byte).
TextPosition text_position_at(std::string_view text, std::size_t offset);

}  // namespace quillary
