/*
 * Tests for the store: opening a file creates its folders, switches it to WAL and builds exactly
 * the schema script's objects, while unsupported or foreign files are refused and left
 * byte-for-byte unchanged. Further cases cover choosing the database path and config folder from
 * environment variables, one-reading clocks, the statement cache's reuse, reset and eviction, how
 * with_write_tx handles failure, exceptions, locks and nesting, and data-version changes. EnvVar
 * and RawDb do setup and inspection; RawDb stands for a second process's connection to the same
 * file. Each test opens its own store and temporary folder, so no state is shared between tests.
 */
#include "quillary/store.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>
#include <tuple>

#include "quillary/data_version.hpp"
#include "quillary/folders.hpp"
#include "quillary/meta.hpp"
#include "quillary/settings.hpp"
#include "quillary/version.hpp"
#include "schema.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace quillary;
using quillary::testing::TempDir;

namespace {


// Sets or unsets an environment variable for the life of the object.
struct EnvVar {
  // Variable name, and its value before the constructor ran (nullopt when it was unset then).
  std::string name;
  std::optional<std::string> old;
  // A null `value` unsets the variable rather than setting it to an empty string; tables below use
  // nullptr for "unset" and "" for "empty".
  EnvVar(std::string n, const char* value) : name(std::move(n)) {
    if (const char* v = std::getenv(name.c_str())) old = v;
    if (value) {
      setenv(name.c_str(), value, 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  // Puts back the earlier state, so a case inside a loop never leaks its value into the next case
  // or the next test.
  ~EnvVar() {
    if (old) {
      setenv(name.c_str(), old->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
};

// A plain second connection to a file, as the other program would hold one.
struct RawDb {
  sqlite3* db = nullptr;
  explicit RawDb(const fs::path& p) {
    // EXPECT rather than ASSERT: a constructor cannot return early from the test body the way
    // ASSERT needs.
    EXPECT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
    // Lets this connection wait for locks held by the store instead of failing at once.
    sqlite3_busy_timeout(db, 3000);
  }
  ~RawDb() { sqlite3_close(db); }
  int exec(const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }
  // First column of the first row, or an empty string when there is no row or the value is NULL.
  std::string text(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
    std::string out;
    if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0)) {
      out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    }
    sqlite3_finalize(s);
    return out;
  }
};

// Whole file contents, so refused opens can be checked to leave the file untouched.
std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using MasterRow = std::tuple<std::string, std::string, std::string, std::string>;

// A set, so catalogues compare regardless of row order; coalesce turns the NULL sql of automatic
// indexes into '' so every column can be read as text.
std::set<MasterRow> master_rows(sqlite3* db) {
  std::set<MasterRow> rows;
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_master", -1, &s,
                     nullptr);
  while (sqlite3_step(s) == SQLITE_ROW) {
    auto col = [&](int i) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i))); };
    rows.emplace(col(0), col(1), col(2), col(3));
  }
  sqlite3_finalize(s);
  return rows;
}

// A nonzero seconds value, so the clock test can see seconds carried into the `now` text.
const LocalDateTime kMorning{2026, 3, 2, 9, 0, 5};

}  // namespace

TEST(Schema, ScriptStartsAndEndsWithALineBreak) {
  ASSERT_FALSE(SCHEMA_SQL.empty());
  EXPECT_EQ(SCHEMA_SQL.front(), '\n');
  EXPECT_EQ(SCHEMA_SQL.back(), '\n');
  // One migration per schema version: version N is reached by running the first N migrations.
  EXPECT_EQ(migrations().size(), static_cast<std::size_t>(SCHEMA_VERSION));
}

