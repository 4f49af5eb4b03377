#pragma once
// The SQL function of search's scan, quillary_has_terms: open_store registers it on the connection
// before the first statement, so that it exists for every statement the store prepares.
#include <sqlite3.h>

namespace quillary {

// Registers quillary_has_terms on `db`; returns SQLite's result code.
int register_search_functions(sqlite3* db);

}  // namespace quillary
