#pragma once
// The database's schema and its migration.
//
// The file's `PRAGMA user_version` names its schema version: 0 for a new or empty file, 1 for the
// current layout. `migrate` brings a file up one version per transaction; the migration list holds
// exactly one script, `SCHEMA_SQL`, which turns version 0 into version 1. A file written by a newer
// build is refused and left as it is.
#include <cstdint>
#include <span>
#include <string_view>

#include "quillary/error.hpp"

struct sqlite3;

namespace quillary {

// The schema version this build writes into `PRAGMA user_version`.
inline constexpr int64_t SCHEMA_VERSION = 1;

// Schema version 1: tables tasks, routines, notes, changes, meta, search_ref, the full-text table
// search_fts (FTS5, trigram, case-insensitive), five indexes and the six triggers that keep
// search_fts in step with tasks and notes. Starts and ends with a line break. This text is a file
// format: it must never change.
extern const std::string_view SCHEMA_SQL;

// The migration scripts: the script at index v upgrades a database from version v to v + 1.
std::span<const std::string_view> migrations();

// Brings the connection's database to SCHEMA_VERSION, one "BEGIN IMMEDIATE" transaction per step:
// read user_version; newer than this build: code "schema_too_new", "database schema v{} is newer
// than this build (v{})"; negative: code "db", "database schema v{} is not supported"; current:
// COMMIT and finish; else run the script and set the version, COMMIT, and read again. A failing step
// is rolled back whole (the file keeps its previous version) and its error is returned. Called by
// `open_store`.
Result<void> migrate(sqlite3* db);

}  // namespace quillary
