/*
 * Builds the home overview: today's day with its task counts and note flag, counts for undated
 * tasks, and one entry for each of the next OVERVIEW_DAYS_AHEAD days, starting tomorrow. The
 * look-ahead merges the sparse, date-ordered output of summarize_days into a dense list of days
 * and counts, for each day, the routines that match it.
 */
#include "quillary/overview.hpp"

#include <utility>

#include "quillary/task_lists.hpp"
#include "quillary/text.hpp"
#include "days_summary.hpp"
#include "routines.hpp"

namespace quillary {

// Any status other than "done" counts as open.
StatusCounts count_by_status(const std::vector<Task>& tasks) {
  StatusCounts counts;
  for (const Task& t : tasks) {
    if (t.status == "done") {
      ++counts.done;
    } else {
      ++counts.open;
    }
  }
  return counts;
}

Result<Overview> load_overview(Store& store) {
  const std::string today = store.today();
  Overview out;
  QY_ASSIGN(out.today, load_day(store, today));
  out.today_tasks = count_by_status(out.today.tasks);
  out.today_has_note = !is_blank(out.today.note.content_md);

  std::vector<Task> undated;
  QY_ASSIGN(undated, query_tasks(store, tasks_filter::Unscheduled{}, today));
  out.unscheduled = count_by_status(undated);

  std::vector<Routine> routines;
  QY_ASSIGN(routines, query_routines(store));

  const std::optional<Date> base = parse_date_opt(today);
  if (!base) return out;  // the clock always gives a date; nothing to look ahead from otherwise
  std::vector<DaySummary> summaries;
  QY_ASSIGN(summaries, summarize_days(store, format_date(add_days(*base, 1)),
                                      format_date(add_days(*base, OVERVIEW_DAYS_AHEAD))));
  auto summary = summaries.begin();  // in date order, only days with something in them
  for (int i = 1; i <= OVERVIEW_DAYS_AHEAD; ++i) {
    DayAhead d;
    d.day = add_days(*base, i);
    d.date = format_date(d.day);
    // Summaries hold only days with tasks or a non-blank note, so the iterator advances only when
    // its date equals the current day. Days it skips keep zero counts and no note.
    if (summary != summaries.end() && summary->date == d.date) {
      d.tasks = StatusCounts{summary->open, summary->done};
      d.has_note = summary->has_note;
      ++summary;
    }
    for (const Routine& r : routines) {
      if (routine_matches(r, d.day)) ++d.routines_due;
    }
    out.ahead.push_back(std::move(d));
  }
  return out;
}

}  // namespace quillary
