#pragma once
// Lists of tasks by filter, and the list of routines. They only read and open no transaction.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quillary/error.hpp"
#include "quillary/records.hpp"
#include "quillary/store.hpp"

namespace quillary {

// ---- Task lists --------------------------------------------------------------------------------
namespace tasks_filter {
// Live tasks without a date, by sort order then id. Done tasks included.
struct Unscheduled {
  friend bool operator==(const Unscheduled&, const Unscheduled&) = default;
};
// Live open tasks dated before today, routine tasks excluded; by date, sort order, id.
struct Overdue {
  friend bool operator==(const Overdue&, const Overdue&) = default;
};
// Live tasks dated from `from` to `to` (both included), optionally of one status ("todo" or
// "done"); by date, sort order, id. A range whose from is after its to is empty, not an error.
struct Range {
  std::string from;
  std::string to;
  std::optional<std::string> status;
  friend bool operator==(const Range&, const Range&) = default;
};
}  // namespace tasks_filter

// What `query_tasks` lists. The dispatcher reads it from {"kind": "unscheduled" | "overdue" |
// "range", ...}.
using TasksFilter = std::variant<tasks_filter::Unscheduled, tasks_filter::Overdue, tasks_filter::Range>;

// The tasks of a filter. `today` is today's "YYYY-MM-DD" from the store's clock (only Overdue uses
// it). Range: a bad `from` fails with "invalid_date" (before a bad `to`), then a status other than
// exactly "todo" or "done" fails with code "invalid_args", "status must be todo or done, got {}"
// (the status in quoted form). Database failures: "db"/"constraint".
Result<std::vector<Task>> query_tasks(Store& store, const TasksFilter& filter, std::string_view today);
// The statement query_tasks steps, prepared and bound (the filter checked as there).
Result<Statement> prepare_task_query(Store& store, const TasksFilter& filter, std::string_view today);

// Every routine, by sort order then id.
Result<std::vector<Routine>> query_routines(Store& store);

}  // namespace quillary
