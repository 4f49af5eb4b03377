#pragma once
// The core's database handle and the rules every database access follows.
//
// One `Store` per process: an optional file path (none for ":memory:"), one SQLite connection with
// a cache of 64 prepared statements, and a clock. The connection is opened without SQLite's own
// mutex, so a Store must never be used by two threads at once: each front end keeps it behind a
// lock of its own and holds that lock for one whole core call.
//
// A Store on a file also owns a thread with a second connection of its own that checkpoints the
// write-ahead log once it holds 1000 pages, so that no committing call waits for the checkpoint's
// syncs; a commit that finds the log at four times that checkpoints by itself. The thread is
// stopped and joined when the Store is dropped, before the connection closes.
//
// Every write of the core follows one pattern (see `with_write_tx`): read the clock once, "BEGIN
// IMMEDIATE", the statements, "COMMIT", then `rollback_open_tx`. Between processes only SQLite's
// locking applies: write-ahead logging and a busy timeout of 3000 ms; a database still busy after
// that is reported with code "db" and the engine's "database is locked".
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "quillary/dates.hpp"
#include "quillary/error.hpp"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace quillary {

// Name of the database file inside the data folder.
inline constexpr std::string_view DB_FILE_NAME = "quillary.db";
// Environment variable that names the database file for both programs.
inline constexpr std::string_view DB_ENV_VAR = "QUILLARY_DB";
// The path text that opens an in-memory database (exact, case-sensitive, untrimmed).
inline constexpr std::string_view MEMORY_DB_PATH = ":memory:";
// Busy timeout of every connection, in milliseconds.
inline constexpr int BUSY_TIMEOUT_MS = 3000;
// Number of prepared statements the connection keeps: enough for the working set of the two
// programs (a round of day page, writes, undo, redo, search, activity and month summary prepares
// under 40 distinct texts), so that a statement is prepared once per connection.
inline constexpr std::size_t STATEMENT_CACHE_SIZE = 64;

// The clock of a Store: answers the current local date and time without a time zone.
using Clock = std::function<LocalDateTime()>;

// A clock that always answers `t` (tests).
Clock fixed_clock(LocalDateTime t);

// The two text forms of ONE clock reading. Every operation that stamps or compares with the time
// reads the clock once and uses both texts from that reading, so they never straddle midnight.
struct ClockReading {
  LocalDateTime at;
  std::string now;    // "YYYY-MM-DD HH:MM:SS"
  std::string today;  // "YYYY-MM-DD"
};

class Store;
namespace detail {
struct StoreImpl;
struct StoreAccess;
}

// The text of a value read from SQLite (a cell or a function's argument) as a view into it: valid
// while the value is. Empty for NULL.
std::string_view value_text(sqlite3_value* v);

// A prepared statement lent out by the Store's statement cache. Releasing the handle (destruction
// or move-assignment) always resets the statement and clears its bindings, so a cached statement
// never keeps a read snapshot open and never carries old parameters into its next use. A handle
// must not outlive its Store.
//
// Columns and parameters are numbered as in SQLite: parameters from 1, columns from 0.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  explicit operator bool() const { return stmt_ != nullptr; }
  sqlite3_stmt* raw() const { return stmt_; }

  // Binding. Text is bound as UTF-8 text (copied), integers as 64-bit integers, none as NULL.
  Result<void> bind_text(int index, std::string_view text);
  Result<void> bind_int(int index, int64_t value);
  Result<void> bind_null(int index);
  Result<void> bind_opt_text(int index, const std::optional<std::string>& text);
  Result<void> bind_opt_int(int index, std::optional<int64_t> value);
  // Number of parameters the statement holds.
  int parameter_count() const;

  // One step: true when a row is ready, false when the statement has finished.
  Result<bool> step();
  // Runs the statement to its end (rows, if any, are skipped); returns the number of rows changed
  // by it (sqlite3_changes after the run).
  Result<int64_t> run();

  // Column access on the current row. The typed readers are strict: a text reader needs a TEXT
  // value, an integer reader an INTEGER value; the optional forms accept NULL as none. Anything else
  // fails with code "db" naming the column.
  int column_count() const;
  int column_type(int col) const;  // SQLITE_INTEGER, SQLITE_TEXT, SQLITE_NULL, ...
  Result<std::string> column_text(int col) const;
  Result<std::optional<std::string>> column_opt_text(int col) const;
  // The text readers without the copy: the text points into the row and is valid until the
  // statement steps on or is reset.
  Result<std::string_view> column_text_view(int col) const;
  Result<std::optional<std::string_view>> column_opt_text_view(int col) const;
  Result<int64_t> column_int(int col) const;
  Result<std::optional<int64_t>> column_opt_int(int col) const;

 private:
  friend class Store;
  friend struct detail::StoreImpl;
  Statement(detail::StoreImpl* owner, sqlite3_stmt* stmt) : owner_(owner), stmt_(stmt) {}
  void release() noexcept;

  detail::StoreImpl* owner_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// The core's database handle. Move-only; dropping it finalizes the cached statements and closes
// the connection.
class Store {
 public:
  Store(Store&&) noexcept;
  Store& operator=(Store&&) noexcept;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();

  // The database file; none for an in-memory database.
  const std::optional<std::filesystem::path>& path() const;
  // The connection (for the few places that need the raw handle; never close it).
  sqlite3* db() const;

