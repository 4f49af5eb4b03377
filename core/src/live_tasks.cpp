/*
 * Task reads and writes for the writing paths, run inside the caller's transaction. load_live_task
 * treats soft-deleted rows as missing. soft_delete_task writes a stamped copy and adds its before
 * and after JSON to the caller's change list. find_agent_task looks up a live assistant task by
 * reference, and task_unchanged compares edits.
 */
#include "live_tasks.hpp"

#include "quillary/changes.hpp"
#include "quillary/text.hpp"

namespace quillary {

Result<Task> load_live_task(Store& store, std::string_view id) {
  auto task = load_task(store, id);
  if (!task) return std::unexpected(task.error());
  // A missing row and a soft-deleted one give the same not_found, so callers cannot tell them
  // apart.
  if (!*task || (*task)->deleted_at) return fail(ErrorCode::not_found, "task " + quote_text(id) + " not found");
  return std::move(**task);
}

Result<void> soft_delete_task(Store& store, std::string_view now, std::string_view actor,
                              const Task& task, std::vector<ChangeRow>& changes) {
  Task deleted = task;
  deleted.deleted_at = std::string(now);
  deleted.updated_at = std::string(now);
  deleted.updated_by = std::string(actor);
  if (auto written = update_task(store, task, deleted); !written) return written;
  // The change is recorded only after the write succeeds, with snapshots of the task before and
  // after the stamps.
  changes.push_back(ChangeRow{"task", task.id, task_to_json(task), task_to_json(deleted)});
  return {};
}

Result<std::optional<std::string>> find_agent_task(Store& store, std::string_view source_ref) {
  // Only the first row the query yields is read.
  auto stmt = store.prepare(
      "SELECT id FROM tasks WHERE source = 'agent' AND source_ref = ?1 AND deleted_at IS NULL");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind_text(1, source_ref); !b) return std::unexpected(b.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::string>{};
  auto id = stmt->column_text(0);
  if (!id) return std::unexpected(id.error());
  return std::optional<std::string>(std::move(*id));
}

bool task_unchanged(const Task& a, const Task& b) {
  // updated_at and updated_by are left out, so an edit that only restamps a task counts as
  // unchanged.
  return a.id == b.id && a.title == b.title && a.note == b.note && a.status == b.status &&
         a.scheduled_date == b.scheduled_date && a.start_time == b.start_time &&
         a.end_time == b.end_time && a.source == b.source && a.source_ref == b.source_ref &&
         a.sort_order == b.sort_order && a.created_at == b.created_at &&
         a.completed_at == b.completed_at && a.deleted_at == b.deleted_at &&
         a.created_by == b.created_by;
}

}  // namespace quillary
