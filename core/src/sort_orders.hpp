#pragma once
// Where a new task or routine goes in the order: after every other one. Runs inside the caller's
// transaction.
#include <cstdint>

#include "quillary/error.hpp"
#include "quillary/store.hpp"

namespace quillary {

// "SELECT COALESCE(MAX(sort_order), 0) + 1 FROM tasks": after every task, soft-deleted ones and
// every date included; 1 for an empty table.
Result<int64_t> next_task_sort_order(Store& store);
// The same over the routines.
Result<int64_t> next_routine_sort_order(Store& store);

}  // namespace quillary
