/*
 * Turns the core's answer records into JSON in two ways. The `write_json` overloads stream each
 * record through a `JsonWriter`, member by member, with names in ascending byte order so the text
 * matches what `dump_json` makes of a value tree. Most `*_to_json` functions then get a value tree
 * by writing that text and parsing it back through `value_of`. Routines and app info are the
 * exceptions: `routines_to_json` builds the tree from `routine_to_json`, and `app_info_to_json`
 * fills an object directly. The vector overload is instantiated here for tasks, day summaries and
 * search hits, and `value_of` uses it for tasks and day summaries.
 */
#include "results.hpp"

#include "quillary/json.hpp"
#include "days_summary.hpp"
#include "record_text.hpp"

namespace quillary {

namespace {

// An absent value becomes JSON null rather than being left out, so the key is always present.
nlohmann::json opt_text(const std::optional<std::string>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

// Builds a JSON array by mapping each item through `convert`, in the vector's order; an empty
// vector gives `[]`.
template <class T, class F>
nlohmann::json array_of(const std::vector<T>& items, F convert) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& item : items) out.push_back(convert(item));
  return out;
}

// Streams the items as one array through whatever `write_json` overload matches `T`, so every
// element type used here needs such an overload.
template <class T>
void write_array(JsonWriter& w, const std::vector<T>& items) {
  w.begin_array();
  for (const T& item : items) write_json(w, item);
  w.end_array();
}

// The value of an answer's text; the writers above only ever write valid JSON.
template <class T>
nlohmann::json value_of(const T& answer) {
  // `.value()` takes the parse result without checking it; the tree therefore holds exactly the
  // members and order the writer produced.
  return parse_json(answer_text(answer)).value();
}

}  // namespace

// ---- Answers as text -----------------------------------------------------------------------------
// Members in ascending byte order of their names, the order dump_json writes a value tree in.

void write_json(JsonWriter& w, const CoreError& e) {
  w.begin_object();
  w.member("code", e.code_text());
  w.member("message", e.message);
  w.end_object();
}

// Each result object's members come out as deduped, error, id, index, ok, which keeps ascending
// name order even when the optional ones are skipped.
void write_json(JsonWriter& w, const ApplyResult& r) {
  w.begin_object();
  w.member("batchId", r.batch_id);
  w.key("results");
  w.begin_array();
  for (const OpResult& op : r.results) {
    w.begin_object();
    // `deduped` is written only when true; a result without it reads as not deduped.
    if (op.deduped) {
      w.member("deduped", true);
    }
    // The error is written only for a failed operation that carries one, and the id only for a
    // successful one that has one. A success with no id therefore gives just index and ok.
    if (!op.ok && op.error) {
      w.key("error");
      write_json(w, *op.error);
    }
    if (op.ok && op.id) {
      w.member("id", *op.id);
    }
    // Widened to an unsigned 64-bit value for the writer; a refused operation at position 2 writes
    // `"index":2`.
    w.member("index", static_cast<uint64_t>(op.index));
    w.member("ok", op.ok);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

void write_json(JsonWriter& w, const UndoResult& r) {
  w.begin_object();
  w.member("batchId", r.batch_id);
  // `label` is omitted when absent, which is how an undo that found nothing answers with only
  // `{"batchId":null}`.
  w.member_if_present("label", r.label);
  w.end_object();
}

void write_json(JsonWriter& w, const DaySummary& d) {
  w.begin_object();
  w.member("date", d.date);
  w.member("done", d.done);
  w.member("hasNote", d.has_note);
  w.member("open", d.open);
  w.end_object();
}

void write_json(JsonWriter& w, const Day& day) {
  w.begin_object();
  w.member("date", day.date);
  w.member("isToday", day.is_today);
  w.key("note");
  write_json(w, day.note);
  w.key("overdue");
  write_array(w, day.overdue);
  w.key("overdueDone");
  write_array(w, day.overdue_done);
  w.key("tasks");
  write_array(w, day.tasks);
  w.key("virtualRoutines");
  write_array(w, day.virtual_routines);
  w.end_object();
}

void write_json(JsonWriter& w, const SearchHit& h) {
  w.begin_object();
  // `date`, `id` and `status` are each left out when absent; `kind`, `snippet` and `title` are
  // always written.
  w.member_if_present("date", h.date);
  w.member_if_present("id", h.id);
  w.member("kind", h.kind);
  w.member("snippet", h.snippet);
  w.member_if_present("status", h.status);
  w.member("title", h.title);
  w.end_object();
}

void write_json(JsonWriter& w, const ActivityChange& c) {
  w.begin_object();
  w.member("entity", c.entity);
  w.member("entityId", c.entity_id);
  w.member("kind", c.kind);
  w.member("title", c.title);
  w.end_object();
}

void write_json(JsonWriter& w, const ActivityBatch& b) {
  w.begin_object();
  w.member("actor", b.actor);
  w.member("at", b.at);
  w.member("batchId", b.batch_id);
  w.key("changes");
  write_array(w, b.changes);
  w.member("label", b.label);
  w.member("undone", b.undone);
  w.end_object();
}

void write_json(JsonWriter& w, const ActivityPage& page) {
  w.begin_object();
  w.key("batches");
  write_array(w, page.batches);
  w.member("lastChangeId", page.last_change_id);
  w.end_object();
}

// Generic array writer. The explicit instantiations below are what let other translation units
// call it for these three element types.
template <class T>
void write_json(JsonWriter& w, const std::vector<T>& items) {
  write_array(w, items);
}
template void write_json(JsonWriter&, const std::vector<Task>&);
template void write_json(JsonWriter&, const std::vector<DaySummary>&);
template void write_json(JsonWriter&, const std::vector<SearchHit>&);

// ---- Answers as values ---------------------------------------------------------------------------

nlohmann::json apply_result_to_json(const ApplyResult& r) { return value_of(r); }
nlohmann::json undo_result_to_json(const UndoResult& r) { return value_of(r); }
nlohmann::json tasks_to_json(const std::vector<Task>& tasks) { return value_of(tasks); }

// Unlike its neighbours, this builds the value directly from `routine_to_json` instead of writing
// text and parsing it back.
nlohmann::json routines_to_json(const std::vector<Routine>& routines) {
  return array_of(routines, routine_to_json);
}

nlohmann::json day_summaries_to_json(const std::vector<DaySummary>& days) { return value_of(days); }

// A store that is only in memory gives `"dbPath":null`.
nlohmann::json app_info_to_json(const AppInfo& info) {
  nlohmann::json j = nlohmann::json::object();
  j["dbPath"] = opt_text(info.db_path);
  j["version"] = info.version;
  return j;
}

}  // namespace quillary
