#pragma once
// The data version of the store's connection: how a program notices that another one wrote.
#include <cstdint>

#include "quillary/error.hpp"
#include "quillary/store.hpp"

namespace quillary {

// ---- Data version ------------------------------------------------------------------------------
// "PRAGMA data_version" on the store's connection: changes after another connection has committed
// to the file, never for this connection's own commits.
Result<int64_t> query_data_version(Store& store);

}  // namespace quillary