TEST(OpenStore, CreatesFoldersWalAndTheWholeSchema) {
  TempDir tmp{"quillary-store"};
  fs::path db = tmp.dir / "a" / "b" / "q.db";
  // The path's parent folders do not exist yet; opening must create them.
  EnvVar env("QUILLARY_DB", db.c_str());
  ASSERT_EQ(resolve_db_path(), db);
  {
    auto store = open_store(resolve_db_path());
    ASSERT_TRUE(store) << format_core_error(store.error());
    ASSERT_TRUE(store->path());
    EXPECT_EQ(*store->path(), db);
  }
  ASSERT_TRUE(fs::is_directory(tmp.dir / "a" / "b"));

  RawDb raw(db);
  // Version 1 is the schema version this build writes.
  EXPECT_EQ(raw.text("PRAGMA user_version"), "1");
  EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");

  // Exactly the objects the script makes (plus the engine's own: the AUTOINCREMENT sequence table,
  // the full-text shadow tables and the automatic indexes of the keys). The auxiliary indexes are
  // no part of the schema (aux_indexes_test.cpp).
  std::set<MasterRow> schema_rows;
  for (const auto& row : master_rows(raw.db)) {
    // Auxiliary indexes are set aside so the comparison covers only what the script itself
    // creates.
    if (!std::get<1>(row).starts_with("aux_")) schema_rows.insert(row);
  }
  std::set<std::pair<std::string, std::string>> named;
  for (const auto& [type, name, tbl, sql] : schema_rows) {
    if (sql.empty()) continue;  // automatic index
    if (name == "sqlite_sequence" || name.starts_with("search_fts_")) continue;
    named.emplace(type, name);
    // Each stored definition must appear verbatim in the script, followed by its semicolon.
    EXPECT_NE(SCHEMA_SQL.find(sql + ";"), std::string_view::npos) << name;
  }
  const std::set<std::pair<std::string, std::string>> expected = {
      {"table", "tasks"},          {"index", "tasks_routine_slot"}, {"index", "tasks_by_day"},
      {"index", "tasks_agent_ref"}, {"table", "routines"},          {"table", "notes"},
      {"table", "changes"},         {"index", "changes_by_batch"},  {"index", "changes_by_at"},
      {"table", "meta"},            {"table", "search_ref"},        {"table", "search_fts"},
      {"trigger", "tasks_search_ai"}, {"trigger", "tasks_search_au"}, {"trigger", "tasks_search_ad"},
      {"trigger", "notes_search_ai"}, {"trigger", "notes_search_au"}, {"trigger", "notes_search_ad"},
  };
  EXPECT_EQ(named, expected);

  // And nothing else: the file's catalogue equals that of the script run on an empty database.
  sqlite3* fresh = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &fresh), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(fresh, std::string(SCHEMA_SQL).c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  // Comparing with a fresh run of the script also catches extra objects that the named list above
  // does not mention.
  EXPECT_EQ(schema_rows, master_rows(fresh));
  sqlite3_close(fresh);
}

TEST(OpenStore, SecondOpenKeepsDataAndRunsNoScript) {
  TempDir tmp{"quillary-store"};
  fs::path db = tmp.dir / "q.db";
  {
    auto store = open_store(db);
    ASSERT_TRUE(store);
    // Had opening rerun the script over existing tables, either the open would fail or this row
    // would be lost.
    ASSERT_TRUE(store->exec("INSERT INTO meta (key, value) VALUES ('k', 'v')"));
  }
  auto store = open_store(db);
  ASSERT_TRUE(store) << format_core_error(store.error());
  auto v = meta_get(*store, "k");
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, std::optional<std::string>("v"));
}

TEST(OpenStore, MemoryHasNoPathAndIsMigrated) {
  auto store = open_store(":memory:");
  ASSERT_TRUE(store) << format_core_error(store.error());
  EXPECT_FALSE(store->path());
  auto stmt = store->prepare("PRAGMA user_version");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(*stmt->column_int(0), 1);
}

// Each case writes a schema version this build cannot use; the open must fail with the given code
// and message, leave the file's bytes unchanged and create no WAL file, so the refusal comes
// before the journal mode is switched.
TEST(OpenStore, RefusesFilesItMustNotTouch) {
  struct Case {
    const char* name;
    const char* setup;  // run on a fresh file in rollback-journal mode
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"newer", "CREATE TABLE x (a); PRAGMA user_version = 2;", "schema_too_new",
       "database schema v2 is newer than this build (v1)"},
      {"negative", "CREATE TABLE x (a); PRAGMA user_version = -1;", "db",
       "database schema v-1 is not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp{"quillary-store"};
    fs::path db = tmp.dir / "q.db";
    {
      RawDb raw(db);
      ASSERT_EQ(raw.exec(c.setup), SQLITE_OK);
    }
    std::string before = file_bytes(db);
    auto store = open_store(db);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().code_text(), c.code);
    EXPECT_EQ(store.error().message, c.message);
    EXPECT_EQ(file_bytes(db), before);
    EXPECT_FALSE(fs::exists(tmp.dir / "q.db-wal"));
  }
}

