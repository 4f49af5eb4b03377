#pragma once
// The page of one calendar date. Loading the current date first turns every routine due today
// that has no task for today yet into a real task (a routine instance, actor "system", no change
// rows), all in one transaction.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "quillary/error.hpp"
#include "quillary/records.hpp"
#include "quillary/store.hpp"

namespace quillary {

struct Day {
  std::string date;                      // as requested
  bool is_today = false;
  std::vector<Task> tasks;               // live tasks of the date, done ones and instances included
  std::vector<Task> overdue;             // today only: open earlier tasks, routine instances excluded
  std::vector<Task> overdue_done;         // today only: earlier tasks completed today, instances excluded
  std::vector<Routine> virtual_routines;  // later dates only: the routines falling on the date
  Note note;                             // the stored note, or the empty note of the date
};

// The note of a date that has none stored: empty text, revision 0, no time stamp or actor.
Note empty_note(std::string_view date);

// Reads the page of `date` ("YYYY-MM-DD", else `invalid_date`). For the current date the due
// routines are instantiated first; a routine that already has a task made for today (even a
// deleted one, or one moved to another day) is not instantiated again.
Result<Day> load_day(Store& store, std::string_view date);

// The lists of a day's page.
enum class DayList { tasks, overdue, overdue_done };

// A day's page without its task lists.
struct DayPageHead {
  std::string date;
  bool is_today = false;
  std::vector<Routine> virtual_routines;
  Note note;
};

// load_day for a reader that writes the page in a form of its own: the same reads from the same
// state of the file, with each task of the lists handed to `each_task` as the cells of its row
// while the row is read, instead of being made into a Task (the lists in the order tasks,
// overdue, overdue_done, each in its order; the cells are valid only during the call). Fails as
// load_day fails; the rows handed over before a failure then belong to no page.
Result<DayPageHead> read_day_page(Store& store, std::string_view date,
                                  const std::function<void(DayList, const TaskRowView&)>& each_task);

// Creates today's routine instances (the first half of load_day for the current date); returns
// how many tasks were created. `now` is the time stamp "%Y-%m-%d %H:%M:%S" of the current moment.
Result<int> materialize_routines(Store& store, std::string_view today, std::string_view now);

// The method result: members date, isToday, note, overdue, overdueDone, tasks, virtualRoutines.
nlohmann::json day_to_json(const Day& day);

}  // namespace quillary
