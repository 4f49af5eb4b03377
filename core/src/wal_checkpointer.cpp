#include "wal_checkpointer.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "quillary/log.hpp"
#include "quillary/store.hpp"

namespace quillary {

struct WalCheckpointer::State {
  sqlite3* writer = nullptr;
  sqlite3* own = nullptr;  // used by the thread only, once started
  std::thread thread;

  mutable std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable pass_done;
  bool pending = false;
  bool in_pass = false;  // the thread's checkpoint is under way
  bool paused = false;
  bool stopping = false;
  // Set while the log is over CALLER_CHECKPOINT_PAGES: the committing calls checkpoint. Written
  // only by the writer's thread (under the mutex), so that thread may read it without.
  bool caller_turn = false;
  // The log's length in pages when the thread's last checkpoint ran; 0 once the log has been
  // restarted since. A checkpoint syncs the log and the database even for a few pages, so the
  // thread runs again only when a threshold's worth has been added since its last checkpoint (a
  // writer that commits while a checkpoint runs would otherwise keep it syncing without a pause).
  std::atomic<int> covered{0};
  Stats stats;
  bool failing = false;  // the latest checkpoint failed (beyond busy or locked)

  ~State() {
    if (own != nullptr) sqlite3_close_v2(own);
  }

  // Called by the writer's commit (the log holds `pages` pages). Returns nothing the commit
  // could fail on.
  void committed(sqlite3* db, const char* name, int pages) {
    if (pages >= CALLER_CHECKPOINT_PAGES) {
      // The thread has not kept up: from here the committing calls checkpoint, as SQLite's own
      // rule does at every commit over its threshold, and the thread starts no pass of its own
      // until the log has been restarted. A pass of the thread still under way is waited for
      // (it never waits for this connection), so the log cannot outgrow the bound while it runs.
      if (!caller_turn) {
        std::unique_lock lock(mutex);
        caller_turn = true;
        pending = false;
        pass_done.wait(lock, [&] { return !in_pass; });
      }
      const int rc = sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      std::optional<CoreError> failure;
      if (!ends_quietly(rc)) failure = sqlite_error_to_core(db, rc);
      record(failure, [](Stats& s) { ++s.caller_checkpoints; });
      return;
    }
    if (pages < CHECKPOINT_THRESHOLD_PAGES) {
      if (covered.load(std::memory_order_relaxed) != 0) covered.store(0, std::memory_order_relaxed);
      if (!caller_turn) return;
    } else if (const int seen = covered.load(std::memory_order_relaxed);
               !caller_turn && pages >= seen && pages - seen < CHECKPOINT_THRESHOLD_PAGES) {
      return;
    }
    std::lock_guard lock(mutex);
    caller_turn = false;
    if (pages < CHECKPOINT_THRESHOLD_PAGES || pending) return;
    pending = true;
    wake.notify_one();
  }

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return stopping || (pending && !paused && !caller_turn); });
      if (stopping) return;
      pending = false;
      in_pass = true;
      ++stats.started;
      lock.unlock();
      int log_pages = 0;
      const int rc = sqlite3_wal_checkpoint_v2(own, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log_pages, nullptr);
      if (rc == SQLITE_OK && log_pages > 0) covered.store(log_pages, std::memory_order_relaxed);
      std::optional<CoreError> failure;
      if (!ends_quietly(rc)) failure = sqlite_error_to_core(own, rc);
      const bool busy = rc != SQLITE_OK && failure == std::nullopt;
      record(failure, [busy](Stats& s) {
        ++s.passes;
        if (busy) ++s.busy_passes;
      });
      lock.lock();
      in_pass = false;
      pass_done.notify_all();
    }
  }

  // SQLITE_OK, or a checkpoint that could not run now and is tried again at the next signal.
  static bool ends_quietly(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_OK || primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
  }

  // Counts a checkpoint and keeps its failure. A failure is warned about once while it repeats
  // (a failing checkpoint in the committing call would otherwise warn at every commit).
  template <class Count>
  void record(const std::optional<CoreError>& failure, Count count) {
    bool repeated = false;
    {
      std::lock_guard lock(mutex);
      count(stats);
      if (failure) {
        repeated = failing && stats.last_error && stats.last_error->code == failure->code &&
                   stats.last_error->message == failure->message;
        stats.last_error = failure;
      }
      failing = failure.has_value();
    }
    if (failure && !repeated) warn("checkpoint of the write-ahead log failed: " + format_core_error(*failure));
  }
};

namespace {

int on_commit(void* state, sqlite3* db, const char* name, int pages) {
  static_cast<WalCheckpointer::State*>(state)->committed(db, name, pages);
  return SQLITE_OK;
}

}  // namespace

Result<std::unique_ptr<WalCheckpointer>> WalCheckpointer::start(sqlite3* writer, const char* vfs) {
  // The file the writer really opened (URI parameters and the like already resolved).
  const char* file = sqlite3_db_filename(writer, "main");
  // A temporary or in-memory database (a URI can name one) has no log to checkpoint.
  if (file == nullptr || file[0] == '\0') return std::unique_ptr<WalCheckpointer>();

  auto state = std::make_unique<State>();
  state->writer = writer;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  if (int rc = sqlite3_open_v2(file, &state->own, flags, vfs); rc != SQLITE_OK) {
    if (state->own == nullptr) return fail(db_layer_error(sqlite3_errstr(rc)));
    return fail(sqlite_error_to_core(state->own, rc));
  }
  sqlite3_busy_timeout(state->own, BUSY_TIMEOUT_MS);
  // The same synchronous level as the writer, so a checkpoint syncs exactly what it synced
  // there. Reading the schema version opens the log: a checkpoint on a connection that has never
  // read the file would find no log and do nothing.
  if (int rc = sqlite3_exec(state->own, "PRAGMA synchronous = NORMAL; PRAGMA schema_version;", nullptr, nullptr,
                            nullptr);
      rc != SQLITE_OK) {
    return fail(sqlite_error_to_core(state->own, rc));
  }

  State* s = state.get();
  try {
    s->thread = std::thread([s] { s->run(); });
  } catch (const std::system_error& e) {
    return fail(db_layer_error(std::string("cannot start the checkpoint thread: ") + e.what()));
  }
  sqlite3_wal_autocheckpoint(writer, 0);
  sqlite3_wal_hook(writer, on_commit, s);
  return std::unique_ptr<WalCheckpointer>(new WalCheckpointer(std::move(state)));
}

WalCheckpointer::WalCheckpointer(std::unique_ptr<State> state) : state_(std::move(state)) {}

WalCheckpointer::~WalCheckpointer() {
  sqlite3_wal_hook(state_->writer, nullptr, nullptr);
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_one();
  state_->thread.join();
  // ~State closes the thread's connection.
}

WalCheckpointer::Stats WalCheckpointer::stats() const {
  std::lock_guard lock(state_->mutex);
  return state_->stats;
}

void WalCheckpointer::pause(bool paused) {
  {
    std::lock_guard lock(state_->mutex);
    state_->paused = paused;
  }
  state_->wake.notify_one();
}

}  // namespace quillary
