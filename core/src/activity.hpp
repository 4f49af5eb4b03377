#pragma once
// The activity list: the change log grouped into batches, newest first, with one line per
// changed entity. The window shows it and uses it to catch up after another process wrote.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "quillary/error.hpp"
#include "quillary/store.hpp"

namespace quillary {

struct ActivityChange {
  std::string entity;    // "task", "routine" or "note"
  std::string entity_id;  // task or routine id, or the note's date
  std::string kind;      // "added", "deleted" or "updated"
  std::string title;
};

struct ActivityBatch {
  std::string batch_id;
  std::string at;
  std::string actor;
  std::string label;
  bool undone = false;
  std::vector<ActivityChange> changes;  // ascending change id
};

struct ActivityPage {
  std::int64_t last_change_id = 0;        // highest change id in the log, 0 when empty
  std::vector<ActivityBatch> batches;   // newest first
};

inline constexpr std::int64_t ACTIVITY_DEFAULT_LIMIT = 50;
inline constexpr std::int64_t ACTIVITY_MAX_LIMIT = 500;

// Lists the batches that have changes with an id above `after_change_id` (default 0), newest
// batch first, at most `limit` batches (default 50, clamped to 1..500). Only the changes after
// `after_change_id` are listed. Snapshots that do not parse count as absent, never as errors.
Result<ActivityPage> read_activity(Store& store, std::optional<std::int64_t> after_change_id,
                                   std::optional<std::int64_t> limit);

// One activity line from a change row. `before_json` / `after_json` are the stored snapshot
// texts (absent when NULL).
ActivityChange describe_change(std::string entity, std::string entity_id,
                               const std::optional<std::string>& before_json,
                               const std::optional<std::string>& after_json);

// The method result: {batches: [{actor, at, batchId, changes: [{entity, entityId, kind, title}],
// label, undone}], lastChangeId}.
nlohmann::json activity_to_json(const ActivityPage& page);

}  // namespace quillary
