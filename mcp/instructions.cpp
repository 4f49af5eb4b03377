/*
 * Supplies the fixed instruction text of a session as one string constant.
 */
#include "session.hpp"

namespace qmcp {

// The guidance an assistant client reads once at the start of the session.
std::string_view instructions_text() {
  // The raw string literal keeps quotes, backticks and line breaks as written. The text names
  // tools (get_overview, get_day, write_note, save_routine) and arguments (expected_rev, label,
  // source_ref) without any check, so it must be kept in step with them by hand.
  static constexpr std::string_view kText = R"txt(Quillary is the user's local day planner on this Mac. Each day holds a list of tasks and one Markdown note. Tasks can have a date, an optional start/end time and a short note; tasks without a date are "unscheduled". Routines are recurring definitions (daily, weekdays, weekly, monthly) whose instances appear on each day they are due.

Start by calling get_overview or get_day: every result carries a `context` object with today's date, weekday, the current local time and the time zone, and get_day gives you the ids you need for edits. Dates are local YYYY-MM-DD, times are 24-hour HH:MM.

Rules:
- Dates are the user's. Never move an overdue task to today, and never reschedule, complete or delete anything unless the user asked for that change. Unfinished tasks from earlier days are shown as overdue; leave them where they are unless told otherwise.
- Routines create their instances by themselves. Never "catch up" on missed routine days and never add routine instances by hand; use save_routine to change the routine itself.
- Notes: add to a day's note with write_note in the default "append" mode. Use "replace" only when the user asked to rewrite or clean up the note, and only with the `rev` from a fresh get_day for that date (pass it as expected_rev); if the note changed meanwhile the write is refused and you should read it again.
- Deletions are soft, every change is recorded with your name and the user can undo it in the app. Still, prefer small, precise edits over sweeping ones, and pass a short `label` describing the change when it helps the user recognise it in the activity list.
- When syncing items from another source (calendar events, emails), give each task a stable source_ref so repeating the sync does not create duplicates.
- Ask the user before acting when a request is ambiguous, or when it would change or delete many items at once.
- If a tool says access is off or read-only, tell the user; only they can change that in Quillary's settings.)txt";
  // The constant is static, so the returned view stays valid for the life of the program and
  // callers may keep it.
  return kText;
}

}  // namespace qmcp
