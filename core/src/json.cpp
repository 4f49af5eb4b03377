/*
 * Parses and writes JSON text through nlohmann's library. Writing is compact, and invalid UTF-8 is
 * replaced instead of throwing. Parsing first runs a bracket scan that rejects any text nested
 * deeper than the limit, so the library's recursive parser never sees it. It then parses and turns
 * the library's exceptions into a JsonParseFailure: a description with the library's prefix
 * removed and, when a byte offset is known, a line and column from text_position_at.
 */
#include "quillary/json.hpp"

namespace quillary {

namespace {
constexpr auto kReplace = nlohmann::json::error_handler_t::replace;

template <class J>
std::string dump_compact(const J& value) {
  return value.dump(-1, ' ', false, kReplace);
}

// Finds the first opening bracket that nests deeper than `max_depth`, outside strings.
std::optional<std::size_t> too_deep_at(std::string_view text, std::size_t max_depth) {
  // The scan only counts depth and does not validate, so malformed text within the limit is left
  // for the library to reject.
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        // A backslash consumes the next byte, so an escaped quote does not end the string and
        // later brackets are still not counted.
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        // The index returned is the bracket that crosses the limit: with max_depth 128 and 129 "["
        // it is index 128.
        if (++depth > max_depth) return i;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

// nlohmann's texts read "[json.exception.parse_error.101] parse error at line 1, column 2:
// syntax error while ..."; the description is what follows the position.
std::string strip_prefix(std::string_view what) {
  if (!what.empty() && what.front() == '[') {
    if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  if (what.starts_with("parse error")) {
    if (auto colon = what.find(": "); colon != std::string_view::npos) {
      what.remove_prefix(colon + 2);
    }
  }
  return std::string(what);
}

template <class J>
std::expected<J, JsonParseFailure> parse_impl(std::string_view text, std::size_t max_depth) {
  if (auto deep = too_deep_at(text, max_depth)) {
    return std::unexpected(
        JsonParseFailure{"recursion limit exceeded", text_position_at(text, *deep)});
  }
  try {
    // No callback, exceptions enabled so failures reach the handlers below, and comments not
    // allowed.
    return J::parse(text.begin(), text.end(), nullptr, true, false);
  } catch (const nlohmann::json::parse_error& e) {
    // e.byte counts the bytes read, the failing one included (1-based).
    const std::size_t offset = e.byte == 0 ? 0 : e.byte - 1;
    return std::unexpected(JsonParseFailure{strip_prefix(e.what()), text_position_at(text, offset)});
  } catch (const std::exception& e) {
    // Other exceptions carry no byte count, so the failure has no position.
    return std::unexpected(JsonParseFailure{strip_prefix(e.what()), std::nullopt});
  }
}
}  // namespace

// nlohmann::json keeps keys sorted and ordered_json keeps insertion order; both are written the
// same way.
std::string dump_json(const nlohmann::json& value) { return dump_compact(value); }
std::string dump_json(const nlohmann::ordered_json& value) { return dump_compact(value); }

std::string JsonParseFailure::message() const {
  if (!position) return description;
  return description + " at line " + std::to_string(position->line) + " column " +
         std::to_string(position->column);
}

nlohmann::json core_error_to_json(const CoreError& e) {
  return nlohmann::json{{"code", e.code_text()}, {"message", e.message}};
}

TextPosition text_position_at(std::string_view text, std::size_t offset) {
  const bool at_end = offset >= text.size();
  // Any offset at or past the end names the end: for "" the column is 0.
  if (at_end) offset = text.size();
  TextPosition pos;
  std::size_t line_start = 0;
  // For "{}\n{}" and offset 3, one line feed is passed, line_start becomes 3 and the column is 3 -
  // 3 + 1 = 1 on the second line.
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++pos.line;
      line_start = i + 1;
    }
  }
  // Inside the text the column names the offending byte; at the end it names the last byte read.
  pos.column = at_end ? offset - line_start : offset - line_start + 1;
  return pos;
}

std::expected<nlohmann::json, JsonParseFailure> parse_json(std::string_view text,
                                                           std::size_t max_depth) {
  return parse_impl<nlohmann::json>(text, max_depth);
}

std::expected<nlohmann::ordered_json, JsonParseFailure> parse_ordered_json(std::string_view text,
                                                                           std::size_t max_depth) {
  return parse_impl<nlohmann::ordered_json>(text, max_depth);
}

Result<nlohmann::json> parse_stored_json(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return fail(json_error_to_core(parsed.error().description, parsed.error().position));
  return std::move(*parsed);
}

}  // namespace quillary
