#pragma once
// The note editor's save: the whole text of one day's note under optimistic revision control.
// Unlike the journaled "note.write" operation it writes no change row, and a revision mismatch
// is an ordinary result carrying the stored note.
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "quillary/error.hpp"
#include "quillary/records.hpp"
#include "quillary/store.hpp"

namespace quillary {

struct NoteSaveResult {
  enum class Status { Saved, Conflict };
  Status status = Status::Saved;
  // Saved: the note after the call. Conflict: the note as stored (or the empty note).
  Note note;

  bool saved() const { return status == Status::Saved; }
};

// Checks the actor (before the date), then the date; inside one write transaction compares the
// stored revision (0 when there is no note) with `expected_rev`: a mismatch is a conflict; the
// same text keeps the stored note untouched; otherwise the note is stored with rev
// `expected_rev + 1`, now and the actor.
Result<NoteSaveResult> save_note(Store& store, std::string_view date, std::string_view content_md,
                                 std::int64_t expected_rev, std::string_view actor);

// The method result: {note, status: "saved"} or {current, status: "conflict"}.
nlohmann::json note_save_result_to_json(const NoteSaveResult& result);

// ---- Note text ----------------------------------------------------------------------------------

// Appends text to a day note: when the existing text is empty or only white space, the result is
// the addition alone; otherwise the existing text without its trailing white space, two line feeds,
// then the addition (never trimmed).
std::string append_note_text(std::string_view existing, std::string_view addition);

}  // namespace quillary