TEST(OpenStore, NotADatabaseIsDbAndUnchanged) {
  TempDir tmp{"quillary-store"};
  fs::path db = tmp.dir / "q.db";
  // 4096 bytes of one repeated letter, which the engine rejects as having no database header.
  std::string garbage(4096, 'x');
  std::ofstream(db, std::ios::binary) << garbage;
  auto store = open_store(db);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().code, ErrorCode::db);
  EXPECT_EQ(store.error().message, "file is not a database");
  EXPECT_EQ(file_bytes(db), garbage);
}

// "plain" is an ordinary file, so creating a folder beneath it fails; the error is io and carries
// the OS error text.
TEST(OpenStore, FolderThatCannotBeCreatedIsIo) {
  TempDir tmp{"quillary-store"};
  std::ofstream(tmp.dir / "plain") << "x";
  auto store = open_store(tmp.dir / "plain" / "sub" / "q.db");
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().code, ErrorCode::io);
  EXPECT_NE(store.error().message.find("(os error"), std::string::npos) << store.error().message;
}

// Order of rules shown by the table: a nonblank, valid UTF-8 QUILLARY_DB is used exactly as given,
// with no trimming; otherwise an absolute XDG_DATA_HOME; otherwise the default under HOME. Blank
// values, including a non-ASCII space, and relative or empty data folders all fall back to the
// default.
TEST(ResolveDbPath, EnvironmentAndXdgRules) {
  const fs::path home_default = fs::path("/home/someone/.local/share/com.vorn.quillary/quillary.db");
  struct Case {
    const char* name;
    const char* db_env;  // nullptr = unset
    const char* data_home;
    fs::path expected;
  };
  const Case cases[] = {
      {"set", "/data/q.db", nullptr, "/data/q.db"},
      {"kept untrimmed", "  rel/q.db ", nullptr, "  rel/q.db "},
      {"set, before the data folder", "/data/q.db", "/xdg/data", "/data/q.db"},
      {"blank", " \t\u3000", nullptr, home_default},
      {"empty", "", nullptr, home_default},
      {"unset", nullptr, nullptr, home_default},
      {"not utf-8", "/data/\xff.db", nullptr, home_default},
      {"absolute data folder", nullptr, "/xdg/data", "/xdg/data/com.vorn.quillary/quillary.db"},
      {"relative data folder is ignored", nullptr, "xdg/data", home_default},
      {"empty data folder is ignored", nullptr, "", home_default},
  };
  // HOME is fixed once for all cases; each case sets the other two variables for its own
  // iteration.
  EnvVar home("HOME", "/home/someone");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvVar db("QUILLARY_DB", c.db_env);
    EnvVar data("XDG_DATA_HOME", c.data_home);
    EXPECT_EQ(resolve_db_path(), c.expected);
  }
}

// With HOME empty the path must still end in the app folder and file name and must not become a
// relative path starting at ".local".
TEST(ResolveDbPath, EmptyHomeFallsBackToTheUserDatabase) {
  EnvVar db("QUILLARY_DB", nullptr);
  EnvVar data("XDG_DATA_HOME", nullptr);
  EnvVar home("HOME", "");
  fs::path p = resolve_db_path();
  EXPECT_EQ(p.filename(), "quillary.db");
  EXPECT_EQ(p.parent_path().filename(), std::string(APP_ID));
  EXPECT_FALSE(p.string().starts_with(".local"));  // never a home folder of ""
}

