#include "quillary/error.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <filesystem>

using namespace quillary;

namespace {

TEST(CoreErrorText, FormatIsCodeColonBlankMessage) {
  EXPECT_EQ(format_core_error(CoreError("no_db_file", "x: \"y\"\n")), "no_db_file: x: \"y\"\n");
  EXPECT_EQ(format_core_error(CoreError(codes::db, "")), "db: ");
}

TEST(CoreErrorText, CodeListIsClosed) {
  for (const char* c : {codes::io, codes::db, codes::constraint, codes::invalid_args,
                        codes::invalid_op, codes::invalid_setting, codes::invalid_date,
                        codes::invalid_time, codes::invalid_title, codes::invalid_id,
                        codes::duplicate_id, codes::invalid_cadence, codes::invalid_actor,
                        codes::not_found, codes::already_undone, codes::undo_conflict,
                        codes::rev_conflict, codes::no_db_file, codes::unknown_method,
                        codes::schema_too_new}) {
    EXPECT_TRUE(is_core_code(c)) << c;
  }
  EXPECT_FALSE(is_core_code("internal"));
  EXPECT_FALSE(is_core_code("DB"));
}

TEST(IoError, OsErrorsCarryDescriptionAndNumber) {
  EXPECT_EQ(format_core_error(io_error_to_core_errno(EACCES)),
            "io: Permission denied (os error 13)");
  EXPECT_EQ(io_error_to_core(std::error_code(ENOENT, std::generic_category())).message,
            "No such file or directory (os error 2)");
  std::error_code ec;
  std::filesystem::remove("/nonexistent-dir-for-test/x/y", ec);
  std::filesystem::directory_iterator it("/nonexistent-dir-for-test", ec);
  ASSERT_TRUE(ec);
  EXPECT_EQ(io_error_to_core(ec).message, "No such file or directory (os error 2)");
  EXPECT_EQ(io_error_to_core("path is not a folder").message, "path is not a folder");
  EXPECT_EQ(io_error_to_core("path is not a folder").code, "io");
}

struct Db {
  sqlite3* db = nullptr;
  Db() { sqlite3_open(":memory:", &db); }
  ~Db() { sqlite3_close(db); }
  int exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
};

TEST(SqliteError, ConstraintByPrimaryCodeElseDb) {
  Db d;
  sqlite3_extended_result_codes(d.db, 1);
  ASSERT_EQ(d.exec("CREATE TABLE t (id TEXT PRIMARY KEY, n INTEGER NOT NULL CHECK (n > 0))"),
            SQLITE_OK);
  ASSERT_EQ(d.exec("INSERT INTO t VALUES ('a', 1)"), SQLITE_OK);

  int rc = d.exec("INSERT INTO t VALUES ('a', 2)");
  EXPECT_EQ(rc, SQLITE_CONSTRAINT_PRIMARYKEY);
  CoreError e = sqlite_error_to_core(d.db, rc);
  EXPECT_EQ(e.code, "constraint");
  EXPECT_EQ(e.message, "UNIQUE constraint failed: t.id");

  rc = d.exec("INSERT INTO t VALUES ('b', NULL)");
  e = sqlite_error_to_core(d.db, rc);
  EXPECT_EQ(e.code, "constraint");
  EXPECT_EQ(e.message, "NOT NULL constraint failed: t.n");

  rc = d.exec("INSERT INTO t VALUES ('c', 0)");
  EXPECT_EQ(sqlite_error_to_core(d.db, rc).code, "constraint");

  rc = d.exec("SELECT * FROM missing");
  e = sqlite_error_to_core(d.db, rc);
  EXPECT_EQ(e.code, "db");
  EXPECT_EQ(e.message, "no such table: missing");
}

TEST(SqliteError, BusyIsDbWithEngineText) {
  const std::string path = ::testing::TempDir() + "quillary_error_busy.db";
  std::remove(path.c_str());
  sqlite3 *a = nullptr, *b = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &a), SQLITE_OK);
  ASSERT_EQ(sqlite3_open(path.c_str(), &b), SQLITE_OK);
  sqlite3_busy_timeout(b, 10);
  ASSERT_EQ(sqlite3_exec(a, "CREATE TABLE t (x); BEGIN IMMEDIATE; INSERT INTO t VALUES (1)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  int rc = sqlite3_exec(b, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  CoreError e = sqlite_error_to_core(b, rc);
  EXPECT_EQ(e.code, "db");
  EXPECT_EQ(e.message, "database is locked");
  sqlite3_close(b);
  sqlite3_close(a);
  std::remove(path.c_str());
}

TEST(SqliteError, WithoutConnectionUsesEngineTextForCode) {
  CoreError e = sqlite_error_to_core(nullptr, SQLITE_CONSTRAINT_UNIQUE);
  EXPECT_EQ(e.code, "constraint");
  EXPECT_EQ(e.message, "constraint failed");
  EXPECT_EQ(sqlite_error_to_core(nullptr, SQLITE_BUSY).code, "db");
  EXPECT_EQ(db_layer_error("query returned no rows").code, "db");
}

TEST(JsonError, PositionSuffix) {
  EXPECT_EQ(json_error_to_core("EOF", TextPosition{1, 1}).message, "EOF at line 1 column 1");
  CoreError e = json_error_to_core("no position", std::nullopt);
  EXPECT_EQ(e.code, "db");
  EXPECT_EQ(e.message, "no position");
}

}  // namespace
