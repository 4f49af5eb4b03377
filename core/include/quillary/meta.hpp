#pragma once
// The key/value table `meta`, and the keys the core keeps in it.
#include <optional>
#include <string>
#include <string_view>

#include "quillary/error.hpp"
#include "quillary/store.hpp"

namespace quillary {

// ---- Meta values -------------------------------------------------------------------------------
// The value stored under `key` in table meta; none when there is no row or the value is NULL.
Result<std::optional<std::string>> meta_get(Store& store, std::string_view key);
// Inserts or replaces the value under `key`. Opens no transaction: runs inside the caller's.
Result<void> meta_set(Store& store, std::string_view key, std::string_view value);

// Meta keys in use by the core.
inline constexpr std::string_view META_SETTINGS = "settings";
inline constexpr std::string_view META_LAST_BACKUP_DATE = "last_backup_date";
inline constexpr std::string_view META_REDO_STACK_PREFIX = "redo_stack:";  // + actor kind

}  // namespace quillary
