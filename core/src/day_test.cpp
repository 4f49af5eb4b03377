/*
 * Tests day pages over a store whose clock reads Monday 2026-03-02 09:00. The pages are read as a
 * value through load_day, row by row through read_day_page, and as dispatcher text. The fixture's
 * daily, Monday-weekly and 15th-monthly routines make today's instances, and the tests check these
 * are made once, only for today, and never remade after a delete or a move. Other tests check the
 * overdue lists, the note fallback, the answer's key order, refusal of bad dates, and
 * routine_matches on month ends and odd masks. The concurrency tests use files on disk and a raw
 * SQLite connection to show that instances are made once and that a page already made only reads.
 */
#include "quillary/day.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <barrier>
#include <chrono>
#include <thread>

#include "quillary/dates.hpp"
#include "quillary/dispatch.hpp"
#include "reads_test_support.hpp"
#include "routines.hpp"

namespace quillary {
namespace {

using namespace quillary::testing;

// Monday 2 March 2026, 09:00.
const LocalDateTime kNow = clock_at(2026, 3, 2, 9, 0, 0);

// store_ is optional so that SetUp can build it with the fixed clock. On the fixture's today only
// the daily and the weekly routines are due, because 2 March is a Monday but not the 15th.
class DayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_.emplace(memory_planner(kNow));
    put(*store_, routine("r-daily-001", "Water plants", "daily", 0, 0, 1));
    put(*store_, routine("r-weekly-01", "Weekly review", "weekly", 0, 0, 2));  // mask 0: Mondays
    put(*store_, routine("r-monthly-1", "Pay rent", "monthly", 0, 1 << 14, 3));  // the 15th only
  }
  Store& s() { return *store_; }
  std::optional<Store> store_;
};

// A deleted task with sort order 41 still counts when the next sort order is read, so the two
// instances get 42 and 43. The second load must find them and make none: the routine task count
// stays 2, and neither load writes to the changes table.
TEST_F(DayTest, TodayCreatesOneInstancePerDueRoutineOnce) {
  put(s(), task("t-existing1", "Old deleted", "2026-01-05", 41));
  exec_sql(s(), "UPDATE tasks SET deleted_at = '2026-01-06 10:00:00' WHERE id = 't-existing1'");

  auto day = load_day(s(), "2026-03-02");
  ASSERT_TRUE(day) << format_core_error(day.error());
  EXPECT_TRUE(day->is_today);
  ASSERT_EQ(day->tasks.size(), 2u);
  // Routine order; sort orders above every existing task, deleted ones included.
  EXPECT_EQ(day->tasks[0].source_ref, "r-daily-001");
  EXPECT_EQ(day->tasks[0].sort_order, 42);
  EXPECT_EQ(day->tasks[1].source_ref, "r-weekly-01");
  EXPECT_EQ(day->tasks[1].sort_order, 43);
  for (const Task& t : day->tasks) {
    EXPECT_EQ(t.source, "routine");
    EXPECT_EQ(t.status, "todo");
    EXPECT_EQ(t.created_by, "system");
    EXPECT_EQ(t.updated_by, "system");
    EXPECT_EQ(t.created_at, "2026-03-02 09:00:00");
    EXPECT_EQ(t.scheduled_date, "2026-03-02");
    // Instance ids come from new_id, 12 characters long.
    EXPECT_EQ(t.id.size(), 12u);
  }
  EXPECT_TRUE(day->virtual_routines.empty());
  EXPECT_EQ(count_rows(s(), "SELECT COUNT(*) FROM changes"), 0);

  auto again = load_day(s(), "2026-03-02");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->tasks, day->tasks);
  EXPECT_EQ(count_rows(s(), "SELECT COUNT(*) FROM tasks WHERE source = 'routine'"), 2);
  EXPECT_EQ(count_rows(s(), "SELECT COUNT(*) FROM changes"), 0);
}

