#pragma once
// The small rules that every writing path of the core shares: who may make a change (actors and
// their kinds), how ids are made and what a client-supplied id must look like, the checks on
// titles, times of day, routine cadences and day masks, where a new task or routine goes in the
// order, the lookup of a live task, soft deletion with its change-log entry, appending to a day
// note, finding an assistant's earlier copy of a task, and telling a changed task from an
// unchanged one.
//
// Every check returns nothing (or its cleaned value) or exactly one CoreError naming the first
// problem it met; none of the checks writes anything.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include <nlohmann/json.hpp>

#include "quillary/error.hpp"
#include "quillary/records.hpp"
#include "quillary/store.hpp"

namespace quillary {

// ---- Actors -------------------------------------------------------------------------------------

// The three accepted forms of an actor: "user" (the desktop window), "system" (the program itself)
// and "agent:" followed by a client name that is not blank.
inline constexpr std::string_view ACTOR_USER = "user";
inline constexpr std::string_view ACTOR_SYSTEM = "system";
inline constexpr std::string_view AGENT_PREFIX = "agent:";

// The three kinds of actor; each kind has its own redo stack.
inline constexpr std::string_view ACTOR_KIND_USER = "user";
inline constexpr std::string_view ACTOR_KIND_AGENT = "agent";
inline constexpr std::string_view ACTOR_KIND_SYSTEM = "system";

// Accepts exactly "user", exactly "system", or "agent:" followed by a name that holds at least one
// character other than Unicode white space. The actor is never trimmed or folded: callers store it
// as passed. Failure: `invalid_actor` "unknown actor {quoted actor}".
Result<void> check_actor(std::string_view actor);

// "agent" for any actor beginning with "agent:", "system" for exactly "system", "user" for anything
// else. Does not check the actor.
std::string_view actor_kind_of(std::string_view actor);

// True when the actor begins with "agent:".
bool is_agent_actor(std::string_view actor);

// ---- Identifiers --------------------------------------------------------------------------------

// The 64 characters of generated ids, by index 0..63.
inline constexpr std::string_view ID_ALPHABET =
    "_-0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr std::size_t ID_LENGTH = 12;

// A fresh 12-character id for a task, a routine or a batch: 12 bytes from the operating system's
// entropy source, each byte's low six bits indexing ID_ALPHABET, so every character is uniform and
// independent. Cannot fail: an interrupted read is retried, and when the entropy source refuses to
// deliver, the process is aborted rather than handing out a guessable (possibly repeated) id.
std::string new_id();

// An id supplied by a client for a new task or routine: 6 to 32 bytes, each an ASCII letter, an
// ASCII digit, "-" or "_". Failure: `invalid_id` "ids must match [A-Za-z0-9_-]{6,32}: {quoted id}".
Result<void> check_client_id(std::string_view id);

// ---- Titles, times, cadences, masks -------------------------------------------------------------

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

// The four repeat rules of a routine.
inline constexpr std::string_view CADENCE_DAILY = "daily";
inline constexpr std::string_view CADENCE_WEEKDAY = "weekday";
inline constexpr std::string_view CADENCE_WEEKLY = "weekly";
inline constexpr std::string_view CADENCE_MONTHLY = "monthly";

// Exactly "daily", "weekday", "weekly" or "monthly" (case counts, nothing trimmed). Failure:
// `invalid_cadence` "unknown cadence {quoted}".
Result<void> check_cadence(std::string_view cadence);

// The weekday mask must be 0..127 ("weekdayMask must be 0..=127"), then the month-day mask
// 0..2^31-1 ("monthdayMask must be 0..=2^31-1"); negative values fail. Code `invalid_cadence`.
// The masks are not tied to the cadence.
Result<void> check_masks(int64_t weekday_mask, int64_t monthday_mask);

// ---- Note text ----------------------------------------------------------------------------------

// Appends text to a day note: when the existing text is empty or only white space, the result is
// the addition alone; otherwise the existing text without its trailing white space, two line feeds,
// then the addition (never trimmed).
std::string append_note_text(std::string_view existing, std::string_view addition);

// ---- Change-list entries ------------------------------------------------------------------------

// One change an operation made to one entity; apply_batch turns each into one row of `changes`.
struct ChangeRow {
  std::string entity;     // "task", "routine" or "note"
  std::string entity_id;  // the task or routine id, or the note's date
  std::optional<nlohmann::json> before;  // snapshot before (task_to_json, ...); none = did not exist
  std::optional<nlohmann::json> after;   // snapshot after; none = no longer exists
};

// ---- Rules that read the store (inside the caller's transaction) ------------------------------

// "SELECT COALESCE(MAX(sort_order), 0) + 1 FROM tasks": after every task, soft-deleted ones and
// every date included; 1 for an empty table.
Result<int64_t> next_task_sort_order(Store& store);
// The same over the routines.
Result<int64_t> next_routine_sort_order(Store& store);

// The task with this id, unless it is missing or soft-deleted: `not_found` "task {quoted id} not
// found" for both. Database failures are passed on.
Result<Task> load_live_task(Store& store, std::string_view id);

// Soft-deletes a live task: a copy with deletedAt and updatedAt set to `now` and updatedBy to the
// actor (nothing else changes) is written with update_task, then one entry (before, after) is
// appended to `changes`. When the write fails nothing is appended.
Result<void> soft_delete_task(Store& store, std::string_view now, std::string_view actor,
                              const Task& task, std::vector<ChangeRow>& changes);

// The id of a live task added by any assistant with this reference, or none.
Result<std::optional<std::string>> find_agent_task(Store& store, std::string_view source_ref);

// True when the two tasks agree in every field except updatedAt and updatedBy.
bool task_unchanged(const Task& stored, const Task& edited);

}  // namespace quillary
