#pragma once
// Editing one member of another program's JSON file while keeping everything else as it stood:
// an object is scanned into its members, each with the exact text of its value, and written
// back with only its own members laid out anew.
#include <string>
#include <string_view>
#include <vector>

#include "shell/error.hpp"

namespace quillary::desktop {

// One member of a scanned object: the name with its escapes decoded, and the exact text of the
// value in the source (first to last character, no white space around it).
struct JsonMember {
  std::string name;
  std::string raw;
};
using JsonMembers = std::vector<JsonMember>;

// Deepest nesting the scanner accepts (the outermost object is level 1).
inline constexpr std::size_t kMaxConfigDepth = 128;

// Scans strict JSON (no comments, no trailing commas, no byte-order mark; white space is blank,
// tab, line feed and carriage return) that must be one object. Duplicate names all appear, in
// order. Failure: code "invalid_config", "Claude Desktop's config is not valid JSON ({what} is not
// a JSON object: {reason}); it was left unchanged", where the reason names the line and column
// within `text`. Nesting deeper than kMaxConfigDepth is such a failure.
Result<JsonMembers> scan_json_object(std::string_view text, std::string_view what);

// The object's text: "{}" when empty; else "{", one member a line indented 2 × (depth + 1)
// blanks as `"name": raw`, separated by ",", and "}" indented 2 × depth blanks.
std::string render_json_members(const JsonMembers& members, int depth);

// A name or text as a JSON string: quote, backslash and control characters escaped, everything
// else as it is (invalid UTF-8 becomes U+FFFD).
std::string json_string(std::string_view text);

// `text` when it is one JSON value; else code "io", "internal JSON error: {reason}".
Result<std::string> as_raw_json(std::string text);

}  // namespace quillary::desktop