// instance_exists also matches on the creation date, so an instance deleted today or moved to
// tomorrow still counts as made for today. The reload then makes nothing, and the file keeps its
// two tasks.
TEST_F(DayTest, DeletedOrMovedInstanceIsNotRecreated) {
  auto day = load_day(s(), "2026-03-02");
  ASSERT_TRUE(day);
  ASSERT_EQ(day->tasks.size(), 2u);
  exec_sql(s(), "UPDATE tasks SET deleted_at = '2026-03-02 09:30:00' WHERE source_ref = 'r-daily-001'");
  exec_sql(s(), "UPDATE tasks SET scheduled_date = '2026-03-03' WHERE source_ref = 'r-weekly-01'");

  auto reload = load_day(s(), "2026-03-02");
  ASSERT_TRUE(reload);
  EXPECT_TRUE(reload->tasks.empty());
  EXPECT_EQ(count_rows(s(), "SELECT COUNT(*) FROM tasks"), 2);
}

// Dates other than today make no instances. Tuesday 03-03 shows only the daily routine as virtual,
// and Monday 03-09 adds the weekly one after it. 03-01, being before today, shows none, because
// virtual routines are listed only for dates after today. The overdue lists stay empty off today.
TEST_F(DayTest, OtherDatesCreateNothing) {
  auto later = load_day(s(), "2026-03-03");  // Tuesday
  ASSERT_TRUE(later);
  EXPECT_FALSE(later->is_today);
  ASSERT_EQ(later->virtual_routines.size(), 1u);
  EXPECT_EQ(later->virtual_routines[0].id, "r-daily-001");
  EXPECT_TRUE(later->overdue.empty());
  EXPECT_TRUE(later->overdue_done.empty());

  auto monday = load_day(s(), "2026-03-09");
  ASSERT_TRUE(monday);
  ASSERT_EQ(monday->virtual_routines.size(), 2u);
  EXPECT_EQ(monday->virtual_routines[1].id, "r-weekly-01");

  auto earlier = load_day(s(), "2026-03-01");
  ASSERT_TRUE(earlier);
  EXPECT_TRUE(earlier->virtual_routines.empty());
  EXPECT_EQ(count_rows(s(), "SELECT COUNT(*) FROM tasks"), 0);
}

// Of the tasks put here, only the open non-routine task from an earlier date is expected as
// overdue. Only the task done this morning while scheduled earlier is expected in overdue_done:
// the one completed on 03-01 falls outside, since completed_at must start with today's date.
TEST_F(DayTest, OverdueListsOnlyOnToday) {
  Task open_old = task("t-open-old", "Open from Friday", "2026-02-27", 1);
  Task done_today = task("t-done-tdy", "Done this morning", "2026-03-01", 2);
  done_today.status = "done";
  done_today.completed_at = "2026-03-02 08:00:00";
  Task done_before = task("t-done-ydy", "Done yesterday", "2026-03-01", 3);
  done_before.status = "done";
  done_before.completed_at = "2026-03-01 20:00:00";
  Task old_instance = task("t-routine1", "Water plants", "2026-03-01", 4);
  old_instance.source = "routine";
  old_instance.source_ref = "r-daily-001";
  Task today_task = task("t-today-01", "Today", "2026-03-02", 5);
  for (const Task& t : {open_old, done_today, done_before, old_instance, today_task}) put(s(), t);

  auto day = load_day(s(), "2026-03-02");
  ASSERT_TRUE(day);
  ASSERT_EQ(day->overdue.size(), 1u);
  EXPECT_EQ(day->overdue[0].id, "t-open-old");
  ASSERT_EQ(day->overdue_done.size(), 1u);
  EXPECT_EQ(day->overdue_done[0].id, "t-done-tdy");
  // Today's own task has sort order 5, the largest existing one, so the instances get 6 and 7 and
  // come after it.
  EXPECT_EQ(day->tasks.size(), 3u);  // today's task and two instances
  EXPECT_EQ(day->tasks[0].id, "t-today-01");

  auto past = load_day(s(), "2026-03-01");
  ASSERT_TRUE(past);
  EXPECT_TRUE(past->overdue.empty());
  EXPECT_TRUE(past->overdue_done.empty());
  // The day list filters on date and deletion only, so 03-01 shows the done tasks and the old
  // routine instance too.
  EXPECT_EQ(past->tasks.size(), 3u);  // done ones and the instance included
}

