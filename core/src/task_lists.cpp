/*
 * Builds the task list queries: each TasksFilter variant selects one fixed WHERE/ORDER clause,
 * handed to prepare_tasks_where with its bound values in ?1, ?2, ?3 order. query_tasks runs the
 * prepared statement and collects the rows into tasks, and query_routines reads every routine in
 * display order. Range filters are checked before any SQL runs.
 */
#include "quillary/task_lists.hpp"

#include "quillary/dates.hpp"
#include "quillary/text.hpp"

namespace quillary {

namespace {

// Every clause leaves out rows that have deleted_at set; ordering ends at id, so tasks with equal
// sort_order still come back in a stable order.
constexpr std::string_view kUnscheduledClause =
    "WHERE scheduled_date IS NULL AND deleted_at IS NULL ORDER BY sort_order, id";
// Overdue means open, not made by a routine, and dated before ?1, the caller's today.
constexpr std::string_view kOverdueClause =
    "WHERE deleted_at IS NULL AND status = 'todo' AND source != 'routine' AND scheduled_date IS NOT "
    "NULL AND scheduled_date < ?1 ORDER BY scheduled_date, sort_order, id";
// BETWEEN compares date texts and includes both ends, so a range from the first to the
// thirty-first of a month covers the whole month.
constexpr std::string_view kRangeClause =
    "WHERE deleted_at IS NULL AND scheduled_date BETWEEN ?1 AND ?2 ORDER BY scheduled_date, "
    "sort_order, id";
constexpr std::string_view kRangeStatusClause =
    "WHERE deleted_at IS NULL AND scheduled_date BETWEEN ?1 AND ?2 AND status = ?3 ORDER BY "
    "scheduled_date, sort_order, id";

// Built once, on the first call, and reused afterwards; the text stays the same, so the store's
// statement cache can reuse its statement.
const std::string& routines_sql() {
  static const std::string sql = "SELECT " + routine_columns() + " FROM routines ORDER BY sort_order, id";
  return sql;
}

}  // namespace

// ---- Task lists --------------------------------------------------------------------------------

Result<Statement> prepare_task_query(Store& store, const TasksFilter& filter, std::string_view today) {
  if (std::holds_alternative<tasks_filter::Unscheduled>(filter)) {
    return prepare_tasks_where(store, kUnscheduledClause);
  }
  if (std::holds_alternative<tasks_filter::Overdue>(filter)) {
    return prepare_tasks_where(store, kOverdueClause, {std::string(today)});
  }
  const auto& range = std::get<tasks_filter::Range>(filter);
  // Both ends must parse as dates. A range with `from` after `to` is not refused; BETWEEN then
  // matches no rows.
  if (auto d = parse_date(range.from); !d) return fail(d.error());
  if (auto d = parse_date(range.to); !d) return fail(d.error());
  if (!range.status) return prepare_tasks_where(store, kRangeClause, {range.from, range.to});
  // Any status other than these two is refused, with the given value quoted in the message.
  if (*range.status != "todo" && *range.status != "done") {
    return fail(ErrorCode::invalid_args, "status must be todo or done, got " + quote_text(*range.status));
  }
  return prepare_tasks_where(store, kRangeStatusClause, {range.from, range.to, *range.status});
}

Result<std::vector<Task>> query_tasks(Store& store, const TasksFilter& filter, std::string_view today) {
  auto stmt = prepare_task_query(store, filter, today);
  if (!stmt) return fail(stmt.error());
  return collect_tasks(*stmt);
}

Result<std::vector<Routine>> query_routines(Store& store) {
  auto stmt = store.prepare(routines_sql());
  if (!stmt) return fail(stmt.error());
  return collect_routines(*stmt);
}

}  // namespace quillary
