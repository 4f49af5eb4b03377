#include "quillary/data_version.hpp"

namespace quillary {

// ---- Data version ------------------------------------------------------------------------------

Result<int64_t> query_data_version(Store& store) {
  auto stmt = store.prepare("PRAGMA data_version");
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(db_layer_error("PRAGMA data_version returned no row"));
  return stmt->column_int(0);
}

}  // namespace quillary
