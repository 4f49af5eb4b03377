#include "quillary/error.hpp"

#include <sqlite3.h>

#include <array>
#include <string>

namespace quillary {

namespace {
constexpr std::array<std::string_view, 20> kCodes = {
    codes::io,           codes::db,          codes::constraint,     codes::invalid_args,
    codes::invalid_op,   codes::invalid_setting, codes::invalid_date, codes::invalid_time,
    codes::invalid_title, codes::invalid_id, codes::duplicate_id,   codes::invalid_cadence,
    codes::invalid_actor, codes::not_found,  codes::already_undone, codes::undo_conflict,
    codes::rev_conflict, codes::no_db_file,  codes::unknown_method, codes::schema_too_new,
};
}  // namespace

bool is_core_code(std::string_view code) {
  for (std::string_view c : kCodes) {
    if (c == code) return true;
  }
  return false;
}

std::string format_core_error(const CoreError& e) {
  std::string out;
  out.reserve(e.code.size() + 2 + e.message.size());
  out += e.code;
  out += ": ";
  out += e.message;
  return out;
}

CoreError io_error_to_core_errno(int err) {
  // The system category's message is the C library's description of the error number.
  return CoreError(codes::io, std::system_category().message(err) + " (os error " +
                                  std::to_string(err) + ")");
}

CoreError io_error_to_core(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return io_error_to_core_errno(ec.value());
  }
  return CoreError(codes::io, ec.message());
}

CoreError io_error_to_core(std::string_view description) {
  return CoreError(codes::io, std::string(description));
}

CoreError sqlite_error_to_core(sqlite3* db, int rc) {
  const bool constraint = (rc & 0xFF) == SQLITE_CONSTRAINT;
  std::string message;
  // The connection's message belongs to its most recent failing call; use it only when it
  // describes this failure, else the engine's generic text for the code.
  if (db != nullptr && sqlite3_extended_errcode(db) == rc) {
    message = sqlite3_errmsg(db);
  } else if (db != nullptr && sqlite3_errcode(db) == (rc & 0xFF)) {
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
