#include "convert.hpp"

namespace qmcp {

namespace {
json opt_text(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }
}  // namespace

// Built member by member: a day page holds hundreds of tasks, and a list of key/value pairs
// builds (and copies) a small array for every member first.
json task_view(const quillary::Task& t) {
  json v = json::object();
  auto& o = v.get_ref<json::object_t&>();
  o.emplace("id", t.id);
  o.emplace("title", t.title);
  o.emplace("done", t.status == "done");
  o.emplace("date", opt_text(t.scheduled_date));
  o.emplace("start_time", opt_text(t.start_time));
  o.emplace("end_time", opt_text(t.end_time));
  o.emplace("note", t.note);
  o.emplace("kind", t.source == "routine" ? "routine" : "one_off");
  if (t.source == "agent" && t.source_ref) o.emplace("source_ref", *t.source_ref);
  return v;
}

json overdue_entry(const quillary::Task& t, std::string_view today) {
  json v = task_view(t);
  json days = nullptr;
  if (t.scheduled_date) {
    auto from = quillary::parse_date_opt(*t.scheduled_date);
    auto to = quillary::parse_date_opt(today);
    if (from && to) days = quillary::days_between(*from, *to);
  }
  v["days_overdue"] = std::move(days);
  return v;
}

json weekday_names(int64_t mask) {
  static constexpr std::string_view kNames[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
  json list = json::array();
  mask = quillary::day_mask_in_effect(mask);
  for (int bit = 0; bit < 7; ++bit)
    if (mask & (int64_t{1} << bit)) list.push_back(kNames[bit]);
  return list;
}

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
  if (r.cadence == "weekly") v["weekdays"] = weekday_names(r.weekday_mask);
  if (r.cadence == "monthly") v["month_days"] = month_day_numbers(r.monthday_mask);
  return v;
}

json search_hit_view(const quillary::SearchHit& h) {
  json v{{"kind", h.kind}, {"title", h.title}, {"snippet", h.snippet}, {"date", opt_text(h.date)}};
  if (h.id) v["id"] = *h.id;
  if (h.status) v["done"] = *h.status == "done";
  return v;
}

json upcoming_routine_entry(const quillary::Routine& r) {
  return json{{"routine_id", r.id},
              {"title", r.title},
              {"note", r.note},
              {"start_time", opt_text(r.start_time)},
              {"end_time", opt_text(r.end_time)}};
}

json weekday_or_null(std::string_view date) {
  auto d = quillary::parse_date_opt(date);
  if (!d) return nullptr;
  return std::string(quillary::weekday_name(*d));
}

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
  bool all_failed = !r.results.empty() && ok == 0;
  return ToolValue{std::move(v), all_failed};
}

}  // namespace qmcp
