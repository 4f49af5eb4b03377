#pragma once
// The sorted JSON form of each record (the form of task_to_json and its twins: every field by its
// camelCase key, keys in ascending byte order, an absent text as null) written as text through
// the record's field list. Equal, byte for byte, to dump_json of the value tree.
#include "quillary/error.hpp"
#include "quillary/json_text.hpp"
#include "quillary/records.hpp"
#include "quillary/store.hpp"

namespace quillary {

void write_json(JsonWriter& w, const Task& task);
void write_json(JsonWriter& w, const Routine& routine);
void write_json(JsonWriter& w, const Note& note);

// Steps `stmt` (whose columns come in the order of the task column list) to its end and writes
// its rows as a JSON array of task objects, straight from the cells: the text write_json gives
// for the tasks collect_tasks would read, without making them. Fails as collect_tasks fails
// (the text written so far is then of no use).
Result<void> write_task_rows(JsonWriter& w, Statement& stmt);

}  // namespace quillary