// Same rule as the data folder: only an absolute XDG_CONFIG_HOME is used; otherwise HOME plus
// ".config". With an absolute value HOME may be empty.
TEST(Folders, ConfigFolderFollowsXdgConfigHome) {
  struct Case {
    const char* name;
    const char* config_home;  // nullptr = unset
    const char* home;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {"absolute", "/xdg/config", "/home/someone", fs::path("/xdg/config")},
      {"absolute, without a home", "/xdg/config", "", fs::path("/xdg/config")},
      {"unset", nullptr, "/home/someone", fs::path("/home/someone/.config")},
      {"relative is ignored", "xdg/config", "/home/someone", fs::path("/home/someone/.config")},
      {"empty is ignored", "", "/home/someone", fs::path("/home/someone/.config")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvVar config("XDG_CONFIG_HOME", c.config_home);
    EnvVar home("HOME", c.home);
    EXPECT_EQ(config_folder(), c.expected);
  }
  EnvVar data("XDG_DATA_HOME", "/xdg/data");
  EXPECT_EQ(data_folder(), fs::path("/xdg/data"));
}

// read_clock calls the clock once and derives both the timestamp and the date from that single
// value, so the two always describe the same moment.
TEST(Clock, OneReadingGivesBothForms) {
  auto store = open_memory_store(kMorning);
  ASSERT_TRUE(store);
  int calls = 0;
  store->set_clock([&] {
    ++calls;
    return kMorning;
  });
  ClockReading r = store->read_clock();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(r.now, "2026-03-02 09:00:05");
  EXPECT_EQ(r.today, "2026-03-02");
  EXPECT_EQ(store->today(), "2026-03-02");
}

TEST(StatementCache, ResetsOnReleaseAndStaysBounded) {
  auto store = open_memory_store(kMorning);
  ASSERT_TRUE(store);
  {
    auto s = store->prepare("SELECT 1 UNION ALL SELECT 2");
    ASSERT_TRUE(s);
    // Stepped once over two rows, so the statement is still busy when released.
    ASSERT_TRUE(*s->step());  // left mid-way
    EXPECT_TRUE(sqlite3_stmt_busy(s->raw()));
    sqlite3_stmt* raw = s->raw();
    // Releasing hands the statement back to the cache, which resets it; a later borrower never
    // finds it mid-query.
    s = Statement();  // release
    EXPECT_FALSE(sqlite3_stmt_busy(raw));
  }
  // The same text twice at once: the second gets its own statement.
  {
    // While `a` is held, the cached statement is taken, so the same text gets a second, separate
    // statement and the two keep their own bindings.
    auto a = store->prepare("SELECT ?1");
    auto b = store->prepare("SELECT ?1");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->raw(), b->raw());
    ASSERT_TRUE(a->bind_text(1, "a"));
    ASSERT_TRUE(b->bind_text(1, "b"));
    ASSERT_TRUE(*a->step());
    ASSERT_TRUE(*b->step());
    EXPECT_EQ(*a->column_text(0), "a");
    EXPECT_EQ(*b->column_text(0), "b");
  }
  // Bindings do not survive a release.
  {
    // The cached statement comes back with its bindings cleared, so an unbound ?1 reads as NULL.
    auto a = store->prepare("SELECT ?1");
    ASSERT_TRUE(*a->step());
    EXPECT_EQ(a->column_type(0), SQLITE_NULL);
  }
  // 40 distinct texts go through the cache; its size never grows past STATEMENT_CACHE_SIZE.
  for (int i = 0; i < 40; ++i) {
    auto s = store->prepare("SELECT " + std::to_string(i));
    ASSERT_TRUE(s);
    ASSERT_TRUE(*s->step());
    EXPECT_EQ(*s->column_int(0), i);
  }
  EXPECT_LE(store->cached_statement_count(), STATEMENT_CACHE_SIZE);
}

// A full cache keeps every statement it holds; a new text pushes out only the least recently used.
TEST(StatementCache, KeepsWhatItHoldsAndEvictsTheLeastRecentlyUsed) {
  auto store = open_memory_store(kMorning);
  ASSERT_TRUE(store);
  // The store's own statements from opening are pushed out by these.
  auto text = [](std::size_t i) { return "SELECT " + std::to_string(i) + " AS n"; };
  std::vector<sqlite3_stmt*> raw;
  // Exactly STATEMENT_CACHE_SIZE distinct texts fill the cache; the second loop gets the same raw
  // handle for each, proving nothing was evicted.
  for (std::size_t i = 0; i < STATEMENT_CACHE_SIZE; ++i) {
    auto s = store->prepare(text(i));
    ASSERT_TRUE(s);
    raw.push_back(s->raw());
  }
  EXPECT_EQ(store->cached_statement_count(), STATEMENT_CACHE_SIZE);
  for (std::size_t i = 0; i < STATEMENT_CACHE_SIZE; ++i) {
    EXPECT_EQ(store->prepare(text(i))->raw(), raw[i]) << text(i);
  }
  // Statement 0 is now the least recently used; touching it leaves statement 1 as the oldest.
  EXPECT_EQ(store->prepare(text(0))->raw(), raw[0]);
  // A new text while full evicts only statement 1, the oldest. Statement 1 itself is not prepared
  // again below, since that would evict another entry.
  ASSERT_TRUE(store->prepare("SELECT 'new'"));
  EXPECT_EQ(store->cached_statement_count(), STATEMENT_CACHE_SIZE);
  EXPECT_EQ(store->prepare(text(0))->raw(), raw[0]);
  for (std::size_t i = 2; i < STATEMENT_CACHE_SIZE; ++i) {
    EXPECT_EQ(store->prepare(text(i))->raw(), raw[i]) << text(i);
  }
}

