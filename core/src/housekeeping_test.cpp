/*
 * Tests the retention purge, backup naming, pruning order and the once-a-day backup, using fixed
 * clocks so each stamp is known in advance; names_in and touch inspect and fill backup folders.
 */
#include "quillary/housekeeping.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "quillary/meta.hpp"
#include "reads_test_support.hpp"

namespace quillary {
namespace {

using namespace quillary::testing;
namespace fs = std::filesystem;

// Lists the bare file names in a folder, sorted, so sets can be compared directly.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Creates or overwrites a one-byte file; the content does not matter, only the name.
void touch(const fs::path& p) { std::ofstream(p) << "x"; }

TEST(Housekeeping, PurgesOnlyWhatIsOlderThanThirtyDays) {
  // 2026-03-31 09:00:00 minus 30 days is 2026-03-01 09:00:00 (wall clock, across the DST change).
  Store s = memory_planner(clock_at(2026, 3, 31, 9, 0, 0));
  Task old_del = task("t-old-del", "Old", "2026-02-01");
  // One second before the cutoff, so it is purged.
  old_del.deleted_at = "2026-03-01 08:59:59";
  Task edge_del = task("t-edge-del", "Edge", "2026-02-01");
  // Exactly at the cutoff; the strict '<' keeps it.
  edge_del.deleted_at = "2026-03-01 09:00:00";
  // Has no deleted_at, so age alone never removes it.
  Task old_live = task("t-old-live", "Old but live", "2026-01-01");
  for (const Task& t : {old_del, edge_del, old_live}) put(s, t);
  exec_sql(s, "UPDATE tasks SET note = 'x' WHERE id = 't-edge-del'");  // keeps its search_ref row
  exec_sql(s,
       "INSERT INTO changes (batch_id, at, actor, label, entity, entity_id) VALUES "
       "('b1', '2026-03-01 08:59:59', 'user', 'l', 'task', 'x'),"
       "('b2', '2026-03-01 09:00:00', 'user', 'l', 'task', 'x'),"
       "('b3', '2026-03-30 10:00:00', 'user', 'l', 'task', 'x')");

  auto r = housekeeping(s);
  ASSERT_TRUE(r) << format_core_error(r.error());
  EXPECT_EQ(count_rows(s, "SELECT COUNT(*) FROM tasks WHERE id = 't-old-del'"), 0);
  EXPECT_EQ(count_rows(s, "SELECT COUNT(*) FROM tasks"), 2);
  // The purged task's search_ref row is expected to be gone as well.
  EXPECT_EQ(count_rows(s, "SELECT COUNT(*) FROM search_ref WHERE ref = 't-old-del'"), 0);
  // b1 is before the cutoff; b2 at it and b3 after it stay.
  EXPECT_EQ(count_rows(s, "SELECT COUNT(*) FROM changes"), 2);
  EXPECT_EQ(count_rows(s, "SELECT COUNT(*) FROM changes WHERE batch_id = 'b1'"), 0);
  // The write transaction must have ended.
  EXPECT_FALSE(s.in_transaction());
}

TEST(Backup, NamesWithinOneSecondGetCounters) {
  ScratchDir dir;
  Store s = open_file_store(dir.path() / "q.db", clock_at(2026, 3, 2, 9, 0, 0));
  std::vector<std::string> names;
  // The clock is fixed, so all three share the stamp 20260302-090000 and differ only by counter.
  for (int i = 0; i < 3; ++i) {
    auto p = make_backup(s);
    ASSERT_TRUE(p) << format_core_error(p.error());
    EXPECT_EQ(p->parent_path(), dir.path() / "backups");
    EXPECT_TRUE(fs::is_regular_file(*p));
    names.push_back(p->filename().string());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"quillary-20260302-090000.db", "quillary-20260302-090000-2.db",
                                             "quillary-20260302-090000-3.db"}));
  // A backup is a working copy of the database.
  auto copy = open_store(dir.path() / "backups" / names[0]);
  ASSERT_TRUE(copy) << format_core_error(copy.error());
}

