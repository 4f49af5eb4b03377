/*
 * Pins the wire text of every error code and checks how each converter builds code and message.
 * The code table is compared against ALL_CORE_CODES in order. OS errors are checked from raw
 * numbers and from error_code objects. SQLite failures come from a real in-memory database, a
 * locked file and no connection at all, and JSON errors from a position suffix.
 */
#include "quillary/error.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <utility>

using namespace quillary;

namespace {

TEST(CoreErrorText, FormatIsCodeColonBlankMessage) {
  // The message is appended raw, so its quotes and newline appear unescaped after the code.
  EXPECT_EQ(format_core_error(CoreError(ErrorCode::no_db_file, "x: \"y\"\n")), "no_db_file: x: \"y\"\n");
  EXPECT_EQ(format_core_error(CoreError(codes::db, "")), "db: ");
}

// The texts are what the JSON answers, the assistant server and the page see: they never change.
TEST(CoreErrorText, EveryCodeHasItsFixedTextAndReadsBack) {
  const std::pair<ErrorCode, std::string_view> table[] = {
      {ErrorCode::io, "io"},
      {ErrorCode::db, "db"},
      {ErrorCode::constraint, "constraint"},
      {ErrorCode::invalid_args, "invalid_args"},
      {ErrorCode::invalid_op, "invalid_op"},
      {ErrorCode::invalid_setting, "invalid_setting"},
      {ErrorCode::invalid_date, "invalid_date"},
      {ErrorCode::invalid_time, "invalid_time"},
      {ErrorCode::invalid_title, "invalid_title"},
      {ErrorCode::invalid_id, "invalid_id"},
      {ErrorCode::duplicate_id, "duplicate_id"},
      {ErrorCode::invalid_cadence, "invalid_cadence"},
      {ErrorCode::invalid_actor, "invalid_actor"},
      {ErrorCode::not_found, "not_found"},
      {ErrorCode::already_undone, "already_undone"},
      {ErrorCode::undo_conflict, "undo_conflict"},
      {ErrorCode::rev_conflict, "rev_conflict"},
      {ErrorCode::no_db_file, "no_db_file"},
      {ErrorCode::unknown_method, "unknown_method"},
      {ErrorCode::schema_too_new, "schema_too_new"},
  };
  // Equal sizes plus the per-index check below make the table and ALL_CORE_CODES agree in content
  // and in order.
  ASSERT_EQ(std::size(table), std::size(ALL_CORE_CODES));
  for (std::size_t i = 0; i < std::size(table); ++i) {
    const auto& [code, text] = table[i];
    EXPECT_EQ(ALL_CORE_CODES[i], code) << text;
    EXPECT_EQ(code_text(code), text);
    EXPECT_EQ(parse_core_code(text), code) << text;
    EXPECT_TRUE(is_core_code(text)) << text;
  }
  // Near misses (another case, a trailing blank, the empty string, unknown words) must all fail to
  // parse.
  for (std::string_view other : {"internal", "DB", "db ", "", "not_allowed"}) {
    EXPECT_EQ(parse_core_code(other), std::nullopt) << other;
    EXPECT_FALSE(is_core_code(other)) << other;
  }
}

TEST(IoError, OsErrorsCarryDescriptionAndNumber) {
  EXPECT_EQ(format_core_error(io_error_to_core_errno(EACCES)),
            "io: Permission denied (os error 13)");
  EXPECT_EQ(io_error_to_core(std::error_code(ENOENT, std::generic_category())).message,
            "No such file or directory (os error 2)");
  std::error_code ec;
  std::filesystem::remove("/nonexistent-dir-for-test/x/y", ec);
  // Iterating a missing folder leaves ec set; its message must go through the errno form and read
  // the same as the ENOENT case above.
  std::filesystem::directory_iterator it("/nonexistent-dir-for-test", ec);
  ASSERT_TRUE(ec);
  EXPECT_EQ(io_error_to_core(ec).message, "No such file or directory (os error 2)");
  EXPECT_EQ(io_error_to_core("path is not a folder").message, "path is not a folder");
  EXPECT_EQ(io_error_to_core("path is not a folder").code, ErrorCode::io);
}

// Owns an in-memory connection for one test; exec returns SQLite's result code and asks for no
// error-message buffer.
struct Db {
  sqlite3* db = nullptr;
  Db() { sqlite3_open(":memory:", &db); }
  ~Db() { sqlite3_close(db); }
  int exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
};

TEST(SqliteError, ConstraintByPrimaryCodeElseDb) {
  Db d;
  // With extended codes on, the failed insert returns SQLITE_CONSTRAINT_PRIMARYKEY rather than the
  // bare primary code, which exercises the low-byte test in sqlite_error_to_core.
  sqlite3_extended_result_codes(d.db, 1);
  ASSERT_EQ(d.exec("CREATE TABLE t (id TEXT PRIMARY KEY, n INTEGER NOT NULL CHECK (n > 0))"),
            SQLITE_OK);
  ASSERT_EQ(d.exec("INSERT INTO t VALUES ('a', 1)"), SQLITE_OK);

  int rc = d.exec("INSERT INTO t VALUES ('a', 2)");
  EXPECT_EQ(rc, SQLITE_CONSTRAINT_PRIMARYKEY);
  CoreError e = sqlite_error_to_core(d.db, rc);
  EXPECT_EQ(e.code, ErrorCode::constraint);
  EXPECT_EQ(e.message, "UNIQUE constraint failed: t.id");

  // NOT NULL is another extended constraint code; the connection's own message names the column.
  rc = d.exec("INSERT INTO t VALUES ('b', NULL)");
  e = sqlite_error_to_core(d.db, rc);
  EXPECT_EQ(e.code, ErrorCode::constraint);
  EXPECT_EQ(e.message, "NOT NULL constraint failed: t.n");

  // CHECK (n > 0) rejects 0, and that failure also maps to constraint.
  rc = d.exec("INSERT INTO t VALUES ('c', 0)");
  EXPECT_EQ(sqlite_error_to_core(d.db, rc).code, ErrorCode::constraint);

  // A failure outside constraints maps to db and keeps the connection's text.
  rc = d.exec("SELECT * FROM missing");
  e = sqlite_error_to_core(d.db, rc);
  EXPECT_EQ(e.code, ErrorCode::db);
  EXPECT_EQ(e.message, "no such table: missing");
}

TEST(SqliteError, BusyIsDbWithEngineText) {
  const std::string path = ::testing::TempDir() + "quillary_error_busy.db";
  std::remove(path.c_str());
  // Two connections share one file. a holds a write lock from BEGIN IMMEDIATE, so b's BEGIN
  // IMMEDIATE gives up with a busy code after its 10 ms timeout.
  sqlite3 *a = nullptr, *b = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &a), SQLITE_OK);
  ASSERT_EQ(sqlite3_open(path.c_str(), &b), SQLITE_OK);
  sqlite3_busy_timeout(b, 10);
  ASSERT_EQ(sqlite3_exec(a, "CREATE TABLE t (x); BEGIN IMMEDIATE; INSERT INTO t VALUES (1)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  int rc = sqlite3_exec(b, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  CoreError e = sqlite_error_to_core(b, rc);
  EXPECT_EQ(e.code, ErrorCode::db);
  EXPECT_EQ(e.message, "database is locked");
  sqlite3_close(b);
  sqlite3_close(a);
  std::remove(path.c_str());
}

TEST(SqliteError, WithoutConnectionUsesEngineTextForCode) {
  // Without a connection the message is the engine's generic text for the code, and the code class
  // still follows the low byte.
  CoreError e = sqlite_error_to_core(nullptr, SQLITE_CONSTRAINT_UNIQUE);
  EXPECT_EQ(e.code, ErrorCode::constraint);
  EXPECT_EQ(e.message, "constraint failed");
  EXPECT_EQ(sqlite_error_to_core(nullptr, SQLITE_BUSY).code, ErrorCode::db);
  EXPECT_EQ(db_layer_error("query returned no rows").code, ErrorCode::db);
}

TEST(JsonError, PositionSuffix) {
  // A position is appended as " at line L column C"; without one the description stands alone, and
  // the code is db either way.
  EXPECT_EQ(json_error_to_core("EOF", TextPosition{1, 1}).message, "EOF at line 1 column 1");
  CoreError e = json_error_to_core("no position", std::nullopt);
  EXPECT_EQ(e.code, ErrorCode::db);
  EXPECT_EQ(e.message, "no position");
}

}  // namespace
