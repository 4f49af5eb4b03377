#pragma once
// The method dispatcher: the one entry through which the desktop program's data commands reach
// the core. A method name and one JSON value of arguments go in; the method's result comes back
// as a JSON value whose objects list their members in ascending byte order, or as a CoreError.
//
//   auto r = dispatch(store, "dayGet", {{"date", "2026-03-10"}});
//   auto r = dispatch(store, "apply", {{"ops", ops}, {"label", "Added 1 task"}});
//   auto r = dispatch(store, "undo", nullptr);          // no arguments: pass null
//   if (!r) reply_error(core_error_to_json(r.error()));
//
// Methods (names exact, case-sensitive): dayGet, daysSummary, tasksList, routinesList, search,
// activityList, settingsGet, settingsSet, dataVersion, noteSave, apply, undo, redo, backupNow,
// exportJson, exportMarkdown, appInfo.
//
// Arguments are read strictly before anything touches the database: a member the method does not
// define, a value of the wrong type or a missing required member is `invalid_args` with the
// record reader's message ("missing field `date`", "unknown field `day`, expected `date`", ...);
// a name that is not a method is `unknown_method` "unknown method {quoted name}". Null arguments
// read as an empty object; `actor` defaults to "user" for apply, noteSave, undo and redo. Every
// failure of the called operation comes back unchanged.
//
// One call uses the store for its whole length; the caller keeps other threads off the store.
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "quillary/error.hpp"
#include "quillary/store.hpp"

namespace quillary {

Result<nlohmann::json> dispatch(Store& store, std::string_view method, nlohmann::json params);

// The same call with its result as compact JSON text: byte for byte dump_json of the value
// `dispatch` returns, written without building that value. The form to hand to a program that
// sends the result on as text (the desktop program's bridge does).
Result<std::string> dispatch_text(Store& store, std::string_view method, nlohmann::json params);

// The seventeen method names.
std::span<const std::string_view> dispatch_methods();

}  // namespace quillary
