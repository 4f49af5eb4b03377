#pragma once
// The summary of a range of days: open and done tasks and whether a note has text, per day. It
// only reads and opens no transaction; its two statements run one after the other.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "quillary/error.hpp"
#include "quillary/store.hpp"

namespace quillary {

// ---- Days summary ------------------------------------------------------------------------------
struct DaySummary {
  std::string date;    // "YYYY-MM-DD"
  int64_t open = 0;    // live "todo" tasks of the day (every source)
  int64_t done = 0;    // live "done" tasks of the day
  bool has_note = false;  // a stored note whose text is not blank (Unicode white space)

  friend bool operator==(const DaySummary&, const DaySummary&) = default;
};

// One entry per day from `from` to `to` (both validated with parse_date, `from` first) that has a
// live task or a non-blank note, in date order. Days with neither are left out.
Result<std::vector<DaySummary>> summarize_days(Store& store, std::string_view from, std::string_view to);
// The last step of `summarize_days`: the entries in map order, keeping those with a task or a note.
std::vector<DaySummary> collect_day_summaries(const std::map<std::string, DaySummary>& days);

}  // namespace quillary
