#pragma once
// Checkpoints of a Store's write-ahead log, run on a thread of their own instead of inside the
// committing call.
//
// SQLite's own rule checkpoints the log inside the commit that takes it past 1000 pages, on the
// caller's thread, and that checkpoint waits for two syncs (the log's, then the database's). Here
// the writing connection's commit hook only signals a thread owned by the checkpointer, which runs
// a PASSIVE checkpoint on a connection of its own to the same file. Nothing else changes: the
// same threshold, the same synchronous level on both connections, every sync still done (on the
// other thread), and a commit guarantees exactly what it did before (in WAL mode with synchronous
// NORMAL a commit never waited for a sync; the checkpoint's syncs protect the database file, not
// the commit).
// - The thread checkpoints when a commit leaves the log at 1000 pages or more and at least 1000
//   pages longer than at its previous checkpoint: a checkpoint syncs even for a few pages, and a
//   writer that keeps committing while one runs would otherwise keep the thread syncing nonstop.
//   The log can only be restarted after a checkpoint that took in every frame, which a writer
//   committing all the time never leaves to the thread; for such a writer the rule below
//   restarts the log.
// - A PASSIVE checkpoint never waits for readers or writers. SQLITE_BUSY or SQLITE_LOCKED from it
//   (another program's checkpoint holds the file's checkpoint lock, a reader holds old frames) is
//   normal: the next commit over the threshold signals again.
// - Any other failure is kept (`Stats::last_error`) and handed to `warn`; it never fails a commit.
// - Should the log reach four times the threshold all the same (a writer faster than the thread,
//   or a stalled thread), the commit that finds it there checkpoints on the caller's thread as
//   SQLite's own rule would, after waiting for a pass of the thread under way (which never waits
//   for the writer), so the log cannot grow past that point by more than one commit.
// - Destruction stops the thread (a pass under way finishes first), joins it and closes the
//   thread's connection; the writing connection, closed after it, is then the file's last
//   connection in this process and runs the final checkpoint on close as before.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "quillary/error.hpp"

namespace quillary {

class Store;

// Log size, in pages, from which a commit asks for a checkpoint (SQLite's default threshold).
inline constexpr int CHECKPOINT_THRESHOLD_PAGES = 1000;
// Log size, in pages, from which the committing call checkpoints by itself.
inline constexpr int CALLER_CHECKPOINT_PAGES = 4 * CHECKPOINT_THRESHOLD_PAGES;

class WalCheckpointer {
 public:
  // What the checkpointer has done so far.
  struct Stats {
    uint64_t started = 0;             // checkpoints begun on the thread
    uint64_t passes = 0;              // of those, finished (complete or not)
    uint64_t busy_passes = 0;         // of those, ended by SQLITE_BUSY or SQLITE_LOCKED
    uint64_t caller_checkpoints = 0;  // checkpoints run by a committing call
    std::optional<CoreError> last_error;  // the latest failure other than busy or locked
  };

  // Opens a second connection to the writer's database file through the file layer `vfs` (null:
  // the default one), with the writer's busy timeout and synchronous level, starts the thread and replaces the
  // writer's commit hook with its own (SQLite's automatic checkpoint is switched off). On
  // failure nothing is changed on `writer` and the error is returned. Null, and nothing changed,
  // for a connection without a database file (temporary or in memory).
  static Result<std::unique_ptr<WalCheckpointer>> start(sqlite3* writer, const char* vfs);

  ~WalCheckpointer();
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;

  Stats stats() const;

  // Holds the thread before its next pass until resumed (tests of the caller's fallback).
  void pause(bool paused);

  struct State;

 private:
  explicit WalCheckpointer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The checkpointer of `store`: null for an in-memory database, or when none could be started
// (SQLite's own checkpoint in the committing call then stays on).
WalCheckpointer* checkpointer_of(Store& store);

}  // namespace quillary
