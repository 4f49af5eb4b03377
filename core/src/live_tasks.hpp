#pragma once
// The live tasks as the writing paths see them: the lookup of a live task, soft deletion with its
// change-log entry, an assistant's earlier copy of a task, and telling a changed task from an
// unchanged one. Runs inside the caller's transaction.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillary/changes.hpp"
#include "quillary/error.hpp"
#include "quillary/records.hpp"
#include "quillary/store.hpp"

namespace quillary {

// The task with this id, unless it is missing or soft-deleted: `not_found` "task {quoted id} not
// found" for both. Database failures are passed on.
Result<Task> load_live_task(Store& store, std::string_view id);

// Soft-deletes a live task: a copy with deletedAt and updatedAt set to `now` and updatedBy to the
// actor (nothing else changes) is written with update_task, then one entry (before, after) is
// appended to `changes`. When the write fails nothing is appended.
Result<void> soft_delete_task(Store& store, std::string_view now, std::string_view actor,
                              const Task& task, std::vector<ChangeRow>& changes);

// The id of a live task added by any assistant with this reference, or none.
Result<std::optional<std::string>> find_agent_task(Store& store, std::string_view source_ref);

// True when the two tasks agree in every field except updatedAt and updatedBy.
bool task_unchanged(const Task& stored, const Task& edited);

}  // namespace quillary
