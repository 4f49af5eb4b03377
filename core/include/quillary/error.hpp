#pragma once
// The one error record of the whole system, and the conversions from the failures of the
// layers below the core. Every fallible core function returns Result<T>: its value or a
// CoreError. No exception crosses a public core function.
#include <expected>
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

}  // namespace quillary