TEST(Backup, EighthRemovesTheOldest) {
  ScratchDir dir;
  Store s = open_file_store(dir.path() / "q.db", clock_at(2026, 3, 2, 9, 0, 0));
  const fs::path backups = dir.path() / "backups";
  // Seven backups a second apart fill the folder without any pruning.
  for (unsigned sec = 0; sec < 7; ++sec) {
    s.set_clock(fixed_clock(clock_at(2026, 3, 2, 9, 0, sec)));
    ASSERT_TRUE(make_backup(s));
  }
  EXPECT_EQ(names_in(backups).size(), 7u);
  s.set_clock(fixed_clock(clock_at(2026, 3, 2, 9, 0, 7)));
  auto p = make_backup(s);
  ASSERT_TRUE(p);
  auto names = names_in(backups);
  EXPECT_EQ(names.size(), 7u);
  // Of the eight, the lowest key, 090000, is the one removed.
  EXPECT_FALSE(names.count("quillary-20260302-090000.db"));
  EXPECT_TRUE(names.count("quillary-20260302-090007.db"));
}

TEST(Backup, PruneOrdersKeysAsText) {
  ScratchDir dir;
  // Counter 10 sorts below counter 9; a letter middle sorts above every stamp; "quillary-.db"
  // (12 bytes, empty key) sorts lowest; other names are not backups.
  for (const char* n : {"quillary-20260302-090000-9.db", "quillary-20260302-090000-10.db", "quillary-old.db",
                        "quillary-20260101-000000.db", "quillary-.db", "quillary.db", "quillary-20250101-000000.db.bak",
                        "notes.txt", "quillary-20260301-000000.db", "quillary-20260228-000000.db"}) {
    touch(dir.path() / n);
  }
  // With no just-written name all three places go to the highest keys: "old", then "…-9", then
  // "…-10"; the three dated files and "quillary-.db" are removed.
  auto r = prune_backups(dir.path(), "", 3);
  ASSERT_TRUE(r) << format_core_error(r.error());
  EXPECT_EQ(names_in(dir.path()),
            (std::set<std::string>{"quillary-old.db", "quillary-20260302-090000-9.db", "quillary-20260302-090000-10.db",
                                   "quillary.db", "quillary-20250101-000000.db.bak", "notes.txt"}));
}

TEST(Backup, FolderNamedLikeABackupFailsWithIoButTheNewFileStays) {
  ScratchDir dir;
  Store s = open_file_store(dir.path() / "q.db", clock_at(2026, 3, 2, 9, 0, 0));
  const fs::path backups = dir.path() / "backups";
  // A folder that looks like a backup ranks lowest, so pruning tries to unlink it: six files plus
  // the folder are seven others, one more than the six places left.
  fs::create_directories(backups / "quillary-20200101-000000.db");  // an empty folder
  for (int i = 1; i <= 6; ++i) touch(backups / ("quillary-2025010" + std::to_string(i) + "-000000.db"));
  auto p = make_backup(s);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().code, ErrorCode::io);
  // The copy exists even though the call failed, since pruning runs after writing.
  EXPECT_TRUE(fs::is_regular_file(backups / "quillary-20260302-090000.db"));
  EXPECT_TRUE(fs::is_directory(backups / "quillary-20200101-000000.db"));
}

TEST(Backup, InMemoryStoreHasNoBackupFolder) {
  ScratchDir dir;
  // Working in the scratch folder shows that no "backups" folder is created relative to it.
  fs::current_path(dir.path());
  Store s = memory_planner(clock_at(2026, 3, 2));
  auto p = make_backup(s);
  ASSERT_FALSE(p);
  EXPECT_EQ(format_core_error(p.error()), "no_db_file: in-memory databases have no backup directory");
  EXPECT_FALSE(fs::exists(dir.path() / "backups"));
  std::ostringstream log;
  daily_backup(s, log);
  EXPECT_EQ(log.str(), "[quillary] automatic backup failed: no_db_file: in-memory databases have no backup directory\n");
  // Restores a working folder outside the scratch folder.
  fs::current_path(fs::temp_directory_path());
}

