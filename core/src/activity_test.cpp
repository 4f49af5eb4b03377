/*
 * Tests of the activity list against migrated in-memory planners whose clock is fixed, one fresh
 * Store per test. Rows go straight into the changes table through the `change` helper, bypassing
 * the write paths, so each test controls batch ids, snapshots and undo stamps exactly. The tests
 * then check how read_activity picks, limits and orders batches, how describe_change derives each
 * line's kind and title from the snapshots, and the method's JSON form. The expected ids assume
 * the table numbers rows 1, 2, 3, … in insertion order.
 */
#include "activity.hpp"

#include <gtest/gtest.h>

#include "reads_test_support.hpp"

namespace quillary {
namespace {

using namespace quillary::testing;

// One change row; NULL snapshots when the text is empty.
void change(Store& s, const std::string& batch, const std::string& at, const std::string& entity,
            const std::string& entity_id, const std::string& before, const std::string& after,
            const std::string& actor = "user", const std::string& label = "Edit",
            const std::string& undone_at = "") {
  // ASSERT_TRUE inside this void helper returns only from the helper on failure, so the calling
  // test goes on and fails later on its own expectations.
  auto st = s.prepare(
      "INSERT INTO changes (batch_id, at, actor, label, entity, entity_id, before_json, after_json, undone_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  ASSERT_TRUE(st);
  // An empty argument becomes a NULL column, so the helper cannot store an empty-text snapshot or
  // undo stamp.
  auto opt = [](const std::string& v) { return v.empty() ? std::optional<std::string>() : std::optional<std::string>(v); };
  ASSERT_TRUE(st->bind_text(1, batch));
  ASSERT_TRUE(st->bind_text(2, at));
  ASSERT_TRUE(st->bind_text(3, actor));
  ASSERT_TRUE(st->bind_text(4, label));
  ASSERT_TRUE(st->bind_text(5, entity));
  ASSERT_TRUE(st->bind_text(6, entity_id));
  ASSERT_TRUE(st->bind_opt_text(7, opt(before)));
  ASSERT_TRUE(st->bind_opt_text(8, opt(after)));
  ASSERT_TRUE(st->bind_opt_text(9, opt(undone_at)));
  ASSERT_TRUE(st->run());
}

TEST(Activity, EmptyLog) {
  Store s = memory_planner(clock_at(2026, 3, 2));
  auto page = read_activity(s, std::nullopt, std::nullopt);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->last_change_id, 0);
  EXPECT_TRUE(page->batches.empty());
}

TEST(Activity, LimitCountsBatchesAndIsClamped) {
  Store s = memory_planner(clock_at(2026, 3, 2));
  // One transaction around the 1040 inserts makes them commit once instead of once per row.
  exec_sql(s, "BEGIN");
  for (int b = 0; b < 520; ++b) {
    for (int i = 0; i < 2; ++i) {
      change(s, "batch-" + std::to_string(b), "2026-03-02 09:00:00", "task", "t" + std::to_string(i), "",
             R"({"title":"x"})");
    }
  }
  exec_sql(s, "COMMIT");
  struct Case { std::optional<int64_t> limit; size_t want; };
  // 520 batches exceed the maximum of 500, so the upper clamp shows: none gives the default 50, 0
  // and -5 rise to 1, and 10000 falls to 500.
  const Case cases[] = {{std::nullopt, 50}, {0, 1}, {-5, 1}, {1, 1}, {499, 499}, {500, 500}, {10000, 500}};
  for (const Case& c : cases) {
    auto page = read_activity(s, std::nullopt, c.limit);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->batches.size(), c.want) << c.limit.value_or(-999);
    // Two rows per batch over 520 batches make 1040 ids, the highest of which is the last change
    // id.
    EXPECT_EQ(page->last_change_id, 1040);
    // batch-519 holds ids 1039 and 1040, so it comes first and both of its changes are listed.
    EXPECT_EQ(page->batches.front().batch_id, "batch-519");
    EXPECT_EQ(page->batches.front().changes.size(), 2u);
  }
}

TEST(Activity, AfterChangeIdInsideABatch) {
  Store s = memory_planner(clock_at(2026, 3, 2));
  change(s, "b1", "2026-03-02 08:00:00", "task", "t-one", "", R"({"title":"One"})", "user", "Add");
  change(s, "b2", "2026-03-02 09:00:00", "task", "t-two", "", R"({"title":"Two"})", "agent:Claude", "Bulk");
  change(s, "b2", "2026-03-02 09:00:00", "task", "t-three", "", R"({"title":"Three"})", "agent:Claude", "Bulk");
  change(s, "b2", "2026-03-02 09:00:00", "task", "t-four", "", R"({"title":"Four"})", "agent:Claude", "Bulk");

  // With after = 2, row 1 (b1) and row 2 (the first row of b2) drop out; b1 then has no rows left
  // and disappears, and b2 keeps rows 3 and 4.
  auto page = read_activity(s, 2, std::nullopt);  // the first row of b2 is id 2
  ASSERT_TRUE(page);
  EXPECT_EQ(page->last_change_id, 4);
  ASSERT_EQ(page->batches.size(), 1u);
  const ActivityBatch& b = page->batches[0];
  EXPECT_EQ(b.batch_id, "b2");
  EXPECT_EQ(b.actor, "agent:Claude");
  EXPECT_EQ(b.label, "Bulk");
  EXPECT_EQ(b.at, "2026-03-02 09:00:00");
  ASSERT_EQ(b.changes.size(), 2u);
  EXPECT_EQ(b.changes[0].title, "Three");
  EXPECT_EQ(b.changes[1].title, "Four");

  // After the highest id no batch remains, yet last_change_id still reports the maximum over the
  // whole log.
  auto none = read_activity(s, 4, std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->batches.empty());
  EXPECT_EQ(none->last_change_id, 4);

  // Every id is above -7, so a negative cursor lists the whole log, as 0 would.
  auto all = read_activity(s, -7, std::nullopt);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->batches.size(), 2u);
  EXPECT_EQ(all->batches[0].batch_id, "b2");
  EXPECT_EQ(all->batches[0].changes.size(), 3u);
  EXPECT_EQ(all->batches[1].batch_id, "b1");
}

