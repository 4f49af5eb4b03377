#include "schema.hpp"

#include <sqlite3.h>

#include <array>
#include <memory>
#include <string>

#include "sqlite_tx.hpp"

namespace quillary {

// search_ref gives each task id or note date a stable integer that the triggers use as the
// search_fts rowid. When a task gets deleted_at, its full-text row is removed but its search_ref
// row stays. notes_search_au adds no search_ref row, so it relies on the one notes_search_ai made.
// tasks_routine_slot allows one routine task per (source_ref, scheduled_date). tasks_agent_ref
// makes a non-null agent source_ref unique among live tasks.
const std::string_view SCHEMA_SQL = R"SQL(
CREATE TABLE tasks (
  id TEXT PRIMARY KEY NOT NULL,
  title TEXT NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'todo' CHECK (status IN ('todo','done')),
  scheduled_date TEXT,
  start_time TEXT,
  end_time TEXT,
  source TEXT NOT NULL DEFAULT 'manual' CHECK (source IN ('manual','routine','agent')),
  source_ref TEXT,
  sort_order INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  completed_at TEXT,
  deleted_at TEXT,
  created_by TEXT,
  updated_by TEXT
);
CREATE UNIQUE INDEX tasks_routine_slot ON tasks(source_ref, scheduled_date) WHERE source = 'routine';
CREATE INDEX tasks_by_day ON tasks(scheduled_date, status);
CREATE UNIQUE INDEX tasks_agent_ref ON tasks(source, source_ref)
  WHERE source = 'agent' AND source_ref IS NOT NULL AND deleted_at IS NULL;

CREATE TABLE routines (
  id TEXT PRIMARY KEY NOT NULL,
  title TEXT NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  cadence TEXT NOT NULL CHECK (cadence IN ('daily','weekday','weekly','monthly')),
  weekday_mask INTEGER NOT NULL DEFAULT 0,
  monthday_mask INTEGER NOT NULL DEFAULT 0,
  start_time TEXT,
  end_time TEXT,
  sort_order INTEGER NOT NULL,
  created_at TEXT NOT NULL
);

CREATE TABLE notes (
  date TEXT PRIMARY KEY NOT NULL,
  content_md TEXT NOT NULL DEFAULT '',
  rev INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT,
  updated_by TEXT
);

CREATE TABLE changes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  batch_id TEXT NOT NULL,
  at TEXT NOT NULL,
  actor TEXT NOT NULL,
  label TEXT NOT NULL,
  entity TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  before_json TEXT,
  after_json TEXT,
  undone_at TEXT
);
CREATE INDEX changes_by_batch ON changes(batch_id);
CREATE INDEX changes_by_at ON changes(at);

CREATE TABLE meta (key TEXT PRIMARY KEY NOT NULL, value TEXT);

CREATE TABLE search_ref (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  ref TEXT NOT NULL,
  UNIQUE (kind, ref)
);

CREATE VIRTUAL TABLE search_fts USING fts5(body, tokenize = 'trigram case_sensitive 0');

CREATE TRIGGER tasks_search_ai AFTER INSERT ON tasks WHEN new.deleted_at IS NULL BEGIN
  INSERT OR IGNORE INTO search_ref(kind, ref) VALUES ('task', new.id);
  INSERT INTO search_fts(rowid, body)
    SELECT id, new.title || char(10) || new.note FROM search_ref WHERE kind = 'task' AND ref = new.id;
END;

CREATE TRIGGER tasks_search_au AFTER UPDATE OF title, note, deleted_at ON tasks BEGIN
  DELETE FROM search_fts WHERE rowid IN (SELECT id FROM search_ref WHERE kind = 'task' AND ref = old.id);
  INSERT OR IGNORE INTO search_ref(kind, ref) SELECT 'task', new.id WHERE new.deleted_at IS NULL;
  INSERT INTO search_fts(rowid, body)
    SELECT id, new.title || char(10) || new.note FROM search_ref
    WHERE kind = 'task' AND ref = new.id AND new.deleted_at IS NULL;
END;

CREATE TRIGGER tasks_search_ad AFTER DELETE ON tasks BEGIN
  DELETE FROM search_fts WHERE rowid IN (SELECT id FROM search_ref WHERE kind = 'task' AND ref = old.id);
  DELETE FROM search_ref WHERE kind = 'task' AND ref = old.id;
END;

