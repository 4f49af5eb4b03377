/*
 * Maps the core's error codes to their fixed texts and back, and builds CoreError values from OS,
 * filesystem, SQLite and JSON failures. code_text is the one mapping. parse_core_code reads it
 * backwards by scanning ALL_CORE_CODES, so a code absent from that array can be printed but never
 * parsed. The I/O helpers all yield the io code, the SQLite helper picks constraint or db, and
 * JSON failures are reported as db.
 */
#include "quillary/error.hpp"

#include <sqlite3.h>

#include <ostream>
#include <string>

namespace quillary {

std::string_view code_text(ErrorCode code) {
  switch (code) {
    case ErrorCode::io: return "io";
    case ErrorCode::db: return "db";
    case ErrorCode::constraint: return "constraint";
    case ErrorCode::invalid_args: return "invalid_args";
    case ErrorCode::invalid_op: return "invalid_op";
    case ErrorCode::invalid_setting: return "invalid_setting";
    case ErrorCode::invalid_date: return "invalid_date";
    case ErrorCode::invalid_time: return "invalid_time";
    case ErrorCode::invalid_title: return "invalid_title";
    case ErrorCode::invalid_id: return "invalid_id";
    case ErrorCode::duplicate_id: return "duplicate_id";
    case ErrorCode::invalid_cadence: return "invalid_cadence";
    case ErrorCode::invalid_actor: return "invalid_actor";
    case ErrorCode::not_found: return "not_found";
    case ErrorCode::already_undone: return "already_undone";
    case ErrorCode::undo_conflict: return "undo_conflict";
    case ErrorCode::rev_conflict: return "rev_conflict";
    case ErrorCode::no_db_file: return "no_db_file";
    case ErrorCode::unknown_method: return "unknown_method";
    case ErrorCode::schema_too_new: return "schema_too_new";
  }
  return "db";  // not reached: every enumerator is listed above
}

// Linear scan with an exact byte match, so "DB", "db " or "" give nullopt.
std::optional<ErrorCode> parse_core_code(std::string_view text) {
  for (ErrorCode c : ALL_CORE_CODES) {
    if (code_text(c) == text) return c;
  }
  return std::nullopt;
}

bool is_core_code(std::string_view text) { return parse_core_code(text).has_value(); }

std::ostream& operator<<(std::ostream& out, ErrorCode code) { return out << code_text(code); }

// Builds "<code>: <message>" with a single reservation; an empty message still keeps the colon and
// blank, e.g. "db: ".
std::string format_core_error(const CoreError& e) {
  const std::string_view code = e.code_text();
  std::string out;
  out.reserve(code.size() + 2 + e.message.size());
  out += code;
  out += ": ";
  out += e.message;
  return out;
}

// The message is the description followed by the number in parentheses, e.g. the test expects
// EACCES to read "Permission denied (os error 13)".
CoreError io_error_to_core_errno(int err) {
  // The system category's message is the C library's description of the error number.
  return CoreError(codes::io, std::system_category().message(err) + " (os error " +
                                  std::to_string(err) + ")");
}

CoreError io_error_to_core(const std::error_code& ec) {
  // Only these two categories carry C error numbers, so only they take the errno form; any other
  // category keeps its own message with no number.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return io_error_to_core_errno(ec.value());
  }
  return CoreError(codes::io, ec.message());
}

CoreError io_error_to_core(std::string_view description) {
  return CoreError(codes::io, std::string(description));
}

CoreError sqlite_error_to_core(sqlite3* db, int rc) {
  // The low byte of an extended result code is its primary code, so every constraint variant
  // (primary key, unique, not null, check) maps to constraint and everything else maps to db.
  const bool constraint = (rc & 0xFF) == SQLITE_CONSTRAINT;
  std::string message;
  // The connection's message belongs to its most recent failing call; use it only when it
  // describes this failure, else the engine's generic text for the code.
  if (db != nullptr && sqlite3_extended_errcode(db) == rc) {
    message = sqlite3_errmsg(db);
  } else if (db != nullptr && sqlite3_errcode(db) == (rc & 0xFF)) {
    // Reached when rc and the connection's last code share the primary byte but not the full
    // value, e.g. when rc carries only the primary code.
    message = sqlite3_errmsg(db);
  } else {
    message = sqlite3_errstr(rc);
  }
  return CoreError(constraint ? codes::constraint : codes::db, std::move(message));
}

CoreError db_layer_error(std::string_view description) {
  return CoreError(codes::db, std::string(description));
}

CoreError json_error_to_core(std::string_view description, std::optional<TextPosition> pos) {
  std::string message(description);
  if (pos) {
    message += " at line " + std::to_string(pos->line) + " column " + std::to_string(pos->column);
  }
  return CoreError(codes::db, std::move(message));
}

}  // namespace quillary