// A text holding two statements is refused rather than running only the first; a trailing
// semicolon with spaces is one statement and is accepted. Syntax errors are also db errors.
TEST(StatementCache, RefusesTwoStatementsInOneText) {
  auto store = open_memory_store(kMorning);
  ASSERT_TRUE(store);
  auto s = store->prepare("SELECT 1; SELECT 2");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().code, ErrorCode::db);
  EXPECT_TRUE(store->prepare("SELECT 1;  "));
  auto bad = store->prepare("SELEC 1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, ErrorCode::db);
}

// Column readers do not convert: an int read of text, a text read of an int or a NULL, and a read
// past the last column all fail. Only column_opt_text maps NULL to nullopt.
TEST(StatementCache, StrictColumnTypes) {
  auto store = open_memory_store(kMorning);
  ASSERT_TRUE(store);
  auto s = store->prepare("SELECT 'x' AS a, 5 AS b, NULL AS c");
  ASSERT_TRUE(s && *s->step());
  EXPECT_FALSE(s->column_int(0));
  EXPECT_EQ(s->column_int(0).error().code, ErrorCode::db);
  EXPECT_FALSE(s->column_text(1));
  EXPECT_FALSE(s->column_text(2));
  EXPECT_EQ(*s->column_opt_text(2), std::nullopt);
  EXPECT_FALSE(s->column_text(7));
}

// The meta_set inside the work succeeded, yet the work's failure rolls it back and that failure is
// returned unchanged.
TEST(WritePattern, WorkFailureCommitsNothing) {
  auto store = open_memory_store(kMorning);
  ASSERT_TRUE(store);
  auto r = with_write_tx(*store, [&]() -> Result<int> {
    if (auto m = meta_set(*store, "k", "v"); !m) return fail(m.error());
    return fail(ErrorCode::invalid_op, "stop");
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::invalid_op);
  EXPECT_FALSE(store->in_transaction());
  EXPECT_EQ(*meta_get(*store, "k"), std::nullopt);
}

// The exception rolls back the transaction and reaches the caller unchanged; the store is then
// left ready for the next write.
TEST(WritePattern, ExceptionInsideTheWorkRollsBackAndPassesOn) {
  auto store = open_memory_store(kMorning);
  ASSERT_TRUE(store);
  EXPECT_THROW(with_write_tx(*store,
                             [&]() -> Result<int> {
                               if (auto m = meta_set(*store, "k", "v"); !m) return fail(m.error());
                               throw std::runtime_error("out of memory");
                             }),
               std::runtime_error);
  EXPECT_FALSE(store->in_transaction());
  EXPECT_EQ(*meta_get(*store, "k"), std::nullopt);
  // The next write begins as usual.
  ASSERT_TRUE(with_write_tx(*store, [&] { return meta_set(*store, "k", "w"); }));
  EXPECT_EQ(*meta_get(*store, "k"), "w");
}

// The deferred foreign key is checked only at COMMIT, so the work succeeds but the commit fails
// with a constraint error; the transaction must still be closed for the next write to begin.
TEST(WritePattern, FailingCommitLeavesNoTransactionOpen) {
  auto store = open_memory_store(kMorning);
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->exec(
      "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
      "CREATE TABLE child (p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"));
  auto r = with_write_tx(*store, [&]() -> Result<int> {
    if (auto e = store->exec("INSERT INTO child VALUES (42)"); !e) return fail(e.error());
    return 7;
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::constraint);
  EXPECT_FALSE(store->in_transaction());
  auto next = with_write_tx(*store, [&]() -> Result<int> { return 1; });
  EXPECT_TRUE(next);
}

// The other connection holds the write lock, so beginning a write waits for the store's busy
// timeout before failing with "database is locked". write_settings fails the same way and works
// again once the lock is released.
TEST(WritePattern, LockedDatabaseFailsAfterTheBusyTimeout) {
  TempDir tmp{"quillary-store"};
  fs::path db = tmp.dir / "q.db";
  auto store = open_store(db, fixed_clock(kMorning));
  ASSERT_TRUE(store);
  RawDb other(db);
  ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
  auto start = std::chrono::steady_clock::now();
  auto r = with_write_tx(*store, [&]() -> Result<int> { return 1; });
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::db);
  EXPECT_EQ(r.error().message, "database is locked");
  EXPECT_GE(waited, std::chrono::milliseconds(2500));  // it did wait, roughly the busy timeout
  EXPECT_FALSE(store->in_transaction());

  auto settings = write_settings(*store, nlohmann::json::object());
  ASSERT_FALSE(settings);
  EXPECT_EQ(settings.error().code, ErrorCode::db);
  other.exec("ROLLBACK");
  EXPECT_TRUE(write_settings(*store, nlohmann::json::object()));
}