TEST(Activity, KindsTitlesAndBrokenSnapshots) {
  Store s = memory_planner(clock_at(2026, 3, 2));
  // Cases in order: a restore (gone to live) and a task that stays deleted are updates, because
  // "deleted" needs the before snapshot not to be deleted already. Notes always show their date,
  // never a snapshot title. An unparseable before counts as absent (added), an unparseable after
  // also counts as absent (deleted, titled from before). A non-text title or a non-object snapshot
  // falls back to the id. Too deep a nesting counts as absent.
  const std::string live = R"({"title":"Buy milk","deletedAt":null})";
  const std::string gone = R"({"title":"Buy milk","deletedAt":"2026-03-02 09:00:00"})";
  change(s, "b1", "2026-03-02 09:00:00", "task", "t-add", "", live);
  change(s, "b1", "2026-03-02 09:00:00", "task", "t-del", live, gone);                // soft delete
  change(s, "b1", "2026-03-02 09:00:00", "task", "t-del2", R"({"title":"No key"})", gone);
  change(s, "b1", "2026-03-02 09:00:00", "task", "t-restore", gone, live);
  change(s, "b1", "2026-03-02 09:00:00", "task", "t-stay-del", gone, gone);
  change(s, "b1", "2026-03-02 09:00:00", "routine", "r-gone", R"({"title":"Gym"})", "");  // routine delete
  change(s, "b1", "2026-03-02 09:00:00", "note", "2026-03-02", "", R"({"contentMd":"x"})");
  change(s, "b1", "2026-03-02 09:00:00", "note", "2026-03-03", R"({"contentMd":"x"})", R"({"contentMd":"y"})");
  change(s, "b1", "2026-03-02 09:00:00", "task", "t-broken", "{not json", R"({"title":"Fixed"})");
  change(s, "b1", "2026-03-02 09:00:00", "task", "t-broken2", R"({"title":"Kept"})", "[1,2");
  change(s, "b1", "2026-03-02 09:00:00", "task", "t-numtitle", R"({"title":1})", R"({"title":5})");
  change(s, "b1", "2026-03-02 09:00:00", "task", "t-array", "[]", "7");
  change(s, "b1", "2026-03-02 09:00:00", "task", "t-deep", std::string(100000, '['), "");

  auto page = read_activity(s, std::nullopt, std::nullopt);
  ASSERT_TRUE(page) << format_core_error(page.error());
  ASSERT_EQ(page->batches.size(), 1u);
  const auto& c = page->batches[0].changes;
  ASSERT_EQ(c.size(), 13u);
  struct Want { const char* kind; const char* title; };
  const Want want[] = {
      {"added", "Buy milk"},   {"deleted", "Buy milk"}, {"deleted", "Buy milk"}, {"updated", "Buy milk"},
      {"updated", "Buy milk"}, {"deleted", "Gym"},      {"added", "2026-03-02"}, {"updated", "2026-03-03"},
      {"added", "Fixed"},      {"deleted", "Kept"},     {"updated", "t-numtitle"}, {"updated", "t-array"},
      {"added", "t-deep"},
  };
  for (size_t i = 0; i < c.size(); ++i) {
    EXPECT_EQ(c[i].kind, want[i].kind) << c[i].entity_id;
    EXPECT_EQ(c[i].title, want[i].title) << c[i].entity_id;
  }
}

