/*
 * Implements the readers of tool-call arguments. Each reader looks the member up through
 * ArgScope::find, which treats a scope without an object, or whose value is not an object, as
 * having no members. A wrong type becomes an invalid_args error whose message names the path from
 * ArgScope::path and the word from type_word. The readers differ in how they treat absent and
 * null: most let both mean none, arg_not_null and arg_done refuse null, and arg_str_or_null keeps
 * the two apart so a caller can tell "leave alone" from "clear".
 */
#include "args.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quillary/dates.hpp"
#include "quillary/text.hpp"

namespace qmcp {

std::unexpected<ToolError> invalid_args(std::string message) {
  return std::unexpected(ToolError{"invalid_args", std::move(message)});
}

const json* ArgScope::find(std::string_view name) const {
  if (object == nullptr || !object->is_object()) return nullptr;
  auto it = object->find(name);
  return it == object->end() ? nullptr : &*it;
}

// For example, ("tasks", 3) gives "tasks[3]"; the caller builds the element's prefix from this
// label.
std::string ArgScope::element_label(std::string_view list, std::size_t i) {
  return std::string(list) + "[" + std::to_string(i) + "]";
}

std::string_view type_word(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "a number";
    case json::value_t::string: return "a string";
    case json::value_t::array: return "an array";
    case json::value_t::object: return "an object";
    // Any other kind the library has, such as a discarded value, is reported as null.
    default: return "null";
  }
}

namespace {
std::string bt(const std::string& path) { return "`" + path + "`"; }

std::unexpected<ToolError> must_be_string(const ArgScope& s, std::string_view name,
                                          const json& v) {
  return invalid_args(bt(s.path(name)) + " must be a string, got " + std::string(type_word(v)));
}
}  // namespace

ArgResult<std::optional<std::string>> arg_opt_str(const ArgScope& s, std::string_view name) {
  const json* v = s.find(name);
  // Absent and null both give none, so an explicit null means the same as leaving the argument
  // out.
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_string()) return must_be_string(s, name, *v);
  return v->get<std::string>();
}

ArgResult<std::string> arg_required_str(const ArgScope& s, std::string_view name) {
  const json* v = s.find(name);
  if (v == nullptr || v->is_null()) return invalid_args(bt(s.path(name)) + " is required");
  if (!v->is_string()) return must_be_string(s, name, *v);
  return v->get<std::string>();
}

ArgResult<std::optional<std::string>> arg_not_null(const ArgScope& s, std::string_view name,
                                                   std::string_view suffix) {
  const json* v = s.find(name);
  if (v == nullptr) return std::nullopt;
  if (v->is_null()) return invalid_args(bt(s.path(name)) + " cannot be null" + std::string(suffix));
  if (!v->is_string()) return must_be_string(s, name, *v);
  return v->get<std::string>();
}

ArgResult<StrOrNull> arg_str_or_null(const ArgScope& s, std::string_view name) {
  const json* v = s.find(name);
  if (v == nullptr) return StrOrNull{};
  // Present with no text: the caller should clear the value rather than leave it alone.
  if (v->is_null()) return StrOrNull{true, std::nullopt};
  if (!v->is_string())
    return invalid_args(bt(s.path(name)) + " must be a string or null, got " +
                        std::string(type_word(*v)));
  return StrOrNull{true, v->get<std::string>()};
}

ArgResult<std::optional<bool>> arg_opt_bool(const ArgScope& s, std::string_view name) {
  const json* v = s.find(name);
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_boolean())
    return invalid_args(bt(s.path(name)) + " must be true or false, got " +
                        std::string(type_word(*v)));
  return v->get<bool>();
}

ArgResult<std::optional<bool>> arg_done(const ArgScope& s) {
  const json* v = s.find("done");
  // Checked here because arg_opt_bool would otherwise turn null into none.
  if (v != nullptr && v->is_null()) return invalid_args(bt(s.path("done")) + " cannot be null");
  return arg_opt_bool(s, "done");
}

