/*
 * Rolls back any transaction a bare connection still holds, ignoring the rollback's result.
 */
#include "sqlite_tx.hpp"

#include <sqlite3.h>

namespace quillary {

void rollback_open_tx(sqlite3* db) noexcept {
  if (db != nullptr && sqlite3_get_autocommit(db) == 0) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

}  // namespace quillary
