/*
 * Saves a day note inside with_write_tx, so the read, the revision check and the write form one
 * transaction. Also formats the result as method JSON and joins note text for appends.
 */
#include "notes.hpp"

#include <string>

#include "quillary/dates.hpp"
#include "quillary/day.hpp"
#include "quillary/text.hpp"
#include "actors.hpp"

namespace quillary {

Result<NoteSaveResult> save_note(Store& store, std::string_view date, std::string_view content_md,
                                 std::int64_t expected_rev, std::string_view actor) {
  if (auto ok = check_actor(actor); !ok) return fail(ok.error());
  if (auto ok = parse_date(date); !ok) return fail(ok.error());
  // The clock is read once, before the transaction, and used as updatedAt.
  const std::string now = store.now();

  return with_write_tx(store, [&]() -> Result<NoteSaveResult> {
    auto stored = load_note(store, date);
    if (!stored) return fail(stored.error());
    // A missing note counts as the date's empty note, so the first save must expect its rev of 0.
    Note current = *stored ? std::move(**stored) : empty_note(date);

    NoteSaveResult result;
    if (current.rev != expected_rev) {
      result.status = NoteSaveResult::Status::Conflict;
      result.note = std::move(current);
      return result;
    }
    // Identical text writes nothing and keeps the stored rev and stamps. The comparison is exact,
    // so a trailing space or a different line end counts as a change.
    if (current.content_md == content_md) {
      result.note = std::move(current);
      return result;
    }
    auto rev = next_note_rev(date, expected_rev);
    // If the next revision cannot be formed, as at the top of the int64 range, an error is
    // returned before anything is written.
    if (!rev) return fail(rev.error());
    Note next;
    next.date = std::string(date);
    next.content_md = std::string(content_md);
    next.rev = *rev;
    next.updated_at = now;
    next.updated_by = std::string(actor);
    if (auto up = upsert_note(store, next); !up) return fail(up.error());
    result.note = std::move(next);
    return result;
  });
}

nlohmann::json note_save_result_to_json(const NoteSaveResult& result) {
  nlohmann::json out = nlohmann::json::object();
  if (result.saved()) {
    out["note"] = note_to_json(result.note);
    out["status"] = "saved";
  } else {
    out["current"] = note_to_json(result.note);
    out["status"] = "conflict";
  }
  return out;
}

// ---- Note text ----------------------------------------------------------------------------------

std::string append_note_text(std::string_view existing, std::string_view addition) {
  // E.g. existing "plan  \n" and addition "call" give "plan\n\ncall".
  if (is_blank(existing)) return std::string(addition);
  std::string out(trim_end(existing));
  out += "\n\n";
  out += addition;
  return out;
}

}  // namespace quillary
