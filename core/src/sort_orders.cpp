/*
 * Gives the next sort order for tasks or routines from a one-row query.
 */
#include "sort_orders.hpp"

namespace quillary {

namespace {

Result<int64_t> single_int(Store& store, std::string_view sql) {
  auto stmt = store.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  // Only the first row is read; an empty result is an error rather than a default.
  if (!*row) return std::unexpected(db_layer_error("query returned no rows"));
  return stmt->column_int(0);
}

}  // namespace

Result<int64_t> next_task_sort_order(Store& store) {
  return single_int(store, "SELECT COALESCE(MAX(sort_order), 0) + 1 FROM tasks");
}

Result<int64_t> next_routine_sort_order(Store& store) {
  return single_int(store, "SELECT COALESCE(MAX(sort_order), 0) + 1 FROM routines");
}

}  // namespace quillary
