/*
 * Turns core records and results into the JSON an assistant sees. Task views are written straight
 * to text through a JsonWriter, with members emitted by hand in ascending name order. Routines,
 * search hits and batch results are built as nlohmann json values. write_task_members is shared by
 * the plain and overdue task writers. overdue_entry writes text and parses it back to hand out a
 * json value.
 */
#include "convert.hpp"

namespace qmcp {

namespace {
// An empty optional becomes JSON null, not an empty string.
json opt_text(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }
}  // namespace

namespace {

// A TaskView of a Task or a TaskRowView, with `days_overdue` when `overdue` is set (its value the
// days, or none for null). The members in ascending byte order of their names.
template <class T>
void write_task_members(quillary::JsonWriter& w, const T& t, const std::optional<std::optional<std::int64_t>>& overdue) {
  // The writer emits members in call order, so a new member has to be slotted in by name to keep
  // the promised order.
  w.begin_object();
  w.member("date", t.scheduled_date);
  // The outer optional decides whether the key appears and the inner one whether it holds days or
  // null. Plain views omit days_overdue, while an overdue entry with unknown days writes null.
  if (overdue) {
    w.key("days_overdue");
    if (*overdue) {
      w.value(**overdue);
    } else {
      w.null();
    }
  }
  // Any status other than "done" shows as false.
  w.member("done", t.status == "done");
  w.member("end_time", t.end_time);
  w.member("id", t.id);
  // Every source other than "routine", "agent" included, is reported as one_off.
  w.member("kind", t.source == "routine" ? "routine" : "one_off");
  w.member("note", t.note);
  // source_ref appears only for tasks whose source is "agent" and that have one.
  if (t.source == "agent" && t.source_ref) w.member("source_ref", *t.source_ref);
  w.member("start_time", t.start_time);
  w.member("title", t.title);
  w.end_object();
}

template <class T>
void write_overdue_members(quillary::JsonWriter& w, const T& t, const std::optional<quillary::Date>& today) {
  // days stays empty, and is written as null, when the task has no date, today is absent, or the
  // date text does not parse.
  std::optional<std::int64_t> days;
  if (t.scheduled_date && today) {
    if (auto from = quillary::parse_date_opt(*t.scheduled_date)) days = quillary::days_between(*from, *today);
  }
  write_task_members(w, t, days);
}

}  // namespace

// Plain views pass a disengaged outer optional, so no days_overdue member is written.
void write_task_view(quillary::JsonWriter& w, const quillary::Task& t) { write_task_members(w, t, std::nullopt); }
void write_task_view(quillary::JsonWriter& w, const quillary::TaskRowView& t) {
  write_task_members(w, t, std::nullopt);
}

void write_overdue_entry(quillary::JsonWriter& w, const quillary::TaskRowView& t,
                         const std::optional<quillary::Date>& today) {
  write_overdue_members(w, t, today);
}

// today arrives as text and is parsed here. The entry goes through text and back, and the
// dereference relies on the writer producing one valid JSON value.
json overdue_entry(const quillary::Task& t, std::string_view today) {
  std::string text;
  quillary::JsonWriter w(text);
  write_overdue_members(w, t, quillary::parse_date_opt(today));
  return *parse_json(text);
}

// Each value is stored as already-written JSON text and appended as is, unquoted.
void WrittenObject::append_to(std::string& out) const {
  out.push_back('{');
  bool first = true;
  for (const auto& [name, value] : members_) {
    if (!first) out.push_back(',');
    first = false;
    out.push_back('"');
    out.append(name);  // the code's own names: nothing to escape
    out.append("\":");
    out.append(value);
  }
  out.push_back('}');
}

// Bit 0 is Monday through bit 6 Sunday, read after day_mask_in_effect. A mask it leaves as 5 (bits
// 0 and 2) gives ["mon","wed"].
json weekday_names(int64_t mask) {
  static constexpr std::string_view kNames[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
  json list = json::array();
  mask = quillary::day_mask_in_effect(mask);
  for (int bit = 0; bit < 7; ++bit)
    if (mask & (int64_t{1} << bit)) list.push_back(kNames[bit]);
  return list;
}

// Bit n stands for day n+1, so bits 0 and 30 give [1, 31]; bits above 30 are ignored.
json month_day_numbers(int64_t mask) {
  json list = json::array();
  mask = quillary::day_mask_in_effect(mask);
  for (int bit = 0; bit < 31; ++bit)
    if (mask & (int64_t{1} << bit)) list.push_back(bit + 1);
  return list;
}

json routine_view(const quillary::Routine& r) {
  json v{{"id", r.id},
         {"title", r.title},
         {"cadence", r.cadence},
         {"start_time", opt_text(r.start_time)},
         {"end_time", opt_text(r.end_time)},
         {"note", r.note}};
  // Only weekly routines get weekdays and only monthly ones get month_days; other cadences carry
  // neither.
  if (r.cadence == "weekly") v["weekdays"] = weekday_names(r.weekday_mask);
  if (r.cadence == "monthly") v["month_days"] = month_day_numbers(r.monthday_mask);
  return v;
}

json search_hit_view(const quillary::SearchHit& h) {
  json v{{"kind", h.kind}, {"title", h.title}, {"snippet", h.snippet}, {"date", opt_text(h.date)}};
  if (h.id) v["id"] = *h.id;
  // done is true only for the status "done".
  if (h.status) v["done"] = *h.status == "done";
  return v;
}

// Members are written in ascending name order, like the task views.
void write_upcoming_routine_entry(quillary::JsonWriter& w, const quillary::Routine& r) {
  w.begin_object();
  w.member("end_time", r.end_time);
  w.member("note", r.note);
  w.member("routine_id", r.id);
  w.member("start_time", r.start_time);
  w.member("title", r.title);
  w.end_object();
}

// An unparsable date yields null rather than an error.
json weekday_or_null(std::string_view date) {
  auto d = quillary::parse_date_opt(date);
  if (!d) return nullptr;
  return std::string(quillary::weekday_name(*d));
}

// The core's code text and message are carried over unchanged.
ToolError tool_error_from_core(const quillary::CoreError& e) {
  return ToolError{std::string(e.code_text()), e.message};
}

ToolValue batch_result(const quillary::ApplyResult& r) {
  json results = json::array();
  int64_t ok = 0, failed = 0;
  for (const quillary::OpResult& op : r.results) {
    json item{{"index", op.index}, {"ok", op.ok}};
    if (op.id) item["id"] = *op.id;
    if (op.deduped) item["deduped"] = true;
    if (op.error) item["error"] = quillary::core_error_to_json(*op.error);
    (op.ok ? ok : failed) += 1;
    results.push_back(std::move(item));
  }
  json v{{"batch_id", opt_text(r.batch_id)},
         {"ok_count", ok},
         {"failed_count", failed},
         {"results", std::move(results)}};
  // Three results with none ok set the flag; an empty batch does not.
  bool all_failed = !r.results.empty() && ok == 0;
  return ToolValue{std::move(v), all_failed};
}

}  // namespace qmcp
