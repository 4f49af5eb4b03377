#include "quillary/day.hpp"

#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "quillary/dates.hpp"
#include "quillary/json.hpp"
#include "quillary/task_lists.hpp"
#include "actors.hpp"
#include "ids.hpp"
#include "day_text.hpp"
#include "record_text.hpp"
#include "results.hpp"
#include "routines.hpp"
#include "sort_orders.hpp"

namespace quillary {

namespace {

// A task of the routine scheduled today, or one made today: asked as two questions, so that each
// is one index lookup (tasks_routine_slot, aux_tasks_routine_made_on) instead of a walk through
// every instance the routine ever had.
constexpr std::string_view INSTANCE_EXISTS_SQL =
    "SELECT EXISTS (SELECT 1 FROM tasks WHERE source = 'routine' AND source_ref = ?1 AND scheduled_date = ?2) "
    "OR EXISTS (SELECT 1 FROM tasks WHERE source = 'routine' AND source_ref = ?1 AND substr(created_at, 1, 10) = ?2)";
constexpr std::string_view DAY_TASKS_CLAUSE =
    "WHERE scheduled_date = ?1 AND deleted_at IS NULL ORDER BY sort_order, id";
constexpr std::string_view OVERDUE_DONE_CLAUSE =
    "WHERE deleted_at IS NULL AND status = 'done' AND source != 'routine' AND scheduled_date IS NOT NULL "
    "AND scheduled_date < ?1 AND substr(completed_at, 1, 10) = ?1 ORDER BY scheduled_date, sort_order, id";

// Whether the routine already has a task made for `today`: one scheduled on it, or one created
// on it (even if deleted since or moved to another date).
Result<bool> instance_exists(Store& store, std::string_view routine_id, std::string_view today) {
  auto st = store.prepare(INSTANCE_EXISTS_SQL);
  if (!st) return fail(st.error());
  if (auto b = st->bind_text(1, routine_id); !b) return fail(b.error());
  if (auto b = st->bind_text(2, today); !b) return fail(b.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return false;
  auto v = st->column_int(0);
  if (!v) return fail(v.error());
  return *v != 0;
}

}  // namespace

Note empty_note(std::string_view date) {
  Note n;
  n.date = std::string(date);
  return n;
}

namespace {

// The routines due `today` that have no task made for it yet, in list order.
Result<std::vector<Routine>> routines_to_make(Store& store, const Date& today, std::string_view today_text) {
  auto routines = query_routines(store);
  if (!routines) return fail(routines.error());
  std::vector<Routine> out;
  for (Routine& r : *routines) {
    if (!routine_matches(r, today)) continue;
    auto exists = instance_exists(store, r.id, today_text);
    if (!exists) return fail(exists.error());
    if (!*exists) out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

Result<int> materialize_routines(Store& store, std::string_view today, std::string_view now) {
  return with_write_tx(store, [&]() -> Result<int> {
    auto today_date = parse_date(today);
    if (!today_date) return fail(today_date.error());
    auto routines = routines_to_make(store, *today_date, today);
    if (!routines) return fail(routines.error());
    int created = 0;
    // Each instance sorts after every task that exists when it is made: the largest sort order
    // is read once and counted on from there.
    std::optional<int64_t> next_sort_order;
    for (const Routine& r : *routines) {
      if (!next_sort_order) {
        auto first = next_task_sort_order(store);
        if (!first) return fail(first.error());
        next_sort_order = *first;
      }
      const int64_t sort_order = (*next_sort_order)++;
      Task t;
      t.id = new_id();
      t.title = r.title;
      t.note = r.note;
      t.status = "todo";
      t.scheduled_date = std::string(today);
      t.start_time = r.start_time;
      t.end_time = r.end_time;
      t.source = "routine";
      t.source_ref = r.id;
      t.sort_order = sort_order;
      t.created_at = std::string(now);
      t.updated_at = std::string(now);
      t.created_by = std::string(ACTOR_SYSTEM);
      t.updated_by = std::string(ACTOR_SYSTEM);
      if (auto ins = insert_task(store, t); !ins) return fail(ins.error());
      ++created;
    }
    return created;
  });
}

namespace {

// What a day's page reads: the date checked, and one clock reading (it decides both whether the
// date is today and the stamps of new instances).
struct DayStart {
  Date date;
  ClockReading clock;
  bool is_today = false;
};

Result<DayStart> start_day(Store& store, std::string_view date) {
  auto parsed = parse_date(date);
  if (!parsed) return fail(parsed.error());
  DayStart start{*parsed, store.read_clock(), false};
  start.is_today = date == start.clock.today;
  return start;
}

// Runs `read` (which returns a Result<T>) inside one read transaction, once today's routine
// instances exist. They usually do already: the same transaction finds that and reads the page,
// and no write lock is taken. Otherwise the missing ones are made first, in a write transaction of
// their own, and the page is read after it.
template <class F>
auto read_page(Store& store, const DayStart& start, F&& read) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  using T = typename R::value_type;
  if (start.is_today) {
    auto first = with_read_tx(store, [&]() -> Result<std::optional<T>> {
      auto missing = routines_to_make(store, start.date, start.clock.today);
      if (!missing) return fail(missing.error());
      if (!missing->empty()) return std::optional<T>();
      auto page = read();
      if (!page) return fail(std::move(page.error()));
      return std::optional<T>(std::move(*page));
    });
    if (!first) return fail(std::move(first.error()));
    if (*first) return std::move(**first);
    if (auto made = materialize_routines(store, start.clock.today, start.clock.now); !made) {
      return fail(made.error());
    }
  }
  return with_read_tx(store, read);
}

// Later dates only: the routines falling on the date.
Result<std::vector<Routine>> virtual_routines(Store& store, std::string_view date, const DayStart& start) {
  std::vector<Routine> out;
  if (date <= std::string_view(start.clock.today)) return out;
  auto routines = query_routines(store);
  if (!routines) return fail(routines.error());
  for (Routine& r : *routines) {
    if (routine_matches(r, start.date)) out.push_back(std::move(r));
  }
  return out;
}

// The statements of the page's three task lists (the two earlier lists only today).
Result<Statement> day_tasks(Store& store, std::string_view date) {
  return prepare_tasks_where(store, DAY_TASKS_CLAUSE, {std::string(date)});
}
Result<Statement> overdue_tasks(Store& store, const DayStart& start) {
  return prepare_task_query(store, tasks_filter::Overdue{}, start.clock.today);
}
Result<Statement> overdue_done_tasks(Store& store, const DayStart& start) {
  return prepare_tasks_where(store, OVERDUE_DONE_CLAUSE, {start.clock.today});
}

Result<Note> day_note(Store& store, std::string_view date) {
  auto note = load_note(store, date);
  if (!note) return fail(note.error());
  return *note ? std::move(**note) : empty_note(date);
}

// The page of `date` (a Day or a DayPageHead): its date and today flag, then, once today's routine
// instances exist, from one state of the file, the routines falling on a later date, each task
// list's statement (the earlier two today only) handed to read_list(page, list, statement), and
// the note.
template <class Page, class ReadList>
Result<Page> read_day(Store& store, std::string_view date, ReadList&& read_list) {
  auto start = start_day(store, date);
  if (!start) return fail(start.error());
  Page page;
  page.date = std::string(date);
  page.is_today = start->is_today;
  return read_page(store, *start, [&]() -> Result<Page> {
    auto routines = virtual_routines(store, date, *start);
    if (!routines) return fail(routines.error());
    page.virtual_routines = std::move(*routines);
    QY_TRY(read_list(page, DayList::tasks, day_tasks(store, date)));
    if (start->is_today) {
      QY_TRY(read_list(page, DayList::overdue, overdue_tasks(store, *start)));
      QY_TRY(read_list(page, DayList::overdue_done, overdue_done_tasks(store, *start)));
    }
    auto note = day_note(store, date);
    if (!note) return fail(note.error());
    page.note = std::move(*note);
    return std::move(page);
  });
}

}  // namespace

Result<Day> load_day(Store& store, std::string_view date) {
  return read_day<Day>(store, date, [](Day& day, DayList list, Result<Statement> stmt) -> Result<void> {
    if (!stmt) return fail(stmt.error());
    auto tasks = collect_tasks(*stmt);
    if (!tasks) return fail(tasks.error());
    (list == DayList::tasks ? day.tasks : list == DayList::overdue ? day.overdue : day.overdue_done) = std::move(*tasks);
    return {};
  });
}

Result<DayPageHead> read_day_page(Store& store, std::string_view date,
                                  const std::function<void(DayList, const TaskRowView&)>& each_task) {
  return read_day<DayPageHead>(store, date, [&](DayPageHead&, DayList list, Result<Statement> stmt) -> Result<void> {
    if (!stmt) return fail(stmt.error());
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail(row.error());
      if (!*row) return {};
      auto cells = task_row_view(*stmt);
      if (!cells) return fail(cells.error());
      each_task(list, *cells);
    }
  });
}

// The answer's first allocation: about 300 tasks' rows.
constexpr std::size_t kDayTextReserve = 96 * 1024;

Result<std::string> load_day_text(Store& store, std::string_view date) {
  auto start = start_day(store, date);
  if (!start) return fail(start.error());
  return read_page(store, *start, [&]() -> Result<std::string> {
    // The reads of load_day, from the same state of the file, in the order of the members' names:
    // each list is written into the answer as it is read, with no text of its own to copy.
    auto routines = virtual_routines(store, date, *start);
    if (!routines) return fail(routines.error());
    auto note = day_note(store, date);
    if (!note) return fail(note.error());

    std::string out;
    // Room for a busy day's lists at once (a few hundred tasks), instead of growing through
    // every size on the way.
    out.reserve(kDayTextReserve);
    JsonWriter w(out);
    auto write_list = [&](std::string_view name, Result<Statement> stmt) -> Result<void> {
      if (!stmt) return fail(stmt.error());
      w.key(name);
      return write_task_rows(w, *stmt);
    };
    w.begin_object();
    w.member("date", date);
    w.member("isToday", start->is_today);
    w.key("note");
    write_json(w, *note);
    if (start->is_today) {
      QY_TRY(write_list("overdue", overdue_tasks(store, *start)));
      QY_TRY(write_list("overdueDone", overdue_done_tasks(store, *start)));
    } else {
      w.key("overdue");
      w.raw("[]");
      w.key("overdueDone");
      w.raw("[]");
    }
    QY_TRY(write_list("tasks", day_tasks(store, date)));
    w.key("virtualRoutines");
    w.begin_array();
    for (const Routine& r : *routines) write_json(w, r);
    w.end_array();
    w.end_object();
    return out;
  });
}

nlohmann::json day_to_json(const Day& day) { return parse_json(answer_text(day)).value(); }

}  // namespace quillary
