#pragma once
// The one error record of the whole system, and the conversions from the failures of the
// layers below the core. Every fallible core function returns Result<T>: its value or a
// CoreError. No exception crosses a public core function.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

struct sqlite3;

namespace quillary {

struct CoreError {
  std::string code;
  std::string message;

  CoreError() = default;
  CoreError(std::string c, std::string m) : code(std::move(c)), message(std::move(m)) {}
};

template <class T>
using Result = std::expected<T, CoreError>;

// Shorthand for returning a failure: `return fail("not_found", "...");`
inline std::unexpected<CoreError> fail(std::string code, std::string message) {
  return std::unexpected(CoreError(std::move(code), std::move(message)));
}
inline std::unexpected<CoreError> fail(CoreError e) { return std::unexpected(std::move(e)); }

// Early return on a failed Result inside a function that itself returns a Result:
// QY_TRY(expr) passes the failure on; QY_ASSIGN(lhs, expr) also moves the value into lhs.
#define QY_TRY(expr)                                                        \
  do {                                                                      \
    if (auto qy_r_ = (expr); !qy_r_) return ::quillary::fail(std::move(qy_r_.error())); \
  } while (0)
#define QY_ASSIGN(lhs, expr)                                                \
  do {                                                                      \
    auto qy_v_ = (expr);                                                    \
    if (!qy_v_) return ::quillary::fail(std::move(qy_v_.error()));          \
    lhs = std::move(*qy_v_);                                                \
  } while (0)

// The codes the core raises; nothing else ever appears in a core error's `code`.
namespace codes {
inline constexpr char io[] = "io";
inline constexpr char db[] = "db";
inline constexpr char constraint[] = "constraint";
inline constexpr char invalid_args[] = "invalid_args";
inline constexpr char invalid_op[] = "invalid_op";
inline constexpr char invalid_setting[] = "invalid_setting";
inline constexpr char invalid_date[] = "invalid_date";
inline constexpr char invalid_time[] = "invalid_time";
inline constexpr char invalid_title[] = "invalid_title";
inline constexpr char invalid_id[] = "invalid_id";
inline constexpr char duplicate_id[] = "duplicate_id";
inline constexpr char invalid_cadence[] = "invalid_cadence";
inline constexpr char invalid_actor[] = "invalid_actor";
inline constexpr char not_found[] = "not_found";
inline constexpr char already_undone[] = "already_undone";
inline constexpr char undo_conflict[] = "undo_conflict";
inline constexpr char rev_conflict[] = "rev_conflict";
inline constexpr char no_db_file[] = "no_db_file";
inline constexpr char unknown_method[] = "unknown_method";
inline constexpr char schema_too_new[] = "schema_too_new";
}  // namespace codes

// Whether `code` is one of the codes above.
bool is_core_code(std::string_view code);

// "{code}: {message}"
std::string format_core_error(const CoreError& e);

// File-system failure: code "io", message "<system description> (os error N)" for an OS error.
CoreError io_error_to_core(const std::error_code& ec);
CoreError io_error_to_core_errno(int err);
// A failure of the file-system layer itself (no error number): code "io", the text as given.
CoreError io_error_to_core(std::string_view description);

// SQLite failure: "constraint" for any SQLITE_CONSTRAINT result, else "db"; the engine's
// message for the failing call.
CoreError sqlite_error_to_core(sqlite3* db, int rc);
// A failure of the database layer that does not come from the engine (no row, wrong type, ...).
CoreError db_layer_error(std::string_view description);

// A position in a text: line and column counted from 1 (column in bytes; column 0 means the
// text ends before the first byte of that line).
struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 0;
};
// Failure to read a JSON text the core stored itself: code "db", message
// "{description} at line {line} column {column}", or the description alone without a position.
// json.hpp's parse_stored_json produces these from the parser's failures.
CoreError json_error_to_core(std::string_view description, std::optional<TextPosition> pos);

}  // namespace quillary