// The title and the deletion are read from the snapshot's own top-level members only, the last
// of a repeated name wins, and a snapshot counts as absent exactly when parse_json refuses it.
TEST(Activity, SnapshotMembersAsTheParserReadsThem) {
  // The object sits inside depth - 1 arrays, so it opens at level `depth`; because the top level
  // is an array, the snapshot has no title of its own.
  auto nest = [](std::size_t depth) {
    return std::string(depth - 1, '[') + "{\"title\":\"Deep\"}" + std::string(depth - 1, ']');
  };
  struct Case {
    const char* name;
    std::string before, after;
    const char* kind;
    const char* title;
  };
  // Several cases sit just outside the compact scanner (a nested value, 22 digits, a float,
  // blanks), so the SAX pass decides them. Trailing text, a bad number, invalid UTF-8 or an
  // unclosed object make the after snapshot absent, so the line turns "deleted" with the before
  // title.
  const Case cases[] = {
      {"repeated title", R"({"title":"Old"})", R"({"title":"A","title":"B"})", "updated", "B"},
      {"repeated title ends non-text", "", R"({"title":"A","title":7})", "added", "repeated title ends non-text"},
      {"nested members", R"({"x":{"deletedAt":"d"}})", R"({"x":{"title":"In","deletedAt":"d"},"y":["title"]})",
       "updated", "nested members"},
      {"deletion then cleared", R"({"title":"T"})", R"({"deletedAt":"d","deletedAt":null,"title":"T"})",
       "updated", "T"},
      {"deletion as object", R"({"title":"T"})", R"({"deletedAt":{},"title":"T"})", "deleted", "T"},
      {"escaped title", "", R"({"title":"a\"b\u00e9"})", "added", "a\"b\u00e9"},
      {"trailing text", R"({"title":"T"})", R"({"title":"U"} x)", "deleted", "T"},
      {"deepest accepted", "", nest(128), "added", "nested"},
      {"one level too deep", R"({"title":"T"})", nest(129), "deleted", "T"},
      // The compact flat form the core writes, and texts just outside it.
      {"compact flat", R"({"deletedAt":null,"sortOrder":-12,"title":"Plain","x":true,"y":false})",
       "{\"deletedAt\":\"2026-03-02 09:00:00\",\"sortOrder\":0,\"title\":\"Caf\xC3\xA9\"}", "deleted", "Caf\xC3\xA9"},
      {"deletion as a number", R"({"title":"T"})", R"({"deletedAt":0,"title":"T"})", "deleted", "T"},
      {"title not text", R"({"title":"T"})", R"({"title":12})", "updated", "nested"},
      {"title null", R"({"title":"T"})", R"({"title":"U","title":null})", "updated", "nested"},
      {"empty object", R"({"title":"T"})", "{}", "updated", "nested"},
      {"invalid UTF-8", R"({"title":"T"})", "{\"title\":\"a\xFF\"}", "deleted", "T"},
      {"control character", R"({"title":"T"})", "{\"title\":\"a\x01\"}", "deleted", "T"},
      {"leading zero", R"({"title":"T"})", R"({"n":01,"title":"U"})", "deleted", "T"},
      {"minus alone", R"({"title":"T"})", R"({"n":-,"title":"U"})", "deleted", "T"},
      {"unclosed", R"({"title":"T"})", R"({"title":"U")", "deleted", "T"},
      {"long integer", R"({"title":"T"})", R"({"n":-1234567890123456789012,"title":"U"})", "updated", "U"},
      {"float", "", R"({"n":1.5e3,"title":"U"})", "added", "U"},
      {"blanks", "", "{ \"title\" : \"Sp\" }", "added", "Sp"},
      {"bare word", R"({"title":"T"})", R"({"n":nul,"title":"U"})", "deleted", "T"},
  };
  // All cases share one batch, so their changes come back in insertion order and line up with the
  // cases by index.
  Store s = memory_planner(clock_at(2026, 3, 2));
  for (const Case& c : cases) change(s, "b1", "2026-03-02 09:00:00", "task", c.name, c.before, c.after);
  auto page = read_activity(s, std::nullopt, std::nullopt);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->batches.size(), 1u);
  const auto& got = page->batches[0].changes;
  ASSERT_EQ(got.size(), std::size(cases));
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].kind, cases[i].kind) << cases[i].name;
    // "nested": the snapshot has no title of its own (an array at the top, a title that is not
    // text), so the line shows the entity's id.
    const std::string want = std::string(cases[i].title) == "nested" ? cases[i].name : cases[i].title;
    EXPECT_EQ(got[i].title, want) << cases[i].name;
  }
}

