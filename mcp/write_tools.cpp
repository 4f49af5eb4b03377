// The six writing tools. Each builds all of its operations (the core's typed `Op`s) before it
// applies them as one batch under the connection's actor, so a fault that the tool layer finds in
// any item refuses the whole call and writes nothing.
#include <array>
#include <set>

#include "convert.hpp"
#include "quillary/day.hpp"
#include "quillary/ops.hpp"
#include "quillary/records.hpp"
#include "quillary/store.hpp"
#include "quillary/text.hpp"
#include "tools.hpp"

namespace qmcp {

namespace {

// The allowed argument names of each tool. Each list goes to check_allowed_args through Names, and
// a failed check ends the call before any other argument is read.
constexpr std::array<std::string_view, 2> kAddTasksArgs{"tasks", "label"};
constexpr std::array<std::string_view, 2> kUpdateTasksArgs{"updates", "label"};
constexpr std::array<std::string_view, 2> kDeleteTasksArgs{"ids", "label"};
constexpr std::array<std::string_view, 5> kWriteNoteArgs{"date", "markdown", "mode",
                                                         "expected_rev", "label"};
constexpr std::array<std::string_view, 9> kSaveRoutineArgs{
    "id", "title", "cadence", "weekdays", "month_days", "start_time", "end_time", "note", "label"};
constexpr std::array<std::string_view, 2> kDeleteRoutineArgs{"id", "label"};
// These two lists are checked inside each element of `tasks` or `updates`, not against the call's
// own arguments.
constexpr std::array<std::string_view, 6> kTaskItemArgs{"title",    "date", "start_time",
                                                        "end_time", "note", "source_ref"};
constexpr std::array<std::string_view, 7> kUpdateItemArgs{"id",       "title", "date", "start_time",
                                                          "end_time", "done",  "note"};

// Given to arg_not_null only for `note`, while `title` gets an empty suffix. Its wording tells the
// caller that a note is cleared with an empty string.
constexpr std::string_view kNoteSuffix = "; use \"\" to clear the note";

// Borrows the caller's string without copying it, so the view is valid only while `label` lives.
// Every caller here passes an optional that outlives its apply_batch call.
std::optional<std::string_view> label_view(const std::optional<std::string>& label) {
  if (!label) return std::nullopt;
  return std::string_view(*label);
}

// The element `list[i]` as a scope, or the "must be an object" failure.
ArgResult<ArgScope> element_scope(std::string_view list, std::size_t i, const json& element) {
  // The label is used twice: in the error text and, with a dot added, as the prefix that the scope
  // gives to the element's own argument names.
  std::string label = ArgScope::element_label(list, i);
  if (!element.is_object())
    return invalid_args("`" + label + "` must be an object, got " + std::string(type_word(element)));
  return ArgScope{label + ".", &element};
}

// An argument's name and the member of the core record it fills.
template <class Record, class Member>
using FieldMap = std::span<const std::pair<std::string_view, Member Record::*>>;

// Copies each string argument that is given into its member of `out`.
template <class Record>
ArgResult<void> copy_texts(const ArgScope& s, FieldMap<Record, std::optional<std::string>> fields,
                           Record& out) {
  // Stops at the first argument that fails, and members copied before it stay set in `out`.
  // Callers then drop the whole item. An argument that is absent leaves its member untouched.
  for (auto [arg, member] : fields) {
    auto v = arg_opt_str(s, arg);
    if (!v) return std::unexpected(v.error());
    if (*v) out.*member = std::move(**v);
  }
  return {};
}

// Sets each argument that is given as a string, or clears it when given as null, in its member
// of the patch `out`.
template <class Record>
ArgResult<void> copy_clearable(const ArgScope& s,
                               FieldMap<Record, quillary::Patch<std::string>> fields, Record& out) {
  // A present argument without text is an explicit null and becomes clear(). An absent one leaves
  // the member at its default patch, so that field is not changed.
  for (auto [arg, member] : fields) {
    auto v = arg_str_or_null(s, arg);
    if (!v) return std::unexpected(v.error());
    if (v->present)
      out.*member = v->text ? quillary::Patch<std::string>::set(std::move(*v->text))
                            : quillary::Patch<std::string>::clear();
  }
  return {};
}

// Builds one task add from `tasks[i]`. The element must be an object using only kTaskItemArgs and
// must have a title; the optional texts are copied as given, and no date or time format is checked
// here.
ArgResult<quillary::Op> add_item_op(std::size_t i, const json& element) {
  auto scope = element_scope("tasks", i, element);
  if (!scope) return std::unexpected(scope.error());
  const ArgScope& s = *scope;
  if (auto ok = check_allowed_args(s, Names(kTaskItemArgs)); !ok) return std::unexpected(ok.error());
  auto title = arg_required_str(s, "title");
  if (!title) return std::unexpected(title.error());
  using quillary::NewTask;
  NewTask task;
  task.title = std::move(*title);
  // The argument "date" fills scheduled_date; every other name matches its member.
  static constexpr std::pair<std::string_view, std::optional<std::string> NewTask::*> kFields[] = {
      {"date", &NewTask::scheduled_date},
      {"start_time", &NewTask::start_time},
      {"end_time", &NewTask::end_time},
      {"note", &NewTask::note},
      {"source_ref", &NewTask::source_ref}};
  if (auto ok = copy_texts<NewTask>(s, kFields, task); !ok) return std::unexpected(ok.error());
  return quillary::TaskAdd{std::move(task)};
}

// Builds one task update from `updates[i]`. An id is required, and at least one field must change.
ArgResult<quillary::Op> update_item_op(std::size_t i, const json& element) {
  auto scope = element_scope("updates", i, element);
  if (!scope) return std::unexpected(scope.error());
  const ArgScope& s = *scope;
  if (auto ok = check_allowed_args(s, Names(kUpdateItemArgs)); !ok)
    return std::unexpected(ok.error());
  auto id = arg_required_str(s, "id");
  if (!id) return std::unexpected(id.error());
  using quillary::TaskPatch;
  using TextPatch = quillary::Patch<std::string>;
  TaskPatch patch;
  // A title can be set but is never cleared: only a present text becomes a set patch.
  auto title = arg_not_null(s, "title", "");
  if (!title) return std::unexpected(title.error());
  if (*title) patch.title = TextPatch::set(std::move(**title));
  static constexpr std::pair<std::string_view, TextPatch TaskPatch::*> kClearable[] = {
      {"date", &TaskPatch::scheduled_date},
      {"start_time", &TaskPatch::start_time},
      {"end_time", &TaskPatch::end_time}};
  if (auto ok = copy_clearable<TaskPatch>(s, kClearable, patch); !ok)
    return std::unexpected(ok.error());
  auto done = arg_done(s);
  if (!done) return std::unexpected(done.error());
  if (*done) patch.status = TextPatch::set(**done ? "done" : "todo");
  auto note = arg_not_null(s, "note", kNoteSuffix);
  if (!note) return std::unexpected(note.error());
  if (*note) patch.note = TextPatch::set(std::move(**note));
  // Comparing with a default patch catches an element that gives only its id. For example,
  // {"id":"t1"} is refused with its index, and item_batch then stops before anything is applied.
  if (patch == TaskPatch{})
    return invalid_args("`updates[" + std::to_string(i) +
                        "]` changes nothing: give at least one of title, date, start_time, "
                        "end_time, done, note");
  return quillary::TaskUpdate{std::move(*id), std::move(patch)};
}

// TRY_CORE turns a failure of the core into the tool's answer. A successful batch is rendered by
// batch_result.
ToolOutcome apply_task_batch(quillary::Store& store, const std::string& actor,
                             const std::vector<quillary::Op>& ops,
                             const std::optional<std::string>& label) {
  TRY_CORE(result, quillary::apply_batch(store, ops, actor, label_view(label)));
  return batch_result(*result);
}

// A call that lists its items in `list` (besides `label`): one operation per item, built by
// item_op, applied as one batch.
ToolOutcome item_batch(quillary::Store& store, const std::string& actor, const ArgScope& args,
                       Names allowed_args, std::string_view list,
                       ArgResult<quillary::Op> (*item_op)(std::size_t, const json&)) {
  // The order of steps is: allowed names, then label, then the list, then each item. A failure at
  // any step returns before apply_batch is reached.
  TRY_ARG(allowed, check_allowed_args(args, allowed_args));
  TRY_ARG(label, arg_opt_str(args, "label"));
  TRY_ARG(items, arg_items(args, list));
  std::vector<quillary::Op> ops;
  ops.reserve(items->size());
  for (std::size_t i = 0; i < items->size(); ++i) {
    TRY_ARG(op, item_op(i, (*items)[i]));
    ops.push_back(std::move(*op));
  }
  return apply_task_batch(store, actor, ops, *label);
}

// The single operation of a one-operation batch: ok, error and batch id as the answers show them.
struct SingleOp {
  // `ok` stays false when the batch reports no results. `changed` becomes true only when the batch
  // returned an id.
  bool ok = false;
  std::optional<quillary::CoreError> error;
  std::optional<std::string> id;
  json batch_id = nullptr;
  bool changed = false;
};

// Reads only the first result, so this fits batches of exactly one operation, as its callers
// build.
SingleOp single_op(const quillary::ApplyResult& r) {
  SingleOp s;
  if (!r.results.empty()) {
    const auto& first = r.results.front();
    s.ok = first.ok;
    s.error = first.error;
    s.id = first.id;
  }
  // A batch id is taken as the sign that something was written. Without one, `batch_id` stays JSON
  // null.
  if (r.batch_id) {
    s.batch_id = *r.batch_id;
    s.changed = true;
  }
  return s;
}

}  // namespace

ToolOutcome add_tasks(quillary::Store& store, const std::string& actor, const ArgScope& args, int) {
  return item_batch(store, actor, args, Names(kAddTasksArgs), "tasks", add_item_op);
}

ToolOutcome update_tasks(quillary::Store& store, const std::string& actor, const ArgScope& args, int) {
  return item_batch(store, actor, args, Names(kUpdateTasksArgs), "updates", update_item_op);
}

ToolOutcome delete_tasks(quillary::Store& store, const std::string& actor, const ArgScope& args, int) {
  // delete_tasks does not use item_batch, because its elements are bare strings and repeated ids
  // must be caught.
  TRY_ARG(allowed, check_allowed_args(args, Names(kDeleteTasksArgs)));
  TRY_ARG(label, arg_opt_str(args, "label"));
  TRY_ARG(items, arg_items(args, "ids"));
  std::vector<quillary::Op> ops;
  ops.reserve(items->size());
  // Holds copies of the ids seen so far. For ["t1","t1"], the second element is refused and names
  // "t1", so no delete is applied.
  std::set<std::string> seen;
  for (std::size_t i = 0; i < items->size(); ++i) {
    const json& element = (*items)[i];
    if (!element.is_string())
      return invalid_args("`ids[" + std::to_string(i) + "]` must be a string task id, got " +
                          dump_json(element))
          .error();
    // This is a reference into the JSON element. TaskDelete is built from it for each op.
    const std::string& id = element.get_ref<const std::string&>();
    if (!seen.insert(id).second)
      return invalid_args("`ids` lists " + quillary::quote_text(id) + " twice").error();
    ops.push_back(quillary::TaskDelete{id});
  }
  return apply_task_batch(store, actor, ops, *label);
}

ToolOutcome write_note(quillary::Store& store, const std::string& actor, const ArgScope& args, int) {
  TRY_ARG(allowed, check_allowed_args(args, Names(kWriteNoteArgs)));
  // A missing date falls back to store.today(), and a missing mode falls back to "append".
  TRY_ARG(date_arg, arg_date(args, "date"));
  const std::string date = date_arg->value_or(store.today());
  TRY_ARG(markdown, arg_required_str(args, "markdown"));
  TRY_ARG(mode_arg, arg_opt_str(args, "mode"));
  const std::string mode = mode_arg->value_or("append");
  if (mode != "append" && mode != "replace")
    return invalid_args("`mode` must be \"append\" or \"replace\", got " + quillary::quote_text(mode))
        .error();
  TRY_ARG(expected_rev, arg_opt_int(args, "expected_rev"));
  // Only "replace" requires `expected_rev`. With "append" it is optional and is passed on when
  // given.
  if (mode == "replace" && !*expected_rev)
    return invalid_args("mode \"replace\" needs `expected_rev`: call get_day for " + date +
                        " and pass its note.rev")
        .error();
  // Only an append with blank text is refused. A replace with blank markdown is accepted, so it
  // can empty the note.
  if (mode == "append" && quillary::is_blank(*markdown))
    return invalid_args("`markdown` is empty; there is nothing to append").error();
  quillary::NoteWrite op{date, mode, std::move(*markdown), *expected_rev};
  TRY_ARG(label, arg_opt_str(args, "label"));

  std::vector<quillary::Op> ops{std::move(op)};
  TRY_CORE(result, quillary::apply_batch(store, ops, actor, label_view(*label)));
  SingleOp s = single_op(*result);

  // The note as it is now, also after a refused write, so that a conflict shows the current rev.
  json note;
  // The day is read back after the batch, whether the write succeeded or not.
  auto day = quillary::load_day(store, date);
  if (day) {
    note = json{{"date", date}, {"rev", day->note.rev}, {"markdown", day->note.content_md}};
  } else {
    // A write that was committed is never reported as failed because the read-back was refused
    // (a retried append would add the text twice): read the bare note instead.
    auto stored = s.changed ? quillary::load_note(store, date)
                            : quillary::Result<std::optional<quillary::Note>>(
                                  std::unexpect, day.error());
    if (!stored) return tool_error_from_core(day.error());
    note = json{{"date", date},
                {"rev", *stored ? (*stored)->rev : 0},
                {"markdown", *stored ? (*stored)->content_md : std::string()}};
  }

  json answer{{"batch_id", s.batch_id},
              {"ok", s.ok},
              {"changed", s.changed},
              {"mode", mode},
              {"note", std::move(note)}};
  // `error` is added only for a failed op that carries one. The extra `hint` is added only for a
  // rev conflict.
  if (!s.ok && s.error) {
    answer["error"] = quillary::core_error_to_json(*s.error);
    if (s.error->code == quillary::ErrorCode::rev_conflict)
      answer["hint"] =
          "The note changed since you read it. Read it again with get_day, then retry with the "
          "new rev.";
  }
  // The answer object is returned on both success and failure. The second member is true when the
  // operation failed.
  return ToolValue{std::move(answer), !s.ok};
}

namespace {

// Bit 0 is Monday and bit 6 is Sunday. For example, ["Mon", " thursday "] is trimmed and
// lowercased, then sets bits 0 and 3, giving mask 9. A repeated day just sets its bit again. The
// error texts start mid-sentence because the caller prefixes "`weekdays` ".
ArgResult<int64_t> weekdays_mask(const std::vector<json>& list) {
  if (list.empty())
    return std::unexpected(ToolError{"", "is empty: give at least one day, e.g. [\"mon\"]"});
  static constexpr std::string_view kShort[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
  static constexpr std::string_view kLong[] = {"monday", "tuesday",  "wednesday", "thursday",
                                               "friday", "saturday", "sunday"};
  int64_t mask = 0;
  for (const json& e : list) {
    if (!e.is_string())
      return std::unexpected(
          ToolError{"", "must contain strings like \"mon\", got " + dump_json(e)});
    const std::string& sent = e.get_ref<const std::string&>();
    std::string day = quillary::ascii_lower(quillary::trim(sent));
    int found = -1;
    for (int i = 0; i < 7; ++i) {
      // Checking the length keeps the two forms apart: a three-letter entry must match the short
      // form, and a longer one must match the full name. "thurs" matches neither and is refused.
      if ((day.size() == 3 && day == kShort[i]) || (day.size() > 3 && day == kLong[i])) found = i;
    }
    if (found < 0)
      return std::unexpected(ToolError{
          "", "has " + quillary::quote_text(sent) + "; use mon, tue, wed, thu, fri, sat or sun"});
    mask |= int64_t{1} << found;
  }
  return mask;
}

// Day n sets bit n-1. For example, [1, 15] gives 1 + 16384 = 16385. A string, or a number that
// json_to_int does not turn into a value from 1 to 31, is refused.
ArgResult<int64_t> month_days_mask(const std::vector<json>& list) {
  if (list.empty())
    return std::unexpected(
        ToolError{"", "is empty: give at least one day of the month, e.g. [1]"});
  int64_t mask = 0;
  for (const json& e : list) {
    std::optional<int64_t> n;
    if (e.is_number()) n = json_to_int(e);
    if (!n || *n < 1 || *n > 31)
      return std::unexpected(
          ToolError{"", "has " + dump_json(e) + "; days of the month are integers 1\u201331"});
    mask |= int64_t{1} << (*n - 1);
  }
  return mask;
}

// The routine.add or routine.update operation of a save_routine call.
ArgResult<quillary::Op> routine_op_from_args(const ArgScope& s, const quillary::Routine* stored) {
  // The cadence text must match exactly; it is neither trimmed nor lowercased.
  auto cadence = arg_opt_str(s, "cadence");
  if (!cadence) return std::unexpected(cadence.error());
  if (*cadence && **cadence != "daily" && **cadence != "weekday" && **cadence != "weekly" &&
      **cadence != "monthly")
    return invalid_args("`cadence` must be one of daily, weekday, weekly, monthly, got " +
                        quillary::quote_text(**cadence));

  auto weekdays = arg_opt_array(s, "weekdays");
  if (!weekdays) return std::unexpected(weekdays.error());
  std::optional<int64_t> wmask;
  if (*weekdays) {
    auto m = weekdays_mask(**weekdays);
    if (!m) return invalid_args("`weekdays` " + m.error().message);
    wmask = *m;
  }
  auto month_days = arg_opt_array(s, "month_days");
  if (!month_days) return std::unexpected(month_days.error());
  std::optional<int64_t> mmask;
  if (*month_days) {
    auto m = month_days_mask(**month_days);
    if (!m) return invalid_args("`month_days` " + m.error().message);
    mmask = *m;
  }

  // The cadence the routine will have after the call: the given one, else the stored one, else
  // empty for a new routine. For example, sending only `weekdays` to a stored weekly routine
  // passes the check below.
  const std::string effective = cadence->has_value() ? **cadence
                                : stored              ? stored->cadence
                                                      : std::string();
  if (wmask && effective != "weekly")
    return invalid_args("`weekdays` only applies to weekly routines (cadence here is " +
                        quillary::quote_text(effective) + ")");
  if (mmask && effective != "monthly")
    return invalid_args("`month_days` only applies to monthly routines (cadence here is " +
                        quillary::quote_text(effective) + ")");
  // True only when the call sets cadence `c` and the routine does not already have it, either
  // because it is new or because its cadence differs. Switching daily to weekly without `weekdays`
  // is refused, but re-sending "weekly" to a weekly routine is not.
  auto becomes = [&](std::string_view c) {
    return cadence->has_value() && **cadence == c && (stored == nullptr || stored->cadence != c);
  };
  if (becomes("weekly") && !wmask)
    return invalid_args("a weekly routine needs `weekdays`, e.g. [\"mon\", \"thu\"]");
  if (becomes("monthly") && !mmask)
    return invalid_args("a monthly routine needs `month_days`, e.g. [1, 15]");

  // Creating a routine requires a title and a cadence. The title is checked first, so its error
  // comes first.
  if (stored == nullptr) {
    auto title = arg_required_str(s, "title");
    if (!title) return std::unexpected(title.error());
    if (!*cadence) return invalid_args("`cadence` is required to create a routine");
    using quillary::NewRoutine;
    NewRoutine routine;
    routine.title = std::move(*title);
    routine.cadence = **cadence;
    routine.weekday_mask = wmask;
    routine.monthday_mask = mmask;
    static constexpr std::pair<std::string_view, std::optional<std::string> NewRoutine::*>
        kFields[] = {{"start_time", &NewRoutine::start_time},
                     {"end_time", &NewRoutine::end_time},
                     {"note", &NewRoutine::note}};
    if (auto ok = copy_texts<NewRoutine>(s, kFields, routine); !ok)
      return std::unexpected(ok.error());
    return quillary::RoutineAdd{std::move(routine)};
  }

  using quillary::RoutinePatch;
  using TextPatch = quillary::Patch<std::string>;
  using MaskPatch = quillary::Patch<int64_t>;
  // Updating a routine: only the fields that are given go into the patch. Times can be cleared
  // with null; the title and note cannot.
  RoutinePatch patch;
  auto title = arg_not_null(s, "title", "");
  if (!title) return std::unexpected(title.error());
  if (*title) patch.title = TextPatch::set(std::move(**title));
  if (*cadence) patch.cadence = TextPatch::set(**cadence);
  if (wmask) patch.weekday_mask = MaskPatch::set(*wmask);
  if (mmask) patch.monthday_mask = MaskPatch::set(*mmask);
  static constexpr std::pair<std::string_view, TextPatch RoutinePatch::*> kTimes[] = {
      {"start_time", &RoutinePatch::start_time}, {"end_time", &RoutinePatch::end_time}};
  if (auto ok = copy_clearable<RoutinePatch>(s, kTimes, patch); !ok)
    return std::unexpected(ok.error());
  auto note = arg_not_null(s, "note", kNoteSuffix);
  if (!note) return std::unexpected(note.error());
  if (*note) patch.note = TextPatch::set(std::move(**note));
  // Refuses an update that gives only the id, so a call never reaches the core with an empty
  // patch.
  if (patch == RoutinePatch{})
    return invalid_args(
        "nothing to change: pass at least one of title, cadence, weekdays, month_days, "
        "start_time, end_time, note");
  // `stored` is not null here, because the null case returned above.
  return quillary::RoutineUpdate{stored->id, std::move(patch)};
}

}  // namespace

// With an `id`, the routine is loaded first, and an unknown id answers not_found before any op is
// built. Without one, the call creates a routine.
ToolOutcome save_routine(quillary::Store& store, const std::string& actor, const ArgScope& args, int) {
  TRY_ARG(allowed, check_allowed_args(args, Names(kSaveRoutineArgs)));
  TRY_ARG(label, arg_opt_str(args, "label"));
  TRY_ARG(id, arg_opt_str(args, "id"));
  std::optional<quillary::Routine> stored;
  if (*id) {
    TRY_CORE(found, quillary::load_routine(store, **id));
    if (!*found)
      return ToolError{"not_found", "routine " + quillary::quote_text(**id) +
                                        " not found; list_routines shows the ids"};
    stored = std::move(**found);
  }
  TRY_ARG(op, routine_op_from_args(args, stored ? &*stored : nullptr));

  std::vector<quillary::Op> ops{std::move(*op)};
  TRY_CORE(result, quillary::apply_batch(store, ops, actor, label_view(*label)));
  SingleOp s = single_op(*result);

  json routine = nullptr;
  if (s.ok) {
    // Uses the id the core reports, as on creation, or else the id that was given. If the reload
    // finds nothing, `routine` stays null.
    std::string routine_id = s.id ? *s.id : id->value_or("");
    TRY_CORE(after, quillary::load_routine(store, routine_id));
    if (*after) routine = routine_view(**after);
  }
  // `created` is true only for a successful call made without an id.
  json answer{{"batch_id", s.batch_id},
              {"ok", s.ok},
              {"created", !id->has_value() && s.ok},
              {"changed", s.changed},
              {"routine", std::move(routine)}};
  if (!s.ok && s.error) answer["error"] = quillary::core_error_to_json(*s.error);
  return ToolValue{std::move(answer), !s.ok};
}

// Nothing is loaded first: whether the id exists is left to the core, and its first result decides
// `ok` and `error`.
ToolOutcome delete_routine(quillary::Store& store, const std::string& actor, const ArgScope& args, int) {
  TRY_ARG(allowed, check_allowed_args(args, Names(kDeleteRoutineArgs)));
  TRY_ARG(id, arg_required_str(args, "id"));
  TRY_ARG(label, arg_opt_str(args, "label"));
  std::vector<quillary::Op> ops{quillary::RoutineDelete{*id}};
  TRY_CORE(result, quillary::apply_batch(store, ops, actor, label_view(*label)));
  SingleOp s = single_op(*result);
  json answer{{"batch_id", s.batch_id}, {"ok", s.ok}, {"id", *id}};
  if (!s.ok && s.error) answer["error"] = quillary::core_error_to_json(*s.error);
  return ToolValue{std::move(answer), !s.ok};
}

}  // namespace qmcp