// The data version changes only for commits made by other connections. Cached statements still
// return the other connection's new values.
TEST(DataVersion, MovesOnlyForOtherConnections) {
  TempDir tmp{"quillary-store"};
  fs::path db = tmp.dir / "q.db";
  auto store = open_store(db, fixed_clock(kMorning));
  ASSERT_TRUE(store);
  RawDb other(db);

  auto v0 = query_data_version(*store);
  ASSERT_TRUE(v0);
  EXPECT_EQ(*query_data_version(*store), *v0);
  // Our own commit does not move it.
  ASSERT_TRUE(with_write_tx(*store, [&] { return meta_set(*store, "k", "ours"); }));
  EXPECT_EQ(*query_data_version(*store), *v0);
  // Another connection's commit does, and our cached reads see its data.
  ASSERT_EQ(other.exec("UPDATE meta SET value = 'theirs' WHERE key = 'k'"), SQLITE_OK);
  auto v1 = query_data_version(*store);
  ASSERT_TRUE(v1);
  EXPECT_NE(*v1, *v0);
  EXPECT_EQ(*meta_get(*store, "k"), std::optional<std::string>("theirs"));
  ASSERT_EQ(other.exec("UPDATE meta SET value = 'again' WHERE key = 'k'"), SQLITE_OK);
  EXPECT_EQ(*meta_get(*store, "k"), std::optional<std::string>("again"));
  EXPECT_NE(*query_data_version(*store), *v1);
}

// Two threads open the same not-yet-existing file at the same moment, five rounds over; both opens
// must succeed and the file must end with one schema in WAL mode.
TEST(OpenStore, TwoProcessesCreatingOneFileAtOnce) {
  TempDir tmp{"quillary-store"};
  fs::path db = tmp.dir / "new" / "q.db";
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    fs::remove_all(tmp.dir / "new");
    std::optional<Result<Store>> a, b;
    std::thread ta([&] { a.emplace(open_store(db)); });
    std::thread tb([&] { b.emplace(open_store(db)); });
    ta.join();
    tb.join();
    ASSERT_TRUE(*a) << format_core_error(a->error());
    ASSERT_TRUE(*b) << format_core_error(b->error());
    a.reset();
    b.reset();
    RawDb raw(db);
    EXPECT_EQ(raw.text("PRAGMA user_version"), "1");
    EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(raw.text("SELECT count(*) FROM sqlite_master WHERE name = 'tasks'"), "1");
  }
}

// The file is already migrated, yet opening it again fails while another connection holds the
// write lock, and succeeds once that lock is released.
TEST(OpenStore, MigrationWaitsForTheWriteLockThenFails) {
  TempDir tmp{"quillary-store"};
  fs::path db = tmp.dir / "q.db";
  ASSERT_TRUE(open_store(db));
  RawDb other(db);
  ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
  auto store = open_store(db);
  ASSERT_FALSE(store);
  EXPECT_EQ(format_core_error(store.error()), "db: database is locked");
  other.exec("ROLLBACK");
  EXPECT_TRUE(open_store(db));
}

// A with_write_tx inside another fails with a db error, but the outer transaction stays open and
// still commits its own work.
TEST(WritePattern, NestedBeginFailsWithoutUndoingTheOuterWork) {
  auto store = open_memory_store(kMorning);
  ASSERT_TRUE(store);
  auto outer = with_write_tx(*store, [&]() -> Result<int> {
    if (auto m = meta_set(*store, "outer", "kept"); !m) return fail(m.error());
    auto inner = with_write_tx(*store, [&]() -> Result<int> { return 1; });
    EXPECT_FALSE(inner);
    EXPECT_EQ(inner.error().code, ErrorCode::db);
    EXPECT_TRUE(store->in_transaction());
    return 2;
  });
  ASSERT_TRUE(outer) << format_core_error(outer.error());
  EXPECT_EQ(*meta_get(*store, "outer"), std::optional<std::string>("kept"));
}
