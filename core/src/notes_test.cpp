/*
 * Table tests for save_note. Each case starts from a fresh in-memory planner, may store a note
 * with a given rev, saves, and then checks the result, the stored row, the stamps, and that no
 * change row or open transaction remains. Further tests cover the order of argument checks,
 * revision overflow, two connections on one file, and the JSON result shapes.
 */
#include "notes.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "quillary/day.hpp"
#include "reads_test_support.hpp"

namespace quillary {
namespace {

using namespace quillary::testing;

const LocalDateTime kNow = clock_at(2026, 3, 2, 9, 15, 30);
constexpr const char* kDate = "2026-03-02";

struct SaveCase {
  const char* name;
  std::optional<int64_t> stored_rev;  // none: no stored note
  const char* stored_text;
  const char* text;
  int64_t expected_rev;
  // saved is whether the result is Saved; result_rev, row_after and content_after describe the
  // returned note and the row left afterwards.
  bool saved;
  int64_t result_rev;
  bool row_after;
  const char* content_after;
};

TEST(SaveNote, Table) {
  // A conflict returns the stored note, or the empty note at rev 0 when none is stored: "expecting
  // a rev that is not there" leaves no row and reports rev 0.
  const SaveCase cases[] = {
      {"empty over nothing", std::nullopt, "", "", 0, true, 0, false, ""},
      {"first save", std::nullopt, "", "plan", 0, true, 1, true, "plan"},
      {"expecting a rev that is not there", std::nullopt, "", "plan", 1, false, 0, false, ""},
      {"same text keeps the rev", 3, "plan", "plan", 3, true, 3, true, "plan"},
      {"new text raises the rev", 3, "plan", "plan more", 3, true, 4, true, "plan more"},
      {"stale rev with identical text", 4, "plan", "plan", 3, false, 4, true, "plan"},
      {"stale rev with new text", 4, "plan", "other", 3, false, 4, true, "plan"},
      {"trailing space is a change", 3, "plan", "plan ", 3, true, 4, true, "plan "},
      {"line end is a change", 3, "plan", "plan\r\n", 3, true, 4, true, "plan\r\n"},
      {"empty text over a note", 3, "plan", "", 3, true, 4, true, ""},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    Store s = memory_planner(kNow);
    if (c.stored_rev) put_note(s, kDate, c.stored_text, *c.stored_rev);
    auto r = save_note(s, kDate, c.text, c.expected_rev, "agent:Claude");
    ASSERT_TRUE(r) << format_core_error(r.error());
    EXPECT_EQ(r->saved(), c.saved);
    EXPECT_EQ(r->note.date, kDate);
    EXPECT_EQ(r->note.rev, c.result_rev);
    EXPECT_EQ(count_rows(s, "SELECT COUNT(*) FROM notes") == 1, c.row_after);
    auto stored = load_note(s, kDate);
    ASSERT_TRUE(stored);
    if (c.row_after) {
      ASSERT_TRUE(*stored);
      EXPECT_EQ((*stored)->content_md, c.content_after);
      EXPECT_EQ((*stored)->rev, c.result_rev);
      EXPECT_EQ(**stored, r->note);
    }
    // A write happened only when the save succeeded with a new rev. "same text keeps the rev"
    // gives 3 == 3 and "empty over nothing" gives 0 == value_or(0), so neither of them wrote.
    const bool wrote = c.saved && c.result_rev != c.stored_rev.value_or(0);
    if (wrote) {
      EXPECT_EQ(r->note.updated_at, "2026-03-02 09:15:30");
      EXPECT_EQ(r->note.updated_by, "agent:Claude");
    } else if (c.stored_rev) {
      EXPECT_EQ(r->note.updated_at, "2026-01-01 08:00:00");  // the stored note, untouched
      EXPECT_EQ(r->note.updated_by, "user");
    } else {
      EXPECT_EQ(r->note, empty_note(kDate));
    }
    // save_note never journals, so the change table stays empty in every case.
    EXPECT_EQ(count_rows(s, "SELECT COUNT(*) FROM changes"), 0);
    EXPECT_FALSE(s.in_transaction());
  }
}

TEST(SaveNote, ActorIsCheckedBeforeDate) {
  Store s = memory_planner(kNow);
  struct Case { const char* actor; const char* date; const char* code; };
  // An empty actor with an invalid date still fails as invalid_actor; the date is only checked
  // once the actor is valid.
  const Case cases[] = {
      {"agent:", "not a date", "invalid_actor"},
      {"agent:  ", kDate, "invalid_actor"},
      {"User", kDate, "invalid_actor"},
      {"", "2026-02-30", "invalid_actor"},
      {"user", "2026-02-30", "invalid_date"},
      {"system", "2026-3-2", "invalid_date"},
  };
  for (const Case& c : cases) {
    auto r = save_note(s, c.date, "text", 0, c.actor);
    ASSERT_FALSE(r) << c.actor;
    EXPECT_EQ(r.error().code_text(), c.code) << c.actor << " " << c.date;
  }
  EXPECT_EQ(count_rows(s, "SELECT COUNT(*) FROM notes"), 0);
}

TEST(SaveNote, RevisionAtTheTopOfTheRangeFailsInsteadOfOverflowing) {
  Store s = memory_planner(kNow);
  const int64_t top = std::numeric_limits<int64_t>::max();
  // The stored rev is the largest int64, so no next rev can be formed. The save fails with db, and
  // the old text and the transaction state are left as they were.
  put_note(s, kDate, "old", top);
  auto r = save_note(s, kDate, "new", top, "user");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::db);
  auto kept = load_note(s, kDate);
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ((*kept)->content_md, "old");
  EXPECT_FALSE(s.in_transaction());
}

TEST(SaveNote, ConcurrentSavesWithOneRevision) {
  ScratchDir dir;
  Store a = open_file_store(dir.path() / "q.db", kNow);
  Store b = open_file_store(dir.path() / "q.db", kNow);
  // Both connections expect rev 0. The first save raises it to 1, so the second gets a conflict
  // carrying the first one's text.
  auto first = save_note(a, kDate, "from a", 0, "user");
  auto second = save_note(b, kDate, "from b", 0, "agent:x");
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->saved());
  EXPECT_FALSE(second->saved());
  EXPECT_EQ(second->note.content_md, "from a");
  EXPECT_EQ(second->note.rev, 1);
}

}  // namespace
}  // namespace quillary

namespace quillary {
namespace {

TEST(ResultForms, NoteSaveResultShapes) {
  NoteSaveResult saved{NoteSaveResult::Status::Saved, empty_note("2026-03-02")};
  NoteSaveResult conflict{NoteSaveResult::Status::Conflict, empty_note("2026-03-02")};
  const std::string note = R"({"contentMd":"","date":"2026-03-02","rev":0,"updatedAt":null,"updatedBy":null})";
  // Keys come out sorted, so "note" or "current" comes before "status".
  EXPECT_EQ(note_save_result_to_json(saved).dump(), R"({"note":)" + note + R"(,"status":"saved"})");
  EXPECT_EQ(note_save_result_to_json(conflict).dump(), R"({"current":)" + note + R"(,"status":"conflict"})");
}

}  // namespace
}  // namespace quillary
