// The log's checkpoints on the Store's own thread: what the writer commits reads back whole, the
// log stays bounded and is restarted, a second writer is never refused, and closing in the middle
// of a checkpoint is clean.
#include "wal_checkpointer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "quillary/log.hpp"
#include "quillary/store.hpp"
#include "test_support.hpp"

namespace quillary {
namespace {

using testing::count_rows;
using testing::exec_sql;
using testing::TempDir;

// Bytes of one log frame (a page of the default size and its header).
constexpr std::uintmax_t kFrameBytes = 4096 + 24;
// The most the log may hold: where the committing call takes over, plus what one commit adds.
constexpr std::uintmax_t kMostLogBytes = (CALLER_CHECKPOINT_PAGES + 64) * kFrameBytes;
// The same while the thread runs, with room to spare: the committing call waits for a checkpoint
// of the thread already under way when the log reaches that point.
constexpr std::uintmax_t kMostLogBytesWithThread = (CALLER_CHECKPOINT_PAGES + CHECKPOINT_THRESHOLD_PAGES) * kFrameBytes;
constexpr std::uintmax_t kThresholdLogBytes = CHECKPOINT_THRESHOLD_PAGES * kFrameBytes;

std::filesystem::path log_of(const std::filesystem::path& db) { return db.string() + "-wal"; }

std::uintmax_t log_bytes(const std::filesystem::path& db) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(log_of(db), ec);
  return ec ? 0 : n;
}

Store open_planner(const std::filesystem::path& db) {
  auto s = open_store(db);
  EXPECT_TRUE(s) << format_core_error(s.error());
  return std::move(*s);
}

void make_rows_table(const std::filesystem::path& db) {
  Store s = open_planner(db);
  exec_sql(s, "CREATE TABLE rows_written(n INTEGER PRIMARY KEY, body BLOB NOT NULL)");
}

// One write as the core makes them: its own immediate transaction, a row of 1,000 bytes.
Result<void> write_row(Store& s, int64_t n) {
  return with_write_tx(s, [&]() -> Result<void> {
    auto st = s.prepare("INSERT INTO rows_written(n, body) VALUES(?1, randomblob(1000))");
    if (!st) return fail(st.error());
    if (auto b = st->bind_int(1, n); !b) return b;
    if (auto r = st->run(); !r) return fail(r.error());
    return {};
  });
}

// Writes rows 0 .. count-1, one commit each; answers the log's largest size seen after a commit,
// or the error of the first write that failed.
Result<std::uintmax_t> write_rows_watching_log(Store& s, const std::filesystem::path& db, int count) {
  std::uintmax_t largest = 0;
  for (int i = 0; i < count; ++i) {
    if (auto w = write_row(s, i); !w) return fail(w.error());
    largest = std::max(largest, log_bytes(db));
  }
  return largest;
}

// The file read back by a fresh connection: integrity, and rows 0 .. count-1 each whole.
void expect_reads_back_whole(const std::filesystem::path& db, int64_t count) {
  Store s = open_planner(db);
  auto st = s.prepare("PRAGMA integrity_check");
  ASSERT_TRUE(st);
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(*st->column_text(0), "ok");
  st = Statement();
  EXPECT_EQ(count_rows(s, "SELECT count(*) FROM rows_written"), count);
  EXPECT_EQ(count_rows(s, "SELECT count(*) FROM rows_written WHERE n BETWEEN 0 AND " + std::to_string(count - 1) +
                              " AND length(body) = 1000"),
            count);
}

TEST(WalCheckpointer, TenThousandWritesReadBackWholeWithTheLogBoundedAndRestarted) {
  TempDir tmp;
  const auto db = tmp.dir / "quillary.db";
  make_rows_table(db);
  constexpr int kWrites = 10000;
  std::uintmax_t largest_log = 0;
  {
    Store s = open_planner(db);
    WalCheckpointer* c = checkpointer_of(s);
    ASSERT_NE(c, nullptr);
    auto written = write_rows_watching_log(s, db, kWrites);
    ASSERT_TRUE(written) << format_core_error(written.error());
    largest_log = *written;
    const auto stats = c->stats();
    EXPECT_GT(stats.passes, 0u);
    EXPECT_EQ(stats.last_error, std::nullopt);
    // Every write adds at least one frame: the log would be about 40 MB had it never restarted.
    EXPECT_GT(largest_log, kThresholdLogBytes);
    EXPECT_LE(largest_log, kMostLogBytesWithThread);
  }
  // Closing runs the final checkpoint and removes the log, as it always did.
  EXPECT_FALSE(std::filesystem::exists(log_of(db)));
  expect_reads_back_whole(db, kWrites);
}

TEST(WalCheckpointer, FarAboveTheThresholdTheCommittingCallCheckpoints) {
  TempDir tmp;
  const auto db = tmp.dir / "quillary.db";
  make_rows_table(db);
  constexpr int kWrites = 6000;
  std::uintmax_t largest_log = 0;
  {
    Store s = open_planner(db);
    WalCheckpointer* c = checkpointer_of(s);
    ASSERT_NE(c, nullptr);
    c->pause(true);  // a thread that does not keep up at all
    auto written = write_rows_watching_log(s, db, kWrites);
    ASSERT_TRUE(written) << format_core_error(written.error());
    largest_log = *written;
    const auto stats = c->stats();
    EXPECT_EQ(stats.started, 0u);
    EXPECT_GT(stats.caller_checkpoints, 0u);
    EXPECT_EQ(stats.last_error, std::nullopt);
    EXPECT_GT(largest_log, CALLER_CHECKPOINT_PAGES * kFrameBytes);
    EXPECT_LE(largest_log, kMostLogBytes);
    c->pause(false);
  }
  expect_reads_back_whole(db, kWrites);
}

// Two Stores on one file, as the desktop program and the assistant server: each has its own
// checkpointer, and neither's checkpoints refuse or fail the other's writes.
TEST(WalCheckpointer, TwoWritersWithTheirOwnCheckpointersAreNeverRefused) {
  TempDir tmp;
  const auto db = tmp.dir / "quillary.db";
  make_rows_table(db);
  constexpr int kWritesEach = 4000;
  std::atomic<int> refused{0};
  std::vector<std::string> failures(2);
  std::atomic<uint64_t> passes{0};
  auto writer = [&](int who) {
    Store s = open_planner(db);
    for (int i = 0; i < kWritesEach; ++i) {
      if (auto w = write_row(s, int64_t{who} * kWritesEach + i); !w) {
        ++refused;
        failures[who] = format_core_error(w.error());
      }
    }
    const auto stats = checkpointer_of(s)->stats();
    passes += stats.passes;
    if (stats.last_error) failures[who] = format_core_error(*stats.last_error);
  };
  std::thread first(writer, 0);
  std::thread second(writer, 1);
  first.join();
  second.join();
  EXPECT_EQ(refused.load(), 0) << failures[0] << failures[1];
  EXPECT_EQ(failures[0] + failures[1], "");
  EXPECT_GT(passes.load(), 0u);
  expect_reads_back_whole(db, 2 * kWritesEach);
}

TEST(WalCheckpointer, ClosingWhileACheckpointRunsIsClean) {
  TempDir tmp;
  const auto db = tmp.dir / "quillary.db";
  make_rows_table(db);
  int64_t written = 0;
  for (int round = 0; round < 8; ++round) {
    {
      Store s = open_planner(db);
      WalCheckpointer* c = checkpointer_of(s);
      ASSERT_NE(c, nullptr);
      c->pause(true);
      while (log_bytes(db) <= kThresholdLogBytes + 16 * kFrameBytes) ASSERT_TRUE(write_row(s, written++));
      c->pause(false);
      // Close as soon as the thread has begun its checkpoint (it takes a few milliseconds of syncs).
      while (c->stats().started == 0) std::this_thread::yield();
    }
    EXPECT_FALSE(std::filesystem::exists(log_of(db))) << "round " << round;
  }
  expect_reads_back_whole(db, written);
}

TEST(WalCheckpointer, AStoreWithoutAFileHasNoneAndNoWarning) {
  std::vector<std::string> warnings;
  auto previous = set_warning_sink([&](std::string_view m) { warnings.emplace_back(m); });
  for (const char* path : {":memory:", "file:scratch-planner?mode=memory"}) {
    auto s = open_store(path);
    ASSERT_TRUE(s) << path << ": " << format_core_error(s.error());
    EXPECT_EQ(checkpointer_of(*s), nullptr) << path;
  }
  set_warning_sink(std::move(previous));
  EXPECT_TRUE(warnings.empty()) << warnings.front();
}

}  // namespace
}  // namespace quillary
