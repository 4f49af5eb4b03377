#pragma once
// The planner at a glance: today's page with its counts, the undated tasks' counts and the seven
// days after today with what each holds and how many routines fall on it. Read for the assistant's
// overview and for the page's look ahead, so both count the same way.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quillary/dates.hpp"
#include "quillary/day.hpp"
#include "quillary/error.hpp"
#include "quillary/store.hpp"

namespace quillary {

// Tasks of a list by status: "done" ones, and all others as open.
struct StatusCounts {
  int64_t open = 0;
  int64_t done = 0;

  friend bool operator==(const StatusCounts&, const StatusCounts&) = default;
};

// One of the days ahead.
struct DayAhead {
  Date day;
  std::string date;            // "YYYY-MM-DD"
  StatusCounts tasks;          // live tasks scheduled on it (every source)
  bool has_note = false;       // a stored note that is not blank
  int64_t routines_due = 0;    // routines whose cadence falls on the day

  friend bool operator==(const DayAhead&, const DayAhead&) = default;
};

struct Overview {
  Day today;                 // today's page (routines due today made into tasks first)
  StatusCounts today_tasks;  // of today.tasks
  bool today_has_note = false;
  StatusCounts unscheduled;  // live undated tasks
  std::vector<DayAhead> ahead;  // the seven days after today, in order
};

// Number of days `load_overview` looks ahead.
inline constexpr int OVERVIEW_DAYS_AHEAD = 7;

// Loads the overview for today by the store's clock: load_day of today (which writes the due
// routine instances), the undated tasks, the days summary of the seven days after today and the
// routines. Failures of those reads come back unchanged.
Result<Overview> load_overview(Store& store);

// The counts of a list of tasks by status.
StatusCounts count_by_status(const std::vector<Task>& tasks);

}  // namespace quillary