// A date without a note gives empty_note for that date, with no updated_at, and reading it writes
// no note row: the count stays 1.
TEST_F(DayTest, NoteOrEmptyNote) {
  put_note(s(), "2026-03-01", "hello", 4);
  auto with = load_day(s(), "2026-03-01");
  ASSERT_TRUE(with);
  EXPECT_EQ(with->note.content_md, "hello");
  EXPECT_EQ(with->note.rev, 4);
  auto without = load_day(s(), "2026-03-05");
  ASSERT_TRUE(without);
  EXPECT_EQ(without->note, empty_note("2026-03-05"));
  EXPECT_FALSE(without->note.updated_at);
  EXPECT_EQ(count_rows(s(), "SELECT COUNT(*) FROM notes"), 1);
}

// The answer's members must come out in byte order of their names, the virtual routine must
// serialize as routine_to_json does, and an empty note carries rev 0.
TEST_F(DayTest, ResultFormListsMembersInByteOrder) {
  auto day = load_day(s(), "2026-03-03");
  ASSERT_TRUE(day);
  std::vector<std::string> keys;
  const nlohmann::json j = day_to_json(*day);
  for (auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"date", "isToday", "note", "overdue", "overdueDone", "tasks", "virtualRoutines"}));
  EXPECT_EQ(j["virtualRoutines"][0], routine_to_json(day->virtual_routines[0]));
  EXPECT_EQ(j["note"]["rev"], 0);
}

// parse_date runs in start_day before any transaction is opened, so even text close to today's
// date is refused without making instances.
TEST_F(DayTest, BadDateIsRefusedBeforeAnyWrite) {
  for (const char* bad : {"2026-3-2", "2026-02-30", " 2026-03-02", "", "2026-03-02 "}) {
    auto day = load_day(s(), bad);
    ASSERT_FALSE(day) << bad;
    EXPECT_EQ(day.error().code, ErrorCode::invalid_date);
  }
  EXPECT_EQ(count_rows(s(), "SELECT COUNT(*) FROM tasks"), 0);
}

// The page read row by row: the same tasks in the same lists and order as load_day, every field
// of every task as the row holds it, the same routines and note, the instances of today made
// once; and a row that load_day cannot read fails it the same way.
TEST_F(DayTest, ReadingThePageRowByRowGivesLoadDaysPage) {
  // The tasks cover quoted and multi-line text, times, an agent source, a null created_by and a
  // negative sort order, so every kind of field is compared.
  Task open_old = task("t-open-old", "Open \"from\" Friday", "2026-02-27", 1);
  open_old.note = "two\nlines";
  open_old.start_time = "08:00";
  open_old.end_time = "08:30";
  Task agent = task("t-agent-01", "From the calendar", "2026-02-20", 1);
  agent.source = "agent";
  agent.source_ref = "evt-7";
  agent.created_by = std::nullopt;
  Task done_today = task("t-done-tdy", "Done this morning", "2026-03-01", 2);
  done_today.status = "done";
  done_today.completed_at = "2026-03-02 08:00:00";
  Task later = task("t-later-01", "Later", "2026-03-15", -4);
  for (const Task& t : {open_old, agent, done_today, later, task("t-today-01", "Today", "2026-03-02", 5)}) put(s(), t);
  put_note(s(), "2026-03-15", "rent day", 2);

  // Copies each row cell into the Task field with the same key when the pair of types is one of
  // the three handled: an optional view into an optional string, a view into a string, or int64
  // into int64. Any other field keeps its default.
  auto as_task = [](const TaskRowView& row) {
    Task t;
    for_each_field(t, [&](FieldName name, auto& field) {
      for_each_field(row, [&](FieldName row_name, const auto& cell) {
        if (row_name.key != name.key) return;
        using Field = std::remove_cvref_t<decltype(field)>;
        using Cell = std::remove_cvref_t<decltype(cell)>;
        if constexpr (std::is_same_v<Field, std::optional<std::string>> && std::is_same_v<Cell, std::optional<std::string_view>>) {
          if (cell) field = std::string(*cell);
        } else if constexpr (std::is_same_v<Field, std::string> && std::is_same_v<Cell, std::string_view>) {
          field = std::string(cell);
        } else if constexpr (std::is_same_v<Field, int64_t> && std::is_same_v<Cell, int64_t>) {
          field = cell;
        }
      });
    });
    return t;
  };
  // Today first (it makes the instances), then a later and an earlier day.
  for (const char* date : {"2026-03-02", "2026-03-15", "2026-03-01"}) {
    SCOPED_TRACE(date);
    std::vector<Task> lists[3];
    auto page = read_day_page(s(), date, [&](DayList list, const TaskRowView& row) {
      lists[static_cast<int>(list)].push_back(as_task(row));
    });
    ASSERT_TRUE(page) << format_core_error(page.error());
    auto day = load_day(s(), date);
    ASSERT_TRUE(day);
    EXPECT_EQ(lists[static_cast<int>(DayList::tasks)], day->tasks);
    EXPECT_EQ(lists[static_cast<int>(DayList::overdue)], day->overdue);
    EXPECT_EQ(lists[static_cast<int>(DayList::overdue_done)], day->overdue_done);
    EXPECT_EQ(page->date, day->date);
    EXPECT_EQ(page->is_today, day->is_today);
    EXPECT_EQ(page->virtual_routines, day->virtual_routines);
    EXPECT_EQ(page->note, day->note);
  }
  // Repeated reads of today still leave exactly the two instances.
  EXPECT_EQ(count_rows(s(), "SELECT COUNT(*) FROM tasks WHERE source = 'routine'"), 2);

  // After the title is overwritten with a blob, both readers must fail, with the same formatted
  // error.
  exec_sql(s(), "UPDATE tasks SET title = X'00ff' WHERE id = 't-open-old'");
  auto broken = read_day_page(s(), "2026-03-02", [](DayList, const TaskRowView&) {});
  auto broken_day = load_day(s(), "2026-03-02");
  ASSERT_FALSE(broken);
  ASSERT_FALSE(broken_day);
  EXPECT_EQ(format_core_error(broken.error()), format_core_error(broken_day.error()));
}

