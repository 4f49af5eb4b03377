#pragma once
// Transactions on a bare SQLite connection, for the code below a Store (opening and migrating the
// file).
struct sqlite3;

namespace quillary {

// Executes "ROLLBACK" when the connection is still inside a transaction; never fails (a failure of
// the ROLLBACK itself is dropped).
void rollback_open_tx(sqlite3* db) noexcept;

}  // namespace quillary
