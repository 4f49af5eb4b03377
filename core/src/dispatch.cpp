/*
 * Routes a method name and its JSON parameters to one entry of a fixed table of handlers and
 * returns the answer as text. Each handler reads its parameters into a small argument record
 * through read_args, whose shape failures become invalid_args, and calls one core operation. It
 * then writes the result either straight as text through answer_text or by building a JSON value
 * and dumping it. dispatch_text finds the entry, turns null parameters into an empty object, and
 * converts any exception into a db error after rolling back an open transaction. dispatch parses
 * that text back into a JSON value for callers that want one.
 */
#include "quillary/dispatch.hpp"

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quillary/data_version.hpp"
#include "quillary/day.hpp"
#include "quillary/export.hpp"
#include "quillary/housekeeping.hpp"
#include "quillary/json.hpp"
#include "quillary/ops.hpp"
#include "quillary/reader.hpp"
#include "quillary/search.hpp"
#include "quillary/settings.hpp"
#include "quillary/task_lists.hpp"
#include "quillary/text.hpp"
#include "quillary/version.hpp"
#include "activity.hpp"
#include "actors.hpp"
#include "day_text.hpp"
#include "days_summary.hpp"
#include "notes.hpp"
#include "results.hpp"
#include "undo.hpp"

namespace quillary {

namespace {

using nlohmann::json;

CoreError invalid_args(std::string message) { return CoreError(codes::invalid_args, std::move(message)); }

// Reads an argument record into `args`, whose members `fields` refer to, and returns it; a shape
// failure becomes `invalid_args` with the reader's message.
template <class T>
Result<T> read_args(const json& params, std::string_view record, T& args,
                    std::initializer_list<Field> fields) {
  // read_record writes through the member references in fields, so args must be the very object
  // those fields were built from; it is moved into the result only after a successful read, and a
  // failure carries the reader's message unchanged under invalid_args.
  auto r = read_record(params, RecordShape{record}, fields);
  if (!r) return fail(invalid_args(std::move(r.error())));
  return std::move(args);
}

// ---- Argument records ----------------------------------------------------------------------------

struct DateArgs {
  std::string date;
};
struct RangeArgs {
  std::string from;
  std::string to;
};
struct SearchArgs {
  std::string query;
  std::optional<int64_t> limit;
};
struct ActivityArgs {
  std::optional<int64_t> after_change_id;
  std::optional<int64_t> limit;
};
// The operations stay raw JSON values here; apply_batch reads each one.
struct ApplyArgs {
  std::vector<json> ops;
  std::optional<std::string> actor;
  std::optional<std::string> label;
};
struct NoteSaveArgs {
  std::string date;
  std::string content_md;
  int64_t expected_rev = 0;
  std::optional<std::string> actor;
};
struct UndoArgs {
  std::optional<std::string> batch_id;
  std::optional<std::string> actor_kind;
  std::optional<std::string> actor;
};
struct RedoArgs {
  std::optional<std::string> actor_kind;
  std::optional<std::string> actor;
};

Result<DateArgs> read_date_args(const json& p) {
  DateArgs a;
  // The quoted record name is passed to the reader as the expected shape, for its messages.
  return read_args(p, "struct DateArgs", a, {field("date", a.date)});
}
Result<RangeArgs> read_range_args(const json& p) {
  RangeArgs a;
  return read_args(p, "struct RangeArgs", a, {field("from", a.from), field("to", a.to)});
}
Result<SearchArgs> read_search_args(const json& p) {
  SearchArgs a;
  return read_args(p, "struct SearchArgs", a, {field("query", a.query), field("limit", a.limit)});
}
Result<ActivityArgs> read_activity_args(const json& p) {
  ActivityArgs a;
  // Parameter names are camelCase in the request and map onto the snake_case members here.
  return read_args(p, "struct ActivityArgs", a,
                   {field("afterChangeId", a.after_change_id), field("limit", a.limit)});
}
Result<ApplyArgs> read_apply_args(const json& p) {
  ApplyArgs a;
  return read_args(p, "struct ApplyArgs", a,
                   {field("ops", a.ops), field("actor", a.actor), field("label", a.label)});
}
Result<NoteSaveArgs> read_note_save_args(const json& p) {
  NoteSaveArgs a;
  return read_args(p, "struct NoteSaveArgs", a,
                   {field("date", a.date), field("contentMd", a.content_md),
                    field("expectedRev", a.expected_rev), field("actor", a.actor)});
}
Result<UndoArgs> read_undo_args(const json& p) {
  UndoArgs a;
  return read_args(p, "struct UndoArgs", a,
                   {field("batchId", a.batch_id), field("actorKind", a.actor_kind), field("actor", a.actor)});
}
Result<RedoArgs> read_redo_args(const json& p) {
  RedoArgs a;
  return read_args(p, "struct RedoArgs", a, {field("actorKind", a.actor_kind), field("actor", a.actor)});
}

// The `tasksList` filter: an object whose `kind` names the variant; only the members of that
// variant are allowed.
Result<TasksFilter> read_tasks_filter(const json& p) {
  if (!p.is_object()) return fail(invalid_args("filter must be an object"));
  auto kind_it = p.find("kind");
  // A missing or non-string kind and an unrecognised kind give different messages: None for the
  // first, Some with the quoted text for the second.
  if (kind_it == p.end() || !kind_it->is_string()) return fail(invalid_args("unknown filter kind None"));
  const std::string& kind = kind_it->get_ref<const std::string&>();
  const bool range = kind == "range";
  if (!range && kind != "unscheduled" && kind != "overdue") {
    return fail(invalid_args("unknown filter kind Some(" + quote_text(kind) + ")"));
  }
  // Every member is checked before anything is read, so an overdue filter that also carries "from"
  // fails with unknown field "from" rather than having it ignored.
  for (auto it = p.begin(); it != p.end(); ++it) {
    const std::string& name = it.key();
    const bool allowed = name == "kind" || (range && (name == "from" || name == "to" || name == "status"));
    if (!allowed) return fail(invalid_args("unknown field " + quote_text(name) + " in filter"));
  }
  if (kind == "unscheduled") return TasksFilter{tasks_filter::Unscheduled{}};
  if (kind == "overdue") return TasksFilter{tasks_filter::Overdue{}};
  tasks_filter::Range r;
  // Unknown members can be skipped here because the loop above has already allowed only kind,
  // from, to and status, and kind is not a Range member.
  auto read = read_record(p, RecordShape{.expected = "struct Range", .unknown = UnknownMembers::skip},
                          {field("from", r.from), field("to", r.to), field("status", r.status)});
  if (!read) return fail(invalid_args(std::move(read.error())));
  return TasksFilter{std::move(r)};
}

std::string actor_or_user(const std::optional<std::string>& actor) {
  // An absent actor is recorded as ACTOR_USER; given text is passed on unchanged.
  return actor ? *actor : std::string(ACTOR_USER);
}

// ---- Methods -------------------------------------------------------------------------------------

// An answer written straight as text, or (for the methods that are not on the window's working
// path) as the text of its value.
template <class T>
Result<std::string> text_of(Result<T> r) {
  // Both helpers pass a failure on unchanged; they differ only in how a success becomes text.
  if (!r) return fail(std::move(r.error()));
  return answer_text(*r);
}

template <class T, class F>
Result<std::string> dump_of(Result<T> r, F to_json) {
  if (!r) return fail(std::move(r.error()));
  return dump_json(to_json(*r));
}

Result<std::string> m_day_get(Store& s, const json& p) {
  auto a = read_date_args(p);
  if (!a) return fail(a.error());
  return load_day_text(s, a->date);
}

Result<std::string> m_days_summary(Store& s, const json& p) {
  auto a = read_range_args(p);
  if (!a) return fail(a.error());
  return text_of(summarize_days(s, a->from, a->to));
}

Result<std::string> m_tasks_list(Store& s, const json& p) {
  auto filter = read_tasks_filter(p);
  if (!filter) return fail(filter.error());
  // Today's date is taken from the store at call time and passed to query_tasks together with the
  // filter.
  const std::string today = s.today();
  return text_of(query_tasks(s, *filter, today));
}

Result<std::string> m_routines_list(Store& s, const json&) { return dump_of(query_routines(s), routines_to_json); }

Result<std::string> m_search(Store& s, const json& p) {
  auto a = read_search_args(p);
  if (!a) return fail(a.error());
  return text_of(run_search(s, a->query, a->limit));
}

Result<std::string> m_activity_list(Store& s, const json& p) {
  auto a = read_activity_args(p);
  if (!a) return fail(a.error());
  return text_of(read_activity(s, a->after_change_id, a->limit));
}

Result<std::string> m_settings_get(Store& s, const json&) { return dump_of(read_settings(s), settings_to_json); }

Result<std::string> m_settings_set(Store& s, const json& p) {
  // The whole parameter object goes to write_settings; no argument record is read here.
  return dump_of(write_settings(s, p), settings_to_json);
}

Result<std::string> m_data_version(Store& s, const json&) {
  // The version number is answered as a bare JSON number.
  return dump_of(query_data_version(s), [](int64_t v) { return json(v); });
}

Result<std::string> m_note_save(Store& s, const json& p) {
  auto a = read_note_save_args(p);
  if (!a) return fail(a.error());
  // expected_rev goes to save_note unchanged along with the date and text; an absent actor becomes
  // ACTOR_USER.
  return dump_of(save_note(s, a->date, a->content_md, a->expected_rev, actor_or_user(a->actor)),
                 note_save_result_to_json);
}

Result<std::string> m_apply(Store& s, const json& p) {
  auto a = read_apply_args(p);
  if (!a) return fail(a.error());
  // The view points into a->label, which outlives the apply_batch call below.
  std::optional<std::string_view> label;
  if (a->label) label = *a->label;
  return text_of(apply_batch(s, a->ops, actor_or_user(a->actor), label));
}

Result<std::string> m_undo(Store& s, const json& p) {
  auto a = read_undo_args(p);
  if (!a) return fail(a.error());
  // Absent members are passed as nullopt, leaving the choice of batch and actor kind to
  // undo_batch.
  std::optional<std::string_view> batch_id, kind;
  if (a->batch_id) batch_id = *a->batch_id;
  if (a->actor_kind) kind = *a->actor_kind;
  return text_of(undo_batch(s, batch_id, kind, actor_or_user(a->actor)));
}

Result<std::string> m_redo(Store& s, const json& p) {
  auto a = read_redo_args(p);
  if (!a) return fail(a.error());
  std::optional<std::string_view> kind;
  if (a->actor_kind) kind = *a->actor_kind;
  return text_of(redo_batch(s, kind, actor_or_user(a->actor)));
}

// The backup file's path as text (bytes that are not UTF-8 shown as U+FFFD).
Result<std::string> m_backup_now(Store& s, const json&) {
  return dump_of(make_backup(s),
                 [](const std::filesystem::path& p) { return json(to_valid_utf8(p.native())); });
}

Result<std::string> m_export_json(Store& s, const json&) {
  return dump_of(build_export_document(s), export_document_to_json);
}

Result<std::string> m_export_markdown(Store& s, const json&) {
  return dump_of(build_markdown_export(s), export_files_to_json);
}

Result<std::string> m_app_info(Store& s, const json&) {
  AppInfo info{std::string(VERSION), std::nullopt};
  // db_path stays empty when the store reports no path; otherwise bytes that are not UTF-8 are
  // shown as U+FFFD, as in backupNow.
  if (s.path()) info.db_path = to_valid_utf8(s.path()->native());
  return dump_json(app_info_to_json(info));
}

using Method = Result<std::string> (*)(Store&, const json&);

struct Entry {
  std::string_view name;
  Method run;
};

// The count 17 is written here and in kMethodNames; a new method needs both raised and an entry
// added.
const std::array<Entry, 17> kMethods = {{
    {"dayGet", m_day_get},
    {"daysSummary", m_days_summary},
    {"tasksList", m_tasks_list},
    {"routinesList", m_routines_list},
    {"search", m_search},
    {"activityList", m_activity_list},
    {"settingsGet", m_settings_get},
    {"settingsSet", m_settings_set},
    {"dataVersion", m_data_version},
    {"noteSave", m_note_save},
    {"apply", m_apply},
    {"undo", m_undo},
    {"redo", m_redo},
    {"backupNow", m_backup_now},
    {"exportJson", m_export_json},
    {"exportMarkdown", m_export_markdown},
    {"appInfo", m_app_info},
}};

// Names are copied in table order, and each view refers to a string literal, so the span from
// dispatch_methods stays valid for the whole program.
const std::array<std::string_view, 17> kMethodNames = [] {
  std::array<std::string_view, 17> names{};
  for (std::size_t i = 0; i < kMethods.size(); ++i) names[i] = kMethods[i].name;
  return names;
}();

}  // namespace

std::span<const std::string_view> dispatch_methods() { return kMethodNames; }

Result<std::string> dispatch_text(Store& store, std::string_view method, json params) {
  // Null parameters become an empty object, so methods whose records have only optional members,
  // such as undo and redo, accept a null call; params is taken by value, so the caller's value is
  // untouched.
  if (params.is_null()) params = json::object();
  const Entry* entry = nullptr;
  // A linear scan of the 17 entries; the first matching name wins.
  for (const Entry& e : kMethods) {
    if (e.name == method) {
      entry = &e;
      break;
    }
  }
  // An unknown name fails with unknown_method before the store is touched.
  if (entry == nullptr) return fail(codes::unknown_method, "unknown method " + quote_text(method));
  // The operations report failures as values; this only guards the caller (which holds its
  // database lock across the call) against an exception from below, such as running out of memory.
  try {
    return entry->run(store, params);
  } catch (const std::exception& e) {
    // An exception may leave a transaction begun by the handler still open, so it is rolled back
    // before the failure is returned.
    rollback_open_tx(store);
    return fail(codes::db, std::string("unexpected failure: ") + e.what());
  } catch (...) {
    rollback_open_tx(store);
    return fail(codes::db, "unexpected failure");
  }
}

Result<json> dispatch(Store& store, std::string_view method, json params) {
  auto text = dispatch_text(store, method, std::move(params));
  if (!text) return fail(std::move(text.error()));
  // The text is parsed back so callers of dispatch get a value; text that does not parse is
  // reported as a db failure with the parser's message.
  auto value = parse_json(*text);
  if (!value) return fail(codes::db, "unexpected failure: " + value.error().message());
  return std::move(*value);
}

}  // namespace quillary
