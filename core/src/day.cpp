#include "quillary/day.hpp"

#include <utility>

#include "quillary/dates.hpp"
#include "quillary/json.hpp"
#include "quillary/task_lists.hpp"
#include "actors.hpp"
#include "ids.hpp"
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

Result<int> materialize_routines(Store& store, std::string_view today, std::string_view now) {
  return with_write_tx(store, [&]() -> Result<int> {
    auto today_date = parse_date(today);
    if (!today_date) return fail(today_date.error());
    auto routines = query_routines(store);
    if (!routines) return fail(routines.error());
    int created = 0;
    // Each instance sorts after every task that exists when it is made: the largest sort order
    // is read once and counted on from there.
    std::optional<int64_t> next_sort_order;
    for (const Routine& r : *routines) {
      if (!routine_matches(r, *today_date)) continue;
      auto exists = instance_exists(store, r.id, today);
      if (!exists) return fail(exists.error());
      if (*exists) continue;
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

Result<Day> load_day(Store& store, std::string_view date) {
  auto parsed = parse_date(date);
  if (!parsed) return fail(parsed.error());

  // One clock reading decides both whether the date is today and the stamps of new instances.
  const ClockReading clock = store.read_clock();
  Day day;
  day.date = std::string(date);
  day.is_today = date == clock.today;

  if (day.is_today) {
    if (auto made = materialize_routines(store, clock.today, clock.now); !made) return fail(made.error());
  }

  // Everything below reads, from one state of the file.
  return with_read_tx(store, [&]() -> Result<Day> {
    if (date > std::string_view(clock.today)) {
      auto routines = query_routines(store);
      if (!routines) return fail(routines.error());
      for (Routine& r : *routines) {
        if (routine_matches(r, *parsed)) day.virtual_routines.push_back(std::move(r));
      }
    }

    const std::string date_text(date);
    auto tasks = select_tasks_where(store, DAY_TASKS_CLAUSE, {date_text});
    if (!tasks) return fail(tasks.error());
    day.tasks = std::move(*tasks);

    if (day.is_today) {
      auto overdue = query_tasks(store, tasks_filter::Overdue{}, clock.today);
      if (!overdue) return fail(overdue.error());
      day.overdue = std::move(*overdue);
      auto overdue_done = select_tasks_where(store, OVERDUE_DONE_CLAUSE, {clock.today});
      if (!overdue_done) return fail(overdue_done.error());
      day.overdue_done = std::move(*overdue_done);
    }

    auto note = load_note(store, date);
    if (!note) return fail(note.error());
    day.note = *note ? std::move(**note) : empty_note(date);
    return std::move(day);
  });
}

nlohmann::json day_to_json(const Day& day) { return parse_json(answer_text(day)).value(); }

}  // namespace quillary