// b1 carries an undo stamp and b2 does not; b2 is newer and comes first, so undone is false at
// index 0 and true at index 1.
TEST(Activity, UndoneBatchStays) {
  Store s = memory_planner(clock_at(2026, 3, 2));
  change(s, "b1", "2026-03-02 09:00:00", "task", "t1", "", R"({"title":"A"})", "user", "Add", "2026-03-02 09:05:00");
  change(s, "b2", "2026-03-02 09:01:00", "task", "t2", "", R"({"title":"B"})");
  auto page = read_activity(s, std::nullopt, std::nullopt);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->batches.size(), 2u);
  EXPECT_FALSE(page->batches[0].undone);
  EXPECT_TRUE(page->batches[1].undone);
}

}  // namespace
}  // namespace quillary

namespace quillary {
namespace {

// The expected text has its members in alphabetical order, as nlohmann::json's default object type
// sorts keys on the way through parse_json.
TEST(ResultForms, MembersAndAbsentFields) {
  ActivityPage page;
  page.last_change_id = 7;
  page.batches.push_back(ActivityBatch{"b1", "2026-03-02 09:00:00", "user", "Add", true,
                                       {ActivityChange{"task", "t1", "added", "A"}}});
  // An absent field would show up here as a missing member, so the exact text pins every field
  // name and its camelCase form.
  EXPECT_EQ(activity_to_json(page).dump(),
            R"({"batches":[{"actor":"user","at":"2026-03-02 09:00:00","batchId":"b1","changes":[{"entity":"task","entityId":"t1","kind":"added","title":"A"}],"label":"Add","undone":true}],"lastChangeId":7})");
}

}  // namespace
}  // namespace quillary