TEST(Backup, FutureDatedBackupsNeverPushOutTheNewOne) {
  ScratchDir dir;
  Store s = open_file_store(dir.path() / "q.db", clock_at(2026, 3, 2, 9, 0, 0));
  const fs::path backups = dir.path() / "backups";
  fs::create_directories(backups);
  // Seven future-dated files all outrank the new 2026 stamp as text.
  for (int i = 1; i <= 7; ++i) touch(backups / ("quillary-2027010" + std::to_string(i) + "-000000.db"));
  // The new file is excluded from ranking, so it stays and only the lowest other, 20270101, goes.
  auto p = make_backup(s);
  ASSERT_TRUE(p) << format_core_error(p.error());
  EXPECT_TRUE(fs::is_regular_file(*p));
  auto names = names_in(backups);
  EXPECT_EQ(names.size(), 7u);
  EXPECT_TRUE(names.count("quillary-20260302-090000.db"));
  EXPECT_FALSE(names.count("quillary-20270101-000000.db"));  // the lowest of the others went
}

TEST(Backup, DailyBackupOncePerDay) {
  ScratchDir dir;
  Store s = open_file_store(dir.path() / "q.db", clock_at(2026, 3, 2, 9, 0, 0));
  std::ostringstream first;
  daily_backup(s, first);
  const std::string path = (dir.path() / "backups" / "quillary-20260302-090000.db").string();
  EXPECT_EQ(first.str(), "[quillary] backup written: " + path + "\n");
  auto last = meta_get(s, META_LAST_BACKUP_DATE);
  ASSERT_TRUE(last && *last);
  EXPECT_EQ(**last, "2026-03-02");

  // Same day, later hour: the stored date matches today, so nothing is written or logged.
  s.set_clock(fixed_clock(clock_at(2026, 3, 2, 18, 0, 0)));
  std::ostringstream second;
  daily_backup(s, second);
  EXPECT_EQ(second.str(), "");
  EXPECT_EQ(names_in(dir.path() / "backups").size(), 1u);

  // A stored date later than today (the clock was set back) still backs up and is overwritten.
  ASSERT_TRUE(meta_set(s, META_LAST_BACKUP_DATE, "2026-12-31"));
  std::ostringstream third;
  // 2026-12-31 differs from today, so a backup stamped 18:00:00 is written.
  daily_backup(s, third);
  EXPECT_EQ(third.str().rfind("[quillary] backup written: ", 0), 0u);
  EXPECT_EQ(**meta_get(s, META_LAST_BACKUP_DATE), "2026-03-02");
}

TEST(Backup, FailedBackupLeavesTheDateAlone) {
  ScratchDir dir;
  Store s = open_file_store(dir.path() / "q.db", clock_at(2026, 3, 2, 9, 0, 0));
  // A plain file named "backups" makes creating the folder fail with an io error.
  touch(dir.path() / "backups");  // a file where the folder should be
  std::ostringstream log;
  daily_backup(s, log);
  EXPECT_EQ(log.str().rfind("[quillary] automatic backup failed: io: ", 0), 0u) << log.str();
  auto last = meta_get(s, META_LAST_BACKUP_DATE);
  ASSERT_TRUE(last);
  // The meta value is still absent, since the date is saved only after a successful copy.
  EXPECT_FALSE(*last);
}

TEST(Backup, BareFileNameUsesTheWorkingFolder) {
  ScratchDir dir;
  fs::current_path(dir.path());
  {
    Store s = open_file_store("plain.db", clock_at(2026, 3, 2, 9, 0, 0));
    auto p = make_backup(s);
    ASSERT_TRUE(p) << format_core_error(p.error());
    // The parent of "plain.db" is empty, so the folder and the returned path are relative:
    // "backups/…".
    EXPECT_EQ(p->string(), "backups/quillary-20260302-090000.db");
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "backups" / "quillary-20260302-090000.db"));
  }
  fs::current_path(fs::temp_directory_path());
}

}  // namespace
}  // namespace quillary