// Bit 30 (the 31st) also matches the last day of shorter months, such as 04-30, 2027-02-28 and
// 2028-02-29, but not 2028-02-28. Bits 28 and 29 both fall on 2027-02-28. Weekly mask 0 is Monday
// and 64 is Sunday, monthly mask 0 is the 1st, and the kind "Daily" with a capital letter matches
// nothing.
TEST(RoutineMatches, MonthlyMonthEndAndMasks) {
  auto d = [](const char* text) { return *parse_date(text); };
  const Routine day31 = routine("r-31", "On the 31st", "monthly", 0, 1 << 30);
  const Routine days29_30 = routine("r-2930", "29 and 30", "monthly", 0, (1 << 28) | (1 << 29));
  struct Case { const Routine* r; const char* date; bool want; };
  const Routine daily = routine("r-d", "d", "daily");
  const Routine weekday = routine("r-wd", "wd", "weekday");
  const Routine weekly0 = routine("r-w0", "w0", "weekly", 0);
  const Routine weekly_sun = routine("r-ws", "ws", "weekly", 64);
  const Routine monthly0 = routine("r-m0", "m0", "monthly", 0, 0);
  const Routine odd = routine("r-odd", "odd", "Daily");
  const Case cases[] = {
      {&day31, "2026-01-31", true},  {&day31, "2026-04-30", true},  {&day31, "2027-02-28", true},
      {&day31, "2028-02-29", true},  {&day31, "2028-02-28", false}, {&day31, "2026-01-30", false},
      {&day31, "2026-05-01", false}, {&days29_30, "2027-02-28", true}, {&days29_30, "2026-04-30", true},
      {&days29_30, "2026-04-29", true}, {&days29_30, "2026-05-31", false},
      {&daily, "2026-03-07", true},  {&weekday, "2026-03-06", true}, {&weekday, "2026-03-07", false},
      {&weekly0, "2026-03-02", true}, {&weekly0, "2026-03-03", false}, {&weekly_sun, "2026-03-08", true},
      {&weekly_sun, "2026-03-02", false}, {&monthly0, "2026-03-01", true}, {&monthly0, "2026-03-02", false},
      {&odd, "2026-03-02", false},
  };
  for (const Case& c : cases) EXPECT_EQ(routine_matches(*c.r, d(c.date)), c.want) << c.r->id << " " << c.date;

  // Out-of-range masks from a damaged file neither crash nor move a routine into another month.
  const Routine wild = routine("r-wild", "wild", "monthly", -1, -1);
  // An all-ones mask still matches inside the month.
  EXPECT_TRUE(routine_matches(wild, d("2026-02-28")));
  const Routine high = routine("r-high", "high", "monthly", 0, int64_t{1} << 40);
  // A bit above the days of a month matches nothing.
  EXPECT_FALSE(routine_matches(high, d("2026-02-28")));
}