CREATE TRIGGER notes_search_ai AFTER INSERT ON notes BEGIN
  INSERT OR IGNORE INTO search_ref(kind, ref) VALUES ('note', new.date);
  INSERT INTO search_fts(rowid, body)
    SELECT id, new.content_md FROM search_ref WHERE kind = 'note' AND ref = new.date;
END;

CREATE TRIGGER notes_search_au AFTER UPDATE OF content_md ON notes BEGIN
  DELETE FROM search_fts WHERE rowid IN (SELECT id FROM search_ref WHERE kind = 'note' AND ref = old.date);
  INSERT INTO search_fts(rowid, body)
    SELECT id, new.content_md FROM search_ref WHERE kind = 'note' AND ref = new.date;
END;

CREATE TRIGGER notes_search_ad AFTER DELETE ON notes BEGIN
  DELETE FROM search_fts WHERE rowid IN (SELECT id FROM search_ref WHERE kind = 'note' AND ref = old.date);
  DELETE FROM search_ref WHERE kind = 'note' AND ref = old.date;
END;
)SQL";

namespace {

// The script at index v upgrades version v to v + 1; its one entry matches the static_assert
// below.
const std::array<std::string_view, 1> kMigrations = {SCHEMA_SQL};

// Lets unique_ptr finalize the statement on every return path.
struct StmtCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

// sqlite3_exec runs every statement in the string, so the whole multi-statement schema runs in one
// call.
Result<void> exec(sqlite3* db, const std::string& sql) {
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(sqlite_error_to_core(db, rc));
  return {};
}

Result<int64_t> read_user_version(sqlite3* db) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &raw, nullptr);
  // Wrapped before rc is checked so that the statement is finalized on every path; finalizing a
  // null statement is a no-op in SQLite.
  std::unique_ptr<sqlite3_stmt, StmtCloser> stmt(raw);
  if (rc != SQLITE_OK) return fail(sqlite_error_to_core(db, rc));
  rc = sqlite3_step(stmt.get());
  if (rc != SQLITE_ROW) {
    // SQLITE_DONE is not an error code, so a missing row gets its own database-layer error.
    if (rc == SQLITE_DONE) return fail(db_layer_error("PRAGMA user_version returned no row"));
    return fail(sqlite_error_to_core(db, rc));
  }
  return static_cast<int64_t>(sqlite3_column_int64(stmt.get(), 0));
}

// One step of the migration loop inside an open transaction. Returns true when the database is
// current (the caller commits and stops), false after a script ran (commit and read again).
Result<bool> migrate_step(sqlite3* db) {
  auto v = read_user_version(db);
  if (!v) return fail(v.error());
  // Refused before anything is written, so the file keeps its version.
  if (*v > SCHEMA_VERSION) {
    return fail(ErrorCode::schema_too_new, "database schema v" + std::to_string(*v) +
                                      " is newer than this build (v" +
                                      std::to_string(SCHEMA_VERSION) + ")");
  }
  if (*v < 0) {
    return fail(ErrorCode::db, "database schema v" + std::to_string(*v) + " is not supported");
  }
  if (*v == SCHEMA_VERSION) return true;
  // Here 0 <= v < SCHEMA_VERSION, which is kMigrations' size, so the index is in range.
  if (auto r = exec(db, std::string(kMigrations[static_cast<std::size_t>(*v)])); !r) {
    return fail(r.error());
  }
  // The version is raised in the same transaction as the script, so both commit or neither does.
  // For example, a new file reads 0, runs SCHEMA_SQL, sets 1 and returns false, and the next pass
  // reads 1 and returns true.
  if (auto r = exec(db, "PRAGMA user_version = " + std::to_string(*v + 1)); !r) {
    return fail(r.error());
  }
  return false;
}

}  // namespace

std::span<const std::string_view> migrations() { return kMigrations; }

static_assert(SCHEMA_VERSION == 1, "one migration script per schema version");

Result<void> migrate(sqlite3* db) {
  for (;;) {
    // IMMEDIATE takes the write lock at BEGIN, so no other writer can change the version between
    // the read and the script.
    if (auto r = exec(db, "BEGIN IMMEDIATE"); !r) {
      rollback_open_tx(db);
      return r;
    }
    auto step = migrate_step(db);
    if (!step) {
      rollback_open_tx(db);
      return fail(step.error());
    }
    auto committed = exec(db, "COMMIT");
    // Runs after COMMIT whether it succeeded or not, because a failed COMMIT (for example
    // SQLITE_BUSY) can leave the transaction open.
    rollback_open_tx(db);
    if (!committed) return committed;
    if (*step) return {};
  }
}

}  // namespace quillary
