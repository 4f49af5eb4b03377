#pragma once
// The sorted JSON form of each record (the form of task_to_json and its twins: every field by its
// camelCase key, keys in ascending byte order, an absent text as null) written as text through
// the record's field list. Equal, byte for byte, to dump_json of the value tree.
#include "quillary/records.hpp"
#include "json_text.hpp"

namespace quillary {

void write_json(JsonWriter& w, const Task& task);
void write_json(JsonWriter& w, const Routine& routine);
void write_json(JsonWriter& w, const Note& note);

}  // namespace quillary
