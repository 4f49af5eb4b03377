#pragma once
// Reading the arguments of a tool call. Every reader names the argument by its full path in
// backticks (`limit`, `tasks[3].title`) and says what was expected and what came, so that an
// assistant can correct its own call.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jsonio.hpp"

namespace qmcp {

// A failure a tool reports: a short snake_case code, a message for the assistant, and extra
// members sent beside the error object.
struct ToolError {
  std::string code;
  std::string message;
  json extras = json::object();
};

template <class T>
using ArgResult = std::expected<T, ToolError>;

// "invalid_args" with the message.
std::unexpected<ToolError> invalid_args(std::string message);

// The object the readers work on, and the path prefix of its members ("" at the top level,
// "tasks[3]." inside an element of a list).
struct ArgScope {
  std::string prefix;
  const json* object = nullptr;

  std::string path(std::string_view name) const { return prefix + std::string(name); }
  // The member, or none when it is absent.
  const json* find(std::string_view name) const;
  // The scope of the i-th element of the list `list`: its label is "list[i]".
  static std::string element_label(std::string_view list, std::size_t i);
};

// "null", "a boolean", "a number", "a string", "an array", "an object".
std::string_view type_word(const json& value);

// A string that is absent or null gives none.
ArgResult<std::optional<std::string>> arg_opt_str(const ArgScope& s, std::string_view name);
ArgResult<std::string> arg_required_str(const ArgScope& s, std::string_view name);
// Absent gives none; null is refused with "`path` cannot be null{suffix}".
ArgResult<std::optional<std::string>> arg_not_null(const ArgScope& s, std::string_view name,
                                                   std::string_view suffix);
// Absent, null (clear) or a text.
struct StrOrNull {
  bool present = false;
  std::optional<std::string> text;  // none = clear, when present
};
ArgResult<StrOrNull> arg_str_or_null(const ArgScope& s, std::string_view name);
ArgResult<std::optional<bool>> arg_opt_bool(const ArgScope& s, std::string_view name);
// The member `done`; null is refused.
ArgResult<std::optional<bool>> arg_done(const ArgScope& s);
ArgResult<std::optional<int64_t>> arg_opt_int(const ArgScope& s, std::string_view name);
ArgResult<std::optional<std::vector<json>>> arg_opt_array(const ArgScope& s,
                                                         std::string_view name);
// 1 to kMaxItems elements.
inline constexpr std::size_t kMaxItems = 100;
ArgResult<std::vector<json>> arg_items(const ArgScope& s, std::string_view name);
// A date text checked as YYYY-MM-DD; a bad one keeps the code "invalid_date".
ArgResult<std::optional<std::string>> arg_date(const ArgScope& s, std::string_view name);

// Refuses the first member (in byte order) whose name is not in `allowed`.
ArgResult<void> check_allowed_args(const ArgScope& s, std::span<const std::string_view> allowed);

// The number as an integer: int64, an unsigned up to 2^63-1, or a float without fraction below
// 9e15 in magnitude.
std::optional<int64_t> json_to_int(const json& value);

}  // namespace qmcp
