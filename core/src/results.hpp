#pragma once
// The JSON values of the core's method results. Every object lists its members in ascending byte
// order of their names (nlohmann::json keeps them so), the Task, Routine and Note objects inside
// included. A member without a value is either written as null or left out, record by record:
//
//   UndoResult      {"batchId": null}                      label left out when absent
//   Settings        updateCheckedAt null when never checked
//   AppInfo         {"dbPath": null, "version": "0.5.0"}   dbPath null for an in-memory store
//
// None of these conversions can fail or throw.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quillary/day.hpp"
#include "quillary/json_text.hpp"
#include "quillary/ops.hpp"
#include "quillary/records.hpp"
#include "quillary/search.hpp"
#include "activity.hpp"
#include "days_summary.hpp"
#include "record_text.hpp"
#include "undo.hpp"

namespace quillary {

// What `appInfo` answers: the program version and the database file as text (none in memory).
struct AppInfo {
  std::string version;
  std::optional<std::string> db_path;
};

// ApplyResult: batchId null when the batch changed nothing; in each OpResult, `deduped` only when
// true, `error` ({code, message}) exactly when not ok, `id` only when there is one.
nlohmann::json apply_result_to_json(const ApplyResult& r);
nlohmann::json undo_result_to_json(const UndoResult& r);
nlohmann::json tasks_to_json(const std::vector<Task>& tasks);
nlohmann::json routines_to_json(const std::vector<Routine>& routines);
nlohmann::json day_summaries_to_json(const std::vector<DaySummary>& days);
nlohmann::json app_info_to_json(const AppInfo& info);

// The same answers written straight as text, byte for byte dump_json of the values: the form the
// dispatcher hands to the programs, built without a value tree. The value forms above, and
// day_to_json, search_hits_to_json and activity_to_json, are read back from this text.
void write_json(JsonWriter& w, const CoreError& e);  // {"code","message"}
void write_json(JsonWriter& w, const ApplyResult& r);
void write_json(JsonWriter& w, const UndoResult& r);
void write_json(JsonWriter& w, const DaySummary& d);
void write_json(JsonWriter& w, const Day& day);
void write_json(JsonWriter& w, const SearchHit& hit);
void write_json(JsonWriter& w, const ActivityChange& change);
void write_json(JsonWriter& w, const ActivityBatch& batch);
void write_json(JsonWriter& w, const ActivityPage& page);
// An array of tasks, day summaries or search hits.
template <class T>
void write_json(JsonWriter& w, const std::vector<T>& items);

// The text of one answer.
template <class T>
std::string answer_text(const T& answer) {
  std::string out;
  JsonWriter w(out);
  write_json(w, answer);
  return out;
}

}  // namespace quillary
