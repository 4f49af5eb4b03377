#pragma once
// The entries of the change log that an operation produces: one per entity it changed.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quillary {

// One change an operation made to one entity; apply_batch turns each into one row of `changes`.
struct ChangeRow {
  std::string entity;     // "task", "routine" or "note"
  std::string entity_id;  // the task or routine id, or the note's date
  std::optional<nlohmann::json> before;  // snapshot before (task_to_json, ...); none = did not exist
  std::optional<nlohmann::json> after;   // snapshot after; none = no longer exists
};

}  // namespace quillary
