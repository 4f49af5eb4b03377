/*
 * Scans a JSON object into name and raw-value pairs, and writes such pairs back. scan_json_object
 * first checks that the first non-blank character opens an object. It then validates the whole
 * text with parse_json under the depth limit, and only after that walks the top level by hand with
 * skip_ws, string_end and value_end, which assume well-formed input. Names are decoded through
 * nlohmann::json, while values keep their exact source text. render_json_members and json_string
 * produce the output side, and as_raw_json checks a generated value before it is used as raw text.
 */
#include "features/json_members.hpp"

#include <nlohmann/json.hpp>
#include <quillary/json.hpp>

namespace quillary::desktop {

namespace {

// Only the four JSON white-space characters count; form feed and other spaces are not white space
// here.
bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_ws(std::string_view t, std::size_t i) {
  while (i < t.size() && is_ws(t[i])) ++i;
  return i;
}

// The end (one past the closing quote) of the string starting at `i`.
std::size_t string_end(std::string_view t, std::size_t i) {
  // Starts past the opening quote. A backslash skips the character after it, so \" does not end
  // the string. Unterminated text returns the text's size.
  for (++i; i < t.size(); ++i) {
    if (t[i] == '\\') {
      ++i;
    } else if (t[i] == '"') {
      return i + 1;
    }
  }
  return t.size();
}

// The end of the value starting at `i` in text already known to be valid JSON.
std::size_t value_end(std::string_view t, std::size_t i) {
  if (t[i] == '"') return string_end(t, i);
  if (t[i] == '{' || t[i] == '[') {
    // Strings are skipped whole, so brackets inside them do not change the depth. For example
    // {"a":"}"} ends at its last brace, when depth is back to 0.
    std::size_t depth = 0;
    while (i < t.size()) {
      const char c = t[i];
      if (c == '"') {
        i = string_end(t, i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
      ++i;
    }
    return t.size();
  }
  while (i < t.size() && !is_ws(t[i]) && t[i] != ',' && t[i] != '}' && t[i] != ']') ++i;
  return i;
}

// Names what was found instead of an object, for the error message. A leading '{' never reaches
// this function.
std::string found_kind(char c) {
  switch (c) {
    case '[':
      return "an array";
    case '"':
      return "a string";
    case 't':
    case 'f':
      return "a boolean";
    case 'n':
      return "null";
    default:
      if (c == '-' || (c >= '0' && c <= '9')) return "a number";
      return "an unexpected character";
  }
}

}  // namespace

Result<JsonMembers> scan_json_object(std::string_view text, std::string_view what) {
  auto invalid = [&](const std::string& reason) {
    return fail(codes::invalid_config, "Claude Desktop's config is not valid JSON (" + std::string(what) +
                                           " is not a JSON object: " + reason + "); it was left unchanged");
  };
  const std::size_t open = skip_ws(text, 0);
  // A first character other than '{' gets a typed message with its line and column. For example
  // "[1]" is reported as an array.
  if (open < text.size() && text[open] != '{') {
    const auto pos = text_position_at(text, open);
    return invalid("invalid type: " + found_kind(text[open]) + ", expected a JSON object at line " +
                   std::to_string(pos.line) + " column " + std::to_string(pos.column));
  }
  // Validity (strict grammar, nesting, trailing characters) comes from the JSON reader; the
  // member spans are then cut from text known to be well-formed.
  if (auto parsed = parse_json(text, kMaxConfigDepth); !parsed) return invalid(parsed.error().message());

  JsonMembers members;
  // Walks the top-level members from just after '{'. Each pass reads a name, steps over the colon,
  // cuts out the value and steps past a comma.
  std::size_t i = skip_ws(text, open + 1);
  while (i < text.size() && text[i] != '}') {
    const std::size_t name_end = string_end(text, i);
    std::string name;
    try {
      name = nlohmann::json::parse(text.substr(i, name_end - i)).get<std::string>();
    } catch (const std::exception& e) {
      return invalid(e.what());
    }
    i = skip_ws(text, name_end);
    i = skip_ws(text, i + 1);  // past ':'
    const std::size_t end = value_end(text, i);
    // Each occurrence pushes its own member, so duplicate names are kept in order.
    members.push_back(JsonMember{std::move(name), std::string(text.substr(i, end - i))});
    i = skip_ws(text, end);
    if (i < text.size() && text[i] == ',') i = skip_ws(text, i + 1);
  }
  return members;
}

std::string json_string(std::string_view text) {
  // An indent of -1 gives compact output, and ensure_ascii false keeps non-ASCII characters as
  // they are. The replace handler turns invalid UTF-8 into U+FFFD instead of throwing.
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string render_json_members(const JsonMembers& members, int depth) {
  if (members.empty()) return "{}";
  std::string out = "{\n";
  for (std::size_t k = 0; k < members.size(); ++k) {
    // For example, depth 0 puts members at 2 blanks and the closing brace at column 0, while depth
    // 1 puts them at 4 and the brace at 2.
    out.append(static_cast<std::size_t>(2 * (depth + 1)), ' ');
    out += json_string(members[k].name);
    out += ": ";
    std::string_view raw = members[k].raw;
    while (!raw.empty() && is_ws(raw.front())) raw.remove_prefix(1);
    while (!raw.empty() && is_ws(raw.back())) raw.remove_suffix(1);
    out += raw;
    out += k + 1 < members.size() ? ",\n" : "\n";
  }
  out.append(static_cast<std::size_t>(2 * depth), ' ');
  out += "}";
  return out;
}

Result<std::string> as_raw_json(std::string text) {
  // The text is built by this program, so a failure here is an internal io error rather than a
  // config error.
  if (auto parsed = parse_json(text, kMaxConfigDepth); !parsed) {
    return fail(codes::io, "internal JSON error: " + parsed.error().message());
  }
  return text;
}

}  // namespace quillary::desktop
