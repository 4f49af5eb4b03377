/*
 * Checks load_overview against an in-memory planner whose clock is fixed on a Monday morning. It
 * covers the counts for today, for undated tasks and for each of the seven following days,
 * including routines due, soft-deleted tasks, blank notes and a task that lies beyond the window.
 */
#include "quillary/overview.hpp"

#include <gtest/gtest.h>

#include "reads_test_support.hpp"

namespace quillary {
namespace {

using namespace quillary::testing;

// Monday 2 March 2026, 09:00.
const LocalDateTime kNow = clock_at(2026, 3, 2, 9, 0, 0);

// A done task with a completion time, so that open and done tasks are counted apart.
Task done_task(std::string id, std::string title, std::optional<std::string> date) {
  Task t = task(std::move(id), std::move(title), std::move(date));
  t.status = "done";
  t.completed_at = "2026-03-01 18:00:00";
  return t;
}

TEST(Overview, CountsTodayTheUndatedAndTheWeekAhead) {
  Store s = memory_planner(kNow);
  put(s, routine("r-daily-001", "Water plants", "daily", 0, 0, 1));
  put(s, routine("r-weekly-01", "Weekly review", "weekly", 1 << 0, 0, 2));  // Mondays
  put(s, routine("r-monthly-1", "Pay rent", "monthly", 0, 1 << 4, 3));      // the 5th
  put(s, task("t-today-001", "Open today", "2026-03-02"));
  put(s, done_task("t-today-002", "Done today", "2026-03-02"));
  put(s, task("t-late-0001", "Overdue", "2026-02-20"));
  put(s, task("t-undated-1", "Someday"));
  put(s, done_task("t-undated-2", "Someday, done", std::nullopt));
  put(s, task("t-ahead-001", "Tuesday", "2026-03-03"));
  put(s, done_task("t-ahead-002", "Tuesday, done", "2026-03-03"));
  put(s, task("t-ahead-003", "Deleted Thursday", "2026-03-05"));
  // The soft delete leaves the row in the table, so the {0, 0} expected for Thursday shows that
  // deleted tasks are skipped.
  exec_sql(s, "UPDATE tasks SET deleted_at = '2026-03-01 10:00:00' WHERE id = 't-ahead-003'");
  // Eight days out, past the seven-day window, so it is counted nowhere.
  put(s, task("t-beyond-01", "A week on", "2026-03-10"));
  put_note(s, "2026-03-04", "plan");
  // White space only, so Friday's has_note must stay false.
  put_note(s, "2026-03-06", " \n ");
  put_note(s, "2026-03-02", "today's note");

  auto o = load_overview(s);
  ASSERT_TRUE(o) << format_core_error(o.error());
  EXPECT_EQ(o->today.date, "2026-03-02");
  // The two routines due today became tasks of today before counting.
  EXPECT_EQ(o->today.tasks.size(), 4u);
  // Three open: the open task plus the two routine tasks. One done. The overdue task is listed in
  // overdue, not among today's tasks.
  EXPECT_EQ(o->today_tasks, (StatusCounts{3, 1}));
  EXPECT_TRUE(o->today_has_note);
  ASSERT_EQ(o->today.overdue.size(), 1u);
  EXPECT_EQ(o->unscheduled, (StatusCounts{1, 1}));

  struct Expected {
    const char* date;
    StatusCounts tasks;
    bool has_note;
    int64_t routines_due;
  };
  // Every day gets the daily routine. Thursday the 5th adds the monthly routine and the next
  // Monday adds the weekly one, giving 2 on those days. Tuesday's open and done tasks give {1, 1},
  // and only Wednesday's note is non-blank.
  const Expected expected[] = {
      {"2026-03-03", {1, 1}, false, 1}, {"2026-03-04", {0, 0}, true, 1},
      {"2026-03-05", {0, 0}, false, 2}, {"2026-03-06", {0, 0}, false, 1},
      {"2026-03-07", {0, 0}, false, 1}, {"2026-03-08", {0, 0}, false, 1},
      {"2026-03-09", {0, 0}, false, 2},
  };
  ASSERT_EQ(o->ahead.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const DayAhead& d = o->ahead[i];
    EXPECT_EQ(d.date, expected[i].date);
    EXPECT_EQ(format_date(d.day), d.date);
    EXPECT_EQ(d.tasks, expected[i].tasks) << d.date;
    EXPECT_EQ(d.has_note, expected[i].has_note) << d.date;
    EXPECT_EQ(d.routines_due, expected[i].routines_due) << d.date;
  }
}

// With no rows at all, the look-ahead still lists one entry per day, starting the day after today.
TEST(Overview, EmptyPlannerStillListsSevenDays) {
  Store s = memory_planner(kNow);
  auto o = load_overview(s);
  ASSERT_TRUE(o) << format_core_error(o.error());
  EXPECT_EQ(o->today_tasks, (StatusCounts{0, 0}));
  EXPECT_FALSE(o->today_has_note);
  ASSERT_EQ(o->ahead.size(), 7u);
  EXPECT_EQ(o->ahead.front().date, "2026-03-03");
  EXPECT_EQ(o->ahead.back().date, "2026-03-09");
}

}  // namespace
}  // namespace quillary