  // The clock. `read_clock` takes ONE reading; `now` and `today` each take a reading of their own
  // and are meant for operations that need only one of the two texts.
  ClockReading read_clock() const;
  std::string now() const;
  std::string today() const;
  // Replaces the clock (tests, or a front end that installs its own).
  void set_clock(Clock clock);

  // A statement from the cache, keyed by its SQL text (a hashed lookup): prepared once, reused
  // afterwards. When the cache already holds STATEMENT_CACHE_SIZE statements, the least recently
  // used idle one is finalized. If the same text is already lent out (a nested use), a fresh
  // uncached statement is prepared for this use. SQL text with more than one statement, or with
  // none, fails with code "db".
  Result<Statement> prepare(std::string_view sql);
  // Runs SQL text of zero or more statements as one batch, outside the cache (sqlite3_exec);
  // result rows are discarded.
  Result<void> exec(std::string_view sql);
  // Runs one statement with no parameters through the cache, to its end.
  Result<void> exec_cached(std::string_view sql);

  // True while the connection is inside a transaction (not in autocommit mode).
  bool in_transaction() const;
  // Number of statements currently held in the cache (lent out or idle).
  std::size_t cached_statement_count() const;

 private:
  friend Result<Store> open_store(const std::filesystem::path& path, Clock clock);
  friend struct detail::StoreAccess;
  explicit Store(std::unique_ptr<detail::StoreImpl> impl);
  std::unique_ptr<detail::StoreImpl> impl_;
};

// Where the database file lives: $QUILLARY_DB when it is set, valid UTF-8 and not blank after
// trimming Unicode white space at both ends (then used untrimmed); otherwise
// <data>/<APP_ID>/quillary.db, where <data> is the XDG data folder of folders.hpp
// ($XDG_DATA_HOME when absolute, else <home>/.local/share; "." with no home folder at all).
// Both programs find the planner through this one function. Never fails.
std::filesystem::path resolve_db_path();

// Opens the database at `path` and brings it to the current schema: ":memory:" opens an in-memory
// database; otherwise the missing folders above the file are created (0777 before the umask;
// failure: code "io"). The connection is opened read-write, created when missing, with URI file
// names, without SQLite's mutex and with extended result codes; busy timeout 3000 ms;
// journal_mode WAL (the answer is not checked); foreign_keys ON; synchronous NORMAL; then
// `migrate`. Any failure closes the connection and is returned (SQLite failures as "db" or
// "constraint", a newer file as "schema_too_new"). After a successful migration the auxiliary
// indexes are added (aux_indexes.hpp); failing to add them is a warning, never a failure of the
// open. Then the checkpoint thread starts (a file only); should it fail to start, that is a
// warning and SQLite's own checkpoint in the committing call stays on. The path goes to SQLite as its raw bytes.
// The Store gets the system local clock unless another clock is given.
Result<Store> open_store(const std::filesystem::path& path, Clock clock);
Result<Store> open_store(const std::filesystem::path& path);

// An in-memory, migrated database whose clock always answers `t` (tests).
Result<Store> open_memory_store(LocalDateTime t);

// Executes "ROLLBACK" when the store's connection is still inside a transaction; never fails (a
// failure of the ROLLBACK itself is dropped).
void rollback_open_tx(Store& store) noexcept;

namespace detail {
// Runs `work` between `begin_sql` and "COMMIT"; see with_write_tx and with_read_tx.
template <class F>
auto run_in_tx(Store& store, std::string_view begin_sql, F& work) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  if (auto begun = store.exec_cached(begin_sql); !begun) {
    // Nothing of ours is open; a transaction the caller already holds is left alone.
    return R(std::unexpect, std::move(begun.error()));
  }
  // From here on, whatever way this function is left, nothing stays open.
  struct RollbackGuard {
    Store& store;
    ~RollbackGuard() { rollback_open_tx(store); }
  } guard{store};
  R result = work();
  if (!result) return result;
  if (auto committed = store.exec_cached("COMMIT"); !committed) {
    return R(std::unexpect, std::move(committed.error()));
  }
  return result;
}
}  // namespace detail

// Runs `work` inside "BEGIN IMMEDIATE" ... "COMMIT". `work` takes no arguments and returns a
// Result<T>. When BEGIN fails (busy past the timeout, or a transaction is already open), its
// failure is returned, `work` does not run and nothing is rolled back. When `work` fails,
// nothing is committed. `rollback_open_tx` runs afterwards in every case, also when `work` throws
// (the exception then goes on to the caller), so a failing COMMIT or an exception leaves no
// transaction open. Result: the work's failure, else the COMMIT's failure, else the work's value.
// Read the clock (Store::read_clock) BEFORE calling this when the write stamps times.
template <class F>
auto with_write_tx(Store& store, F&& work) -> std::invoke_result_t<F&> {
  return detail::run_in_tx(store, "BEGIN IMMEDIATE", work);
}

// Runs `work`, a read of several statements, inside one read transaction ("BEGIN" ... "COMMIT"),
// so that it sees one state of the file and takes the file's shared lock once instead of once
// per statement. Inside a transaction the caller already holds, `work` simply runs in it.
// `work` returns a Result<T>; a failure of BEGIN is returned and `work` does not run. The
// transaction is ended however this is left (a failing COMMIT or an exception rolls it back).
template <class F>
auto with_read_tx(Store& store, F&& work) -> std::invoke_result_t<F&> {
  if (store.in_transaction()) return work();
  return detail::run_in_tx(store, "BEGIN", work);
}

}  // namespace quillary
