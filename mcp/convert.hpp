#pragma once
// How core records and results are shown to an assistant: snake_case keys, a task's state as a
// boolean `done`, dates and times as texts or null.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "args.hpp"
#include "jsonio.hpp"
#include "quillary/dates.hpp"
#include "quillary/error.hpp"
#include "quillary/json_text.hpp"
#include "quillary/ops.hpp"
#include "quillary/records.hpp"
#include "quillary/search.hpp"
#include "tools.hpp"

namespace qmcp {

// TaskView: id, title, done, date, start_time, end_time, note, kind, and source_ref for an
// assistant's task that has one. Written as text (the answers hold hundreds of them), from a task
// or straight from its row.
void write_task_view(quillary::JsonWriter& w, const quillary::Task& task);
void write_task_view(quillary::JsonWriter& w, const quillary::TaskRowView& task);
// A TaskView with `days_overdue`: days from the task's date to `today` (null when the task's date
// or today is not a valid date).
void write_overdue_entry(quillary::JsonWriter& w, const quillary::TaskRowView& task,
                         const std::optional<quillary::Date>& today);
json overdue_entry(const quillary::Task& task, std::string_view today);
// RoutineView: id, title, cadence, start_time, end_time, note, and weekdays (weekly) or
// month_days (monthly).
json routine_view(const quillary::Routine& routine);
// The weekdays ("mon".."sun") and the month days (1..31) a mask sets, read as the routine's days
// are (quillary::day_mask_in_effect).
json weekday_names(int64_t mask);
json month_day_numbers(int64_t mask);
// SearchHitView: kind, title, snippet, date, and id and done when the hit has them.
json search_hit_view(const quillary::SearchHit& hit);
// An upcoming routine entry of a future day.
void write_upcoming_routine_entry(quillary::JsonWriter& w, const quillary::Routine& routine);

// "Monday" .. "Sunday" of a date text, or null when it is not a valid date.
json weekday_or_null(std::string_view date);

ToolError tool_error_from_core(const quillary::CoreError& error);

// The answer of the task write tools: batch_id, ok_count, failed_count and one result per item;
// flagged when every item failed.
ToolValue batch_result(const quillary::ApplyResult& result);

}  // namespace qmcp
