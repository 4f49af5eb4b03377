// The five reading tools.
#include <array>

#include "convert.hpp"
#include "quillary/dates.hpp"
#include "quillary/day.hpp"
#include "quillary/overview.hpp"
#include "quillary/search.hpp"
#include "quillary/store.hpp"
#include "quillary/task_lists.hpp"
#include "quillary/text.hpp"
#include "tools.hpp"

namespace qmcp {

namespace {

// Each list names the only arguments a tool accepts, passed to check_allowed_args through Names;
// the empty list means the tool takes none.
constexpr std::array<std::string_view, 0> kNoArgs{};
constexpr std::array<std::string_view, 1> kGetDayArgs{"date"};
constexpr std::array<std::string_view, 5> kListTasksArgs{"from", "to", "done", "unscheduled",
                                                         "overdue"};
constexpr std::array<std::string_view, 2> kSearchArgs{"query", "limit"};

}  // namespace

// Builds the whole answer as one json value from a single load_overview. Only the first 20 overdue
// tasks are listed, while count still gives the full number. Access reports "read" at read level
// and "write" at any other level.
ToolOutcome get_overview(quillary::Store& store, const std::string&, const ArgScope& args, int level) {
  TRY_ARG(allowed, check_allowed_args(args, Names(kNoArgs)));
  TRY_CORE(overview, quillary::load_overview(store));
  const quillary::Day& day = overview->today;
  const std::string& today = day.date;

  json oldest = json::array();
  for (std::size_t i = 0; i < day.overdue.size() && i < 20; ++i)
    oldest.push_back(overdue_entry(day.overdue[i], today));

  json next = json::array();
  for (const quillary::DayAhead& d : overview->ahead) {
    next.push_back(json{{"date", d.date},
                        {"weekday", std::string(quillary::weekday_name(d.day))},
                        {"open", d.tasks.open},
                        {"done", d.tasks.done},
                        {"has_note", d.has_note},
                        {"routines_due", d.routines_due}});
  }

  json result{
      {"access", level == kLevelRead ? "read" : "write"},
      {"today",
       {{"date", today},
        {"open", overview->today_tasks.open},
        {"done", overview->today_tasks.done},
        {"has_note", overview->today_has_note}}},
      {"overdue", {{"count", day.overdue.size()}, {"oldest", std::move(oldest)}}},
      {"unscheduled", {{"open", overview->unscheduled.open}, {"done", overview->unscheduled.done}}},
      {"next_7_days", std::move(next)},
  };
  return ToolValue{std::move(result), false};
}

// date falls back to the store's today when absent, and the arguments are checked before the page
// is read, so a bad date reads nothing.
ToolOutcome get_day(quillary::Store& store, const std::string&, const ArgScope& args, int) {
  TRY_ARG(allowed, check_allowed_args(args, Names(kGetDayArgs)));
  const std::string today = store.today();
  TRY_ARG(date_arg, arg_date(args, "date"));
  const std::string date = date_arg->value_or(today);
  // The day's tasks are written as their rows are read: a page of hundreds of tasks is never
  // made into tasks first.
  const auto today_date = quillary::parse_date_opt(today);
  // One string and one writer per DayList, indexed by the enum's value, so the callback appends
  // each row to its own list's array. The arrays are opened before read_day_page and closed after
  // it, so each string is only whole JSON after end_array.
  std::string lists[3];  // by DayList
  quillary::JsonWriter writers[3] = {quillary::JsonWriter(lists[0]), quillary::JsonWriter(lists[1]),
                                     quillary::JsonWriter(lists[2])};
  for (auto& w : writers) w.begin_array();
  TRY_CORE(day, quillary::read_day_page(store, date, [&](quillary::DayList list, const quillary::TaskRowView& t) {
    quillary::JsonWriter& w = writers[static_cast<std::size_t>(list)];
    if (list == quillary::DayList::tasks) {
      write_task_view(w, t);
    } else {
      write_overdue_entry(w, t, today_date);
    }
  }));
  for (auto& w : writers) w.end_array();

  // The result is assembled from pieces that are already JSON text: set takes such text, which is
  // why is_today is the literal true or false and weekday goes through dump_json.
  WrittenObject result;
  result.write("date", [&](quillary::JsonWriter& w) { w.value(day->date); });
  result.set("weekday", dump_json(weekday_or_null(day->date)));
  result.set("is_today", day->is_today ? "true" : "false");
  result.set("tasks", std::move(lists[static_cast<std::size_t>(quillary::DayList::tasks)]));
  result.write("note", [&](quillary::JsonWriter& w) {
    w.begin_object();
    w.member("markdown", day->note.content_md);
    w.member("rev", day->note.rev);
    w.end_object();
  });
  // The overdue lists go into the answer only for today, although all three were filled. A later
  // date gets its upcoming routines instead, and an earlier one gets neither. `date > today`
  // compares strings, relying on both dates having the same fixed-width form.
  if (day->is_today) {
    result.set("overdue", std::move(lists[static_cast<std::size_t>(quillary::DayList::overdue)]));
    result.set("overdue_done", std::move(lists[static_cast<std::size_t>(quillary::DayList::overdue_done)]));
  } else if (date > today) {
    result.write("upcoming_routines", [&](quillary::JsonWriter& w) {
      w.begin_array();
      for (const auto& r : day->virtual_routines) write_upcoming_routine_entry(w, r);
      w.end_array();
    });
  }
  return ToolValue{json(), false, std::move(result)};
}

// A call picks one mode: unscheduled, overdue, or a date range from from/to. The checks before the
// query refuse mixed modes, so only one filter reaches query_tasks.
ToolOutcome list_tasks(quillary::Store& store, const std::string&, const ArgScope& args, int) {
  TRY_ARG(allowed, check_allowed_args(args, Names(kListTasksArgs)));
  const std::string today = store.today();
  TRY_ARG(from, arg_date(args, "from"));
  TRY_ARG(to, arg_date(args, "to"));
  TRY_ARG(done, arg_opt_bool(args, "done"));
  TRY_ARG(unscheduled_arg, arg_opt_bool(args, "unscheduled"));
  TRY_ARG(overdue_arg, arg_opt_bool(args, "overdue"));
  const bool unscheduled = unscheduled_arg->value_or(false);
  const bool overdue = overdue_arg->value_or(false);

  if (unscheduled && overdue)
    return invalid_args(
        "use either `unscheduled: true` or `overdue: true`, not both (overdue tasks always have a "
        "date)")
        .error();
  // from and to hold optionals inside argument results; one dereference yields the optional, so
  // this tests whether either was given.
  if ((unscheduled || overdue) && (*from || *to))
    return invalid_args(
               "`from`/`to` cannot be combined with `unscheduled` or `overdue`: unscheduled tasks "
               "have no date and overdue already means \"before today\"; make two calls instead")
        .error();
  // Comparing the optional<bool> with true holds only when done was given and is true; overdue
  // with done false is allowed.
  if (overdue && *done == true)
    return invalid_args(
               "overdue tasks are unfinished by definition; drop `done`, or use `from`/`to` with "
               "`done: true`")
        .error();

  json filter;
  quillary::Result<std::vector<quillary::Task>> tasks;
  if (unscheduled) {
    tasks = quillary::query_tasks(store, quillary::tasks_filter::Unscheduled{}, today);
    filter = json{{"unscheduled", true}};
  } else if (overdue) {
    tasks = quillary::query_tasks(store, quillary::tasks_filter::Overdue{}, today);
    filter = json{{"overdue", true}};
  } else {
    // With no mode and no from, the message depends on whether to was passed.
    if (!*from) {
      if (!*to)
        return invalid_args(
                   "say which tasks: pass `from` (and optionally `to`) for a date range, or "
                   "`unscheduled: true`, or `overdue: true`")
            .error();
      return invalid_args("`to` needs `from` (the first day of the range)").error();
    }
    const std::string range_from = **from;
    // to defaults to from, so passing only from lists that one day.
    const std::string range_to = to->value_or(range_from);
    auto a = quillary::parse_date_opt(range_from);
    auto b = quillary::parse_date_opt(range_to);
    // The span is checked only when both dates parse. Equal dates give a span of 0, one day, and
    // 365 is the largest allowed, 366 days; e.g. a span of 400 is refused as "401 days".
    if (a && b) {
      int64_t span = quillary::days_between(*a, *b);
      if (span < 0) return invalid_args("`to` is before `from`").error();
      if (span > 365)
        return invalid_args("the range spans " + std::to_string(span + 1) +
                            " days; at most 366 per call")
            .error();
    }
    std::optional<std::string> status;
    if (*done) status = **done ? "done" : "todo";
    tasks = quillary::query_tasks(store, quillary::tasks_filter::Range{range_from, range_to, status},
                                  today);
    filter = json{{"from", range_from}, {"to", range_to}};
  }
  if (!tasks) return tool_error_from_core(tasks.error());

  std::size_t count = 0;
  WrittenObject result;
  result.write("tasks", [&](quillary::JsonWriter& w) {
    w.begin_array();
    for (const auto& t : *tasks) {
      // done is applied again while writing, which is what filters the unscheduled and overdue
      // results, since those queries take no status; count is the number written, not the number
      // queried.
      if (*done && (t.status == "done") != **done) continue;
      write_task_view(w, t);
      ++count;
    }
    w.end_array();
  });
  // The filter echoes the chosen mode, plus done when it was given.
  if (*done) filter["done"] = **done;
  result.set("filter", dump_json(filter));
  result.set("count", std::to_string(count));
  return ToolValue{json(), false, std::move(result)};
}

// query is required and must not be blank; limit, when given, must be within 1-200, and when
// absent it is passed unset to run_search.
ToolOutcome search(quillary::Store& store, const std::string&, const ArgScope& args, int) {
  TRY_ARG(allowed, check_allowed_args(args, Names(kSearchArgs)));
  TRY_ARG(query, arg_required_str(args, "query"));
  if (quillary::is_blank(*query)) return invalid_args("`query` is blank").error();
  TRY_ARG(limit, arg_opt_int(args, "limit"));
  if (*limit && (**limit < 1 || **limit > 200))
    return invalid_args("`limit` must be 1-200, got " + std::to_string(**limit)).error();
  TRY_CORE(hits, quillary::run_search(store, *query, *limit));
  json list = json::array();
  for (const auto& h : *hits) list.push_back(search_hit_view(h));
  json result{{"query", *query}, {"count", list.size()}, {"hits", std::move(list)}};
  return ToolValue{std::move(result), false};
}

// Takes no arguments and returns every routine from query_routines together with their count.
ToolOutcome list_routines(quillary::Store& store, const std::string&, const ArgScope& args, int) {
  TRY_ARG(allowed, check_allowed_args(args, Names(kNoArgs)));
  TRY_CORE(routines, quillary::query_routines(store));
  json list = json::array();
  for (const auto& r : *routines) list.push_back(routine_view(r));
  json result{{"count", list.size()}, {"routines", std::move(list)}};
  return ToolValue{std::move(result), false};
}

}  // namespace qmcp
