#include "features/export_snapshot.hpp"

#include <quillary/records.hpp>

#include "features/test_support.hpp"

namespace quillary::desktop {
namespace {

using namespace testing;

std::string core_bytes(Store& s) {
  auto doc = build_export_document(s);
  EXPECT_TRUE(doc);
  return write_export_document(*doc) + "\n";
}

std::string snapshot_bytes(Store& s) {
  auto snap = snapshot_export(s);
  EXPECT_TRUE(snap) << snap.error().message;
  return render_export_snapshot(*snap);
}

TEST(ExportSnapshot, WritesTheCoreWritersBytes) {
  {
    // Nothing but settings.
    auto s = open_memory_store({2026, 3, 10, 9, 30, 0});
    ASSERT_TRUE(s);
    EXPECT_EQ(snapshot_bytes(*s), core_bytes(*s));
  }
  Store s = small_planner();
  // Ties in date and sort order (ordered by id), undated tasks, negative and large sort orders,
  // deleted tasks, every kind of text the writer escapes, and invalid UTF-8.
  const char* dates[] = {"2026-03-10", "2026-03-10", "2025-12-31", nullptr, nullptr, "2026-03-09", "2030-01-01"};
  const int64_t orders[] = {5, 5, -3, 7, -9000000000, 0, 1};
  for (int i = 0; i < 7; ++i) {
    Task t = make_task("t-extra-" + std::to_string(9 - i) + "x", "T\"\\/\b\f\n\r\t\x1f\x7f é 中 \xF0\x9F\x98\x80",
                       dates[i] ? std::optional<std::string>(dates[i]) : std::nullopt, orders[i]);
    t.note = std::string("bad \xC3\x28 \xFF\xFE end \xE2\x82", 19);
    if (i == 3) t.deleted_at = "2026-03-01 10:00:00";
    if (i == 4) {
      t.source = "agent";
      t.source_ref = "ref-1";
      t.created_by = std::nullopt;
    }
    ASSERT_TRUE(insert_task(s, t));
  }
  const std::string expected = core_bytes(s);
  EXPECT_EQ(snapshot_bytes(s), expected);

  // The pieces given to a sink add up to the same bytes; a sink failure is answered.
  auto snap = snapshot_export(s);
  std::string joined;
  ASSERT_TRUE(render_export_snapshot(*snap, [&](std::string_view p) -> Result<void> {
    joined.append(p);
    return {};
  }));
  EXPECT_EQ(joined, expected);
  auto failed = render_export_snapshot(*snap, [](std::string_view) -> Result<void> { return fail(codes::io, "full"); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "full");
}

TEST(ExportSnapshot, ManyTasksComeOutInTheCoresOrder) {
  auto s = open_memory_store({2026, 3, 10, 9, 30, 0});
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->exec("BEGIN"));
  for (int i = 0; i < 3000; ++i) {
    const int k = (i * 7919) % 3000;
    std::optional<std::string> date;
    if (k % 9 != 0) date = "2026-0" + std::to_string(1 + k % 9) + "-1" + std::to_string(k % 10);
    ASSERT_TRUE(insert_task(*s, make_task("task-" + std::to_string(k), "Task " + std::to_string(i), date, k % 13)));
  }
  ASSERT_TRUE(s->exec("COMMIT"));
  EXPECT_EQ(snapshot_bytes(*s), core_bytes(*s));
}

TEST(ExportSnapshot, CellsOfTheWrongTypeGoThroughTheCoresReader) {
  // A title stored as bytes, a sort order stored as a word: the core refuses them, and so does
  // the export, with the core's words.
  for (const char* change : {"UPDATE tasks SET title = x'41' WHERE id = 't-standup-1'",
                             "UPDATE tasks SET sort_order = 'seven' WHERE id = 't-standup-1'"}) {
    SCOPED_TRACE(change);
    Store s = small_planner();
    ASSERT_TRUE(s.exec(change));
    auto core = build_export_document(s);
    ASSERT_FALSE(core);
    auto snap = snapshot_export(s);
    ASSERT_FALSE(snap);
    EXPECT_EQ(snap.error().code, core.error().code);
    EXPECT_EQ(snap.error().message, core.error().message);
  }
}

}  // namespace
}  // namespace quillary::desktop

namespace quillary::desktop {
namespace {

using namespace testing;

TEST(ExportSnapshot, OneStateOfTheFileAndNoTransactionLeftOpen) {
  ScratchDir dir;
  auto a = open_store(dir / "q.db", fixed_clock({2026, 3, 10, 9, 30, 0}));
  ASSERT_TRUE(a);
  ASSERT_TRUE(insert_task(*a, make_task("t-first-01", "First", "2026-03-10", 0)));
  auto snap = snapshot_export(*a);
  ASSERT_TRUE(snap);
  EXPECT_FALSE(a->in_transaction());
  // Another connection can write right after (no lock is left behind).
  auto b = open_store(dir / "q.db", fixed_clock({2026, 3, 10, 9, 30, 0}));
  ASSERT_TRUE(b);
  ASSERT_TRUE(insert_task(*b, make_task("t-second-1", "Second", "2026-03-10", 1)));
  EXPECT_EQ(snapshot_bytes(*a), core_bytes(*a));
}

}  // namespace
}  // namespace quillary::desktop
