/*
 * Reads and writes the text values of the meta key-value table. meta_set is an upsert, so setting
 * a key again replaces its value instead of failing on the duplicate key.
 */
#include "quillary/meta.hpp"

#include <sqlite3.h>

namespace quillary {

namespace {

constexpr std::string_view kMetaGetSql = "SELECT value FROM meta WHERE key = ?1";
constexpr std::string_view kMetaSetSql =
    "INSERT INTO meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = "
    "excluded.value";

}  // namespace

// ---- Meta values -------------------------------------------------------------------------------

Result<std::optional<std::string>> meta_get(Store& store, std::string_view key) {
  auto stmt = store.prepare(kMetaGetSql);
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind_text(1, key); !r) return fail(r.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  // A missing key and a key stored as NULL both read as no value.
  if (!*row) return std::optional<std::string>();
  if (stmt->column_type(0) == SQLITE_NULL) return std::optional<std::string>();
  // Stored values are read leniently: a value that another tool stored as a number or blob is
  // taken as its text.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt->raw(), 0));
  // The byte count is read after the text conversion, so it is the length of that text rather than
  // of a number's or blob's stored form.
  int n = sqlite3_column_bytes(stmt->raw(), 0);
  // A null pointer here reads as an empty string, not as no value.
  if (p == nullptr) return std::optional<std::string>(std::string());
  return std::optional<std::string>(std::string(p, static_cast<std::size_t>(n)));
}

Result<void> meta_set(Store& store, std::string_view key, std::string_view value) {
  auto stmt = store.prepare(kMetaSetSql);
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind_text(1, key); !r) return fail(r.error());
  if (auto r = stmt->bind_text(2, value); !r) return fail(r.error());
  if (auto r = stmt->run(); !r) return fail(r.error());
  return {};
}

}  // namespace quillary
