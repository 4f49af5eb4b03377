#include "quillary/results.hpp"

#include "quillary/json.hpp"

namespace quillary {

namespace {

nlohmann::json opt_text(const std::optional<std::string>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

template <class T, class F>
nlohmann::json array_of(const std::vector<T>& items, F convert) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& item : items) out.push_back(convert(item));
  return out;
}

}  // namespace

nlohmann::json apply_result_to_json(const ApplyResult& r) {
  nlohmann::json j = nlohmann::json::object();
  j["batchId"] = opt_text(r.batch_id);
  j["results"] = array_of(r.results, [](const OpResult& op) {
    nlohmann::json o = nlohmann::json::object();
    if (op.deduped) o["deduped"] = true;
    if (!op.ok && op.error) o["error"] = core_error_to_json(*op.error);
    if (op.ok && op.id) o["id"] = *op.id;
    o["index"] = static_cast<uint64_t>(op.index);
    o["ok"] = op.ok;
    return o;
  });
  return j;
}

nlohmann::json undo_result_to_json(const UndoResult& r) {
  nlohmann::json j = nlohmann::json::object();
  j["batchId"] = opt_text(r.batch_id);
  if (r.label) j["label"] = *r.label;
  return j;
}

nlohmann::json tasks_to_json(const std::vector<Task>& tasks) { return array_of(tasks, task_to_json); }

nlohmann::json routines_to_json(const std::vector<Routine>& routines) {
  return array_of(routines, routine_to_json);
}

nlohmann::json day_summaries_to_json(const std::vector<DaySummary>& days) {
  return array_of(days, [](const DaySummary& d) {
    nlohmann::json j = nlohmann::json::object();
    j["date"] = d.date;
    j["done"] = d.done;
    j["hasNote"] = d.has_note;
    j["open"] = d.open;
    return j;
  });
}

nlohmann::json app_info_to_json(const AppInfo& info) {
  nlohmann::json j = nlohmann::json::object();
  j["dbPath"] = opt_text(info.db_path);
  j["version"] = info.version;
  return j;
}

}  // namespace quillary