std::optional<int64_t> json_to_int(const json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    // Values from 2^63 upwards do not fit in int64 and give none, which arg_opt_int then reports
    // as not an integer.
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    // 3.0 gives 3, while 2.5, infinity and NaN are refused. The 9e15 bound lies below 2^53, so
    // every whole double accepted here converts to int64 exactly.
    if (!std::isfinite(d) || std::fabs(d) >= 9e15 || d != std::trunc(d)) return std::nullopt;
    return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

ArgResult<std::optional<int64_t>> arg_opt_int(const ArgScope& s, std::string_view name) {
  const json* v = s.find(name);
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_number())
    return invalid_args(bt(s.path(name)) + " must be an integer, got " +
                        std::string(type_word(*v)));
  // A number that is not a whole int64 is quoted as it was written, for example "must be an
  // integer, got 2.5".
  if (auto n = json_to_int(*v)) return *n;
  return invalid_args(bt(s.path(name)) + " must be an integer, got " + dump_json(*v));
}

ArgResult<std::optional<std::vector<json>>> arg_opt_array(const ArgScope& s,
                                                         std::string_view name) {
  const json* v = s.find(name);
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_array())
    return invalid_args(bt(s.path(name)) + " must be an array, got " +
                        std::string(type_word(*v)));
  return v->get<std::vector<json>>();
}

ArgResult<std::vector<json>> arg_items(const ArgScope& s, std::string_view name) {
  auto arr = arg_opt_array(s, name);
  if (!arr) return std::unexpected(arr.error());
  // Absent or null passes arg_opt_array but is refused here, because the items are required.
  if (!*arr) return invalid_args(bt(s.path(name)) + " is required");
  std::vector<json>& items = **arr;
  if (items.empty())
    return invalid_args(bt(s.path(name)) + " is empty: pass at least one item");
  if (items.size() > kMaxItems)
    return invalid_args(bt(s.path(name)) + " has " + std::to_string(items.size()) +
                        " items; at most " + std::to_string(kMaxItems) +
                        " per call (split the work into several calls)");
  // items refers into arr, so the explicit move avoids copying the whole vector on return.
  return std::move(items);
}

ArgResult<std::optional<std::string>> arg_date(const ArgScope& s, std::string_view name) {
  auto text = arg_opt_str(s, name);
  // An error, or an absent or null date, passes through unchanged; only a present text is parsed.
  if (!text || !*text) return text;
  auto parsed = quillary::parse_date(**text);
  if (!parsed)
    return std::unexpected(ToolError{std::string(parsed.error().code_text()),
                                     bt(s.path(name)) + " must be a date like 2026-11-16, got " +
                                         quillary::quote_text(**text)});
  return text;
}

ArgResult<void> check_allowed_args(const ArgScope& s, std::span<const std::string_view> allowed) {
  // A scope with no object, a value that is not an object, or an empty object has nothing to
  // refuse.
  if (s.object == nullptr || !s.object->is_object() || s.object->empty()) return {};
  std::optional<std::string> first;
  for (auto it = s.object->begin(); it != s.object->end(); ++it) {
    const std::string& key = it.key();
    if (std::find(allowed.begin(), allowed.end(), key) != allowed.end()) continue;
    // Keeps the smallest unknown name, so with "zeta" and "alpha" both unknown the error names
    // `alpha` whatever order the object iterates in.
    if (!first || key < *first) first = key;
  }
  if (!first) return {};
  std::string list;
  for (std::string_view a : allowed) {
    if (!list.empty()) list += ", ";
    list += a;
  }
  // An empty allowed list gives "(allowed here: none)".
  if (list.empty()) list = "none";
  return invalid_args("unknown argument " + bt(s.path(*first)) + " (allowed here: " + list + ")");
}

}  // namespace qmcp
