#pragma once
// The checks on the titles and the times of day of tasks and routines.
//
// Every check returns nothing (or its cleaned value) or exactly one CoreError naming the first
// problem it met; none of the checks writes anything.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "quillary/error.hpp"

namespace quillary {

// ---- Titles and times -------------------------------------------------------------

inline constexpr std::size_t TITLE_MAX_CHARS = 500;

// Trims Unicode white space at both ends and returns the trimmed title, which is what callers store.
// Failures (`invalid_title`): "title is blank" when nothing is left; "title is longer than 500
// characters" when more than 500 code points remain.
Result<std::string> check_title(std::string_view title);

// True for exactly five bytes "HH:MM" with hour 00..23 and minute 00..59.
bool is_valid_time(std::string_view time);

// Checks a start and an end time of day (`invalid_time`), in this order: the form of the start
// ("not an HH:MM time: {quoted}"), the form of the end, then "end time without a start time", then
// "end time must be after start time" (an end equal to the start fails). Neither given passes; a
// start without an end passes.
Result<void> check_times(const std::optional<std::string>& start, const std::optional<std::string>& end);

}  // namespace quillary