// Two connections to one file load today at the same moment, for five rounds. Both must see all 20
// daily instances, and the file must hold exactly 20 tasks with distinct sort orders, so checking
// and making happen in one write transaction that the other connection waits on. Later rounds find
// the tasks already made.
TEST(DayConcurrency, TwoConnectionsCreateOneInstancePerRoutine) {
  ScratchDir dir;
  const auto file = dir.path() / "q.db";
  {
    Store setup = open_file_store(file, kNow);
    for (int i = 0; i < 20; ++i) {
      put(setup, routine("r-routine-" + std::to_string(100 + i), "Routine " + std::to_string(i), "daily", 0, 0, i));
    }
  }
  for (int round = 0; round < 5; ++round) {
    Store a = open_file_store(file, kNow);
    Store b = open_file_store(file, kNow);
    // Releases both threads together, so their loads overlap as much as possible.
    std::barrier start(2);
    // Both results start as failures, so a thread that never assigns its result shows up as a
    // failed assertion.
    Result<Day> ra = fail(ErrorCode::db, "not run"), rb = fail(ErrorCode::db, "not run");
    std::thread ta([&] { start.arrive_and_wait(); ra = load_day(a, "2026-03-02"); });
    std::thread tb([&] { start.arrive_and_wait(); rb = load_day(b, "2026-03-02"); });
    ta.join();
    tb.join();
    ASSERT_TRUE(ra) << format_core_error(ra.error());
    ASSERT_TRUE(rb) << format_core_error(rb.error());
    EXPECT_EQ(ra->tasks.size(), 20u);
    EXPECT_EQ(rb->tasks.size(), 20u);
    EXPECT_EQ(count_rows(a, "SELECT COUNT(*) FROM tasks"), 20);
    EXPECT_EQ(count_rows(a, "SELECT COUNT(DISTINCT sort_order) FROM tasks"), 20);
  }
}

// Once today's routine tasks exist, today's page only reads: it opens at once while the other
// program holds the write lock, both as a value and as the dispatcher's text.
TEST(DayConcurrency, TodaysPageReadsWhileAnotherConnectionWrites) {
  ScratchDir dir;
  const auto file = dir.path() / "q.db";
  Store s = open_file_store(file, kNow);
  put(s, routine("r-daily-001", "Water plants", "daily", 0, 0, 1));
  // Makes today's instance first, so the loads timed below find nothing to make.
  ASSERT_TRUE(load_day(s, "2026-03-02"));  // makes today's task

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE makes the raw connection hold the write lock while both reads run.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const auto started = std::chrono::steady_clock::now();
  auto day = load_day(s, "2026-03-02");
  auto text = dispatch_text(s, "dayGet", nlohmann::json{{"date", "2026-03-02"}});
  const auto waited = std::chrono::steady_clock::now() - started;
  // The lock is released only after the time is taken, so any wait for it would show in waited.
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  ASSERT_TRUE(day) << format_core_error(day.error());
  ASSERT_TRUE(text) << format_core_error(text.error());
  ASSERT_EQ(day->tasks.size(), 1u);
  EXPECT_EQ(day->tasks[0].source_ref, "r-daily-001");
  EXPECT_NE(text->find("\"Water plants\""), std::string::npos);
  // Finishing in under half the busy timeout shows that neither read waited for the write lock.
  EXPECT_LT(waited, std::chrono::milliseconds(BUSY_TIMEOUT_MS / 2));
  EXPECT_EQ(count_rows(s, "SELECT COUNT(*) FROM tasks"), 1);
}

}  // namespace
}  // namespace quillary
