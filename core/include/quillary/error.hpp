#pragma once
// The one error record of the whole system, and the conversions from the failures of the
// layers below the core. Every fallible core function returns Result<T>: its value or a
// CoreError. No exception crosses a public core function.
#include <cstddef>
#include <expected>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

struct sqlite3;

namespace quillary {

// The codes the core raises; nothing else ever appears in a core error's `code`. Each has one
// text (`code_text`): the name as written here, used wherever a code leaves the core (JSON,
// messages) and read back by `parse_core_code`.
enum class ErrorCode : unsigned char {
  io,
  db,
  constraint,
  invalid_args,
  invalid_op,
  invalid_setting,
  invalid_date,
  invalid_time,
  invalid_title,
  invalid_id,
  duplicate_id,
  invalid_cadence,
  invalid_actor,
  not_found,
  already_undone,
  undo_conflict,
  rev_conflict,
  no_db_file,
  unknown_method,
  schema_too_new,
};

// Every code, in declared order.
inline constexpr ErrorCode ALL_CORE_CODES[] = {
    ErrorCode::io,              ErrorCode::db,             ErrorCode::constraint,
    ErrorCode::invalid_args,    ErrorCode::invalid_op,     ErrorCode::invalid_setting,
    ErrorCode::invalid_date,    ErrorCode::invalid_time,   ErrorCode::invalid_title,
    ErrorCode::invalid_id,      ErrorCode::duplicate_id,   ErrorCode::invalid_cadence,
    ErrorCode::invalid_actor,   ErrorCode::not_found,      ErrorCode::already_undone,
    ErrorCode::undo_conflict,   ErrorCode::rev_conflict,   ErrorCode::no_db_file,
    ErrorCode::unknown_method,  ErrorCode::schema_too_new,
};

// The code's text: "io", "db", "constraint", "invalid_args", ...
std::string_view code_text(ErrorCode code);
// The code whose text is exactly `text`; none for any other text.
std::optional<ErrorCode> parse_core_code(std::string_view text);
// Whether `text` is the text of a code.
bool is_core_code(std::string_view text);
// Writes the code's text (test output).
std::ostream& operator<<(std::ostream& out, ErrorCode code);

// A code becomes its text in JSON (found by nlohmann::json through argument-dependent lookup),
// never the enumerator's number.
template <class BasicJson>
inline void to_json(BasicJson& json, const ErrorCode& code) {
  json = std::string(code_text(code));
}

// Short names: `codes::db` is `ErrorCode::db`.
namespace codes {
inline constexpr ErrorCode io = ErrorCode::io;
inline constexpr ErrorCode db = ErrorCode::db;
inline constexpr ErrorCode constraint = ErrorCode::constraint;
inline constexpr ErrorCode invalid_args = ErrorCode::invalid_args;
inline constexpr ErrorCode invalid_op = ErrorCode::invalid_op;
inline constexpr ErrorCode invalid_setting = ErrorCode::invalid_setting;
inline constexpr ErrorCode invalid_date = ErrorCode::invalid_date;
inline constexpr ErrorCode invalid_time = ErrorCode::invalid_time;
inline constexpr ErrorCode invalid_title = ErrorCode::invalid_title;
inline constexpr ErrorCode invalid_id = ErrorCode::invalid_id;
inline constexpr ErrorCode duplicate_id = ErrorCode::duplicate_id;
inline constexpr ErrorCode invalid_cadence = ErrorCode::invalid_cadence;
inline constexpr ErrorCode invalid_actor = ErrorCode::invalid_actor;
inline constexpr ErrorCode not_found = ErrorCode::not_found;
inline constexpr ErrorCode already_undone = ErrorCode::already_undone;
inline constexpr ErrorCode undo_conflict = ErrorCode::undo_conflict;
inline constexpr ErrorCode rev_conflict = ErrorCode::rev_conflict;
inline constexpr ErrorCode no_db_file = ErrorCode::no_db_file;
inline constexpr ErrorCode unknown_method = ErrorCode::unknown_method;
inline constexpr ErrorCode schema_too_new = ErrorCode::schema_too_new;
}  // namespace codes

struct CoreError {
  ErrorCode code = ErrorCode::db;
  std::string message;

  CoreError() = default;
  CoreError(ErrorCode c, std::string m) : code(c), message(std::move(m)) {}
  // The code's text, as it leaves the core.
  std::string_view code_text() const { return quillary::code_text(code); }
};

template <class T>
using Result = std::expected<T, CoreError>;

// Shorthand for returning a failure: `return fail(ErrorCode::not_found, "...");`
inline std::unexpected<CoreError> fail(ErrorCode code, std::string message) {
  return std::unexpected(CoreError(code, std::move(message)));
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
