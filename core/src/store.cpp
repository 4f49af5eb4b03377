#include "quillary/store.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "quillary/folders.hpp"
#include "quillary/log.hpp"
#include "quillary/text.hpp"
#include "quillary/version.hpp"
#include "aux_indexes.hpp"
#include "joined_log_writes.hpp"
#include "schema.hpp"
#include "search_sql.hpp"
#include "sqlite_tx.hpp"
#include "wal_checkpointer.hpp"

namespace quillary {

namespace detail {

struct CacheEntry {
  sqlite3_stmt* stmt = nullptr;
  bool in_use = false;
  uint64_t last_used = 0;
};

// Hashes std::string and std::string_view alike, so a lookup by view copies no text.
struct SqlHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view sql) const noexcept { return std::hash<std::string_view>{}(sql); }
};

struct StoreImpl {
  sqlite3* db = nullptr;
  std::optional<std::filesystem::path> path;
  Clock clock;
  // The cached statements by their SQL text, and the same entries by statement (for release).
  // Entries of an unordered_map keep their address until erased.
  std::unordered_map<std::string, CacheEntry, SqlHash, std::equal_to<>> cache;
  std::unordered_map<sqlite3_stmt*, decltype(cache)::iterator> by_stmt;
  uint64_t tick = 0;
  // Checkpoints the log of a file's connection on a thread of its own (none in memory).
  std::unique_ptr<WalCheckpointer> checkpointer;
  // The tasks table's indexes as this connection knows them (search's walk asks).
  KnownTaskIndexes task_indexes;

  StoreImpl() {
    cache.reserve(STATEMENT_CACHE_SIZE + 1);
    by_stmt.reserve(STATEMENT_CACHE_SIZE + 1);
  }
  StoreImpl(const StoreImpl&) = delete;
  StoreImpl& operator=(const StoreImpl&) = delete;

  ~StoreImpl() {
    // The checkpointer's connection closes first, so that the writer's close below is the last
    // one and runs the final checkpoint.
    checkpointer.reset();
    for (auto& [sql, e] : cache) sqlite3_finalize(e.stmt);
    by_stmt.clear();
    cache.clear();
    // close_v2 defers the close should a statement still be alive somewhere.
    if (db != nullptr) sqlite3_close_v2(db);
  }

  // Drops idle entries, least recently used first, until the cache holds at most its size.
  void trim_cache() noexcept {
    while (cache.size() > STATEMENT_CACHE_SIZE) {
      auto victim = cache.end();
      for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->second.in_use) continue;
        if (victim == cache.end() || it->second.last_used < victim->second.last_used) victim = it;
      }
      if (victim == cache.end()) return;  // every statement is lent out
      sqlite3_finalize(victim->second.stmt);
      by_stmt.erase(victim->second.stmt);
      cache.erase(victim);
    }
  }

  void release(sqlite3_stmt* stmt) noexcept {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (auto found = by_stmt.find(stmt); found != by_stmt.end()) {
      found->second->second.in_use = false;
      trim_cache();
      return;
    }
    sqlite3_finalize(stmt);  // an uncached statement for a nested use
  }
};

struct StoreAccess {
  static StoreImpl& impl(Store& store) { return *store.impl_; }
};

}  // namespace detail

WalCheckpointer* checkpointer_of(Store& store) { return detail::StoreAccess::impl(store).checkpointer.get(); }

KnownTaskIndexes& known_task_indexes(Store& store) { return detail::StoreAccess::impl(store).task_indexes; }

namespace {

CoreError stmt_error(sqlite3_stmt* stmt, int rc) {
  return sqlite_error_to_core(sqlite3_db_handle(stmt), rc);
}

std::string_view storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "integer";
    case SQLITE_FLOAT: return "real";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "blob";
    case SQLITE_NULL: return "null";
    default: return "unknown";
  }
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// ---- Statement ---------------------------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept : owner_(other.owner_), stmt_(other.stmt_) {
  other.owner_ = nullptr;
  other.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = other.owner_;
    stmt_ = other.stmt_;
    other.owner_ = nullptr;
    other.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() { release(); }

void Statement::release() noexcept {
  if (stmt_ == nullptr) return;
  if (owner_ != nullptr) {
    owner_->release(stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  owner_ = nullptr;
}

Result<void> Statement::bind_text(int index, std::string_view text) {
  // A null data pointer would bind NULL, not the empty text.
  const char* data = text.data() != nullptr ? text.data() : "";
  int rc = sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return fail(stmt_error(stmt_, rc));
  return {};
}

Result<void> Statement::bind_int(int index, int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) return fail(stmt_error(stmt_, rc));
  return {};
}

Result<void> Statement::bind_null(int index) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) return fail(stmt_error(stmt_, rc));
  return {};
}

Result<void> Statement::bind_opt_text(int index, const std::optional<std::string>& text) {
  return text ? bind_text(index, *text) : bind_null(index);
}

Result<void> Statement::bind_opt_int(int index, std::optional<int64_t> value) {
  return value ? bind_int(index, *value) : bind_null(index);
}

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  CoreError e = stmt_error(stmt_, rc);
  sqlite3_reset(stmt_);
  return fail(std::move(e));
}

Result<int64_t> Statement::run() {
  for (;;) {
    auto r = step();
    if (!r) return fail(r.error());
    if (!*r) break;
  }
  return static_cast<int64_t>(sqlite3_changes64(sqlite3_db_handle(stmt_)));
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

int Statement::column_type(int col) const { return sqlite3_column_type(stmt_, col); }

namespace {

CoreError column_type_error(sqlite3_stmt* stmt, int col, int found, std::string_view expected) {
  const char* name = sqlite3_column_name(stmt, col);
  std::string msg = "invalid column type: column " + std::to_string(col);
  if (name != nullptr) {
    msg += " (";
    msg += name;
    msg += ")";
  }
  msg += " holds ";
  msg += storage_class_name(found);
  msg += ", expected ";
  msg += expected;
  return db_layer_error(msg);
}

CoreError column_range_error(sqlite3_stmt* stmt, int col) {
  return db_layer_error("invalid column index: " + std::to_string(col) + " (the row has " +
                        std::to_string(sqlite3_column_count(stmt)) + " columns)");
}

}  // namespace

std::string_view value_text(sqlite3_value* v) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  if (p == nullptr) return {};
  return std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(v)));
}

// The cell is taken once as a value and asked its type, text and length from there: each
// sqlite3_column_* call checks the statement and its row again. Reading such a value (which SQLite
// calls unprotected) is safe here: a Store's connection is used by one thread at a time.
Result<std::string_view> Statement::column_text_view(int col) const {
  if (col < 0 || col >= column_count()) return fail(column_range_error(stmt_, col));
  sqlite3_value* v = sqlite3_column_value(stmt_, col);
  int t = sqlite3_value_type(v);
  if (t != SQLITE_TEXT) return fail(column_type_error(stmt_, col, t, "text"));
  return value_text(v);
}

Result<std::optional<std::string_view>> Statement::column_opt_text_view(int col) const {
  // The checks of column_text_view, done once: this runs for most columns of every row read.
  if (col < 0 || col >= column_count()) return fail(column_range_error(stmt_, col));
  sqlite3_value* v = sqlite3_column_value(stmt_, col);
  int t = sqlite3_value_type(v);
  if (t == SQLITE_NULL) return std::optional<std::string_view>();
  if (t != SQLITE_TEXT) return fail(column_type_error(stmt_, col, t, "text"));
  return std::optional<std::string_view>(value_text(v));
}

Result<std::string> Statement::column_text(int col) const {
  auto v = column_text_view(col);
  if (!v) return fail(v.error());
  return std::string(*v);
}

Result<std::optional<std::string>> Statement::column_opt_text(int col) const {
  auto v = column_opt_text_view(col);
  if (!v) return fail(v.error());
  if (!*v) return std::optional<std::string>();
  return std::optional<std::string>(std::in_place, **v);
}

Result<int64_t> Statement::column_int(int col) const {
  if (col < 0 || col >= column_count()) return fail(column_range_error(stmt_, col));
  sqlite3_value* v = sqlite3_column_value(stmt_, col);
  int t = sqlite3_value_type(v);
  if (t != SQLITE_INTEGER) return fail(column_type_error(stmt_, col, t, "integer"));
  return static_cast<int64_t>(sqlite3_value_int64(v));
}

Result<std::optional<int64_t>> Statement::column_opt_int(int col) const {
  if (col < 0 || col >= column_count()) return fail(column_range_error(stmt_, col));
  if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::optional<int64_t>();
  auto v = column_int(col);
  if (!v) return fail(v.error());
  return std::optional<int64_t>(*v);
}

// ---- Store -------------------------------------------------------------------------------------

Store::Store(std::unique_ptr<detail::StoreImpl> impl) : impl_(std::move(impl)) {}
Store::Store(Store&&) noexcept = default;
Store& Store::operator=(Store&&) noexcept = default;
Store::~Store() = default;

const std::optional<std::filesystem::path>& Store::path() const { return impl_->path; }

sqlite3* Store::db() const { return impl_->db; }

ClockReading Store::read_clock() const {
  LocalDateTime t = impl_->clock ? impl_->clock() : system_local_now();
  return ClockReading{t, format_timestamp(t), format_day(t)};
}

std::string Store::now() const { return read_clock().now; }

std::string Store::today() const { return read_clock().today; }

void Store::set_clock(Clock clock) { impl_->clock = std::move(clock); }

Result<Statement> Store::prepare(std::string_view sql) {
  auto& im = *impl_;
  bool text_lent_out = false;
  if (auto found = im.cache.find(sql); found != im.cache.end()) {
    detail::CacheEntry& e = found->second;
    if (e.in_use) {
      text_lent_out = true;
    } else {
      e.in_use = true;
      e.last_used = ++im.tick;
      return Statement(&im, e.stmt);
    }
  }

  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const char* data = sql.data() != nullptr ? sql.data() : "";
  int rc = sqlite3_prepare_v3(im.db, data, static_cast<int>(sql.size()),
                              text_lent_out ? 0 : SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
  if (rc != SQLITE_OK) {
    CoreError e = sqlite_error_to_core(im.db, rc);
    sqlite3_finalize(stmt);
    return fail(std::move(e));
  }
  if (stmt == nullptr) return fail(db_layer_error("no statement in the SQL text"));
  if (tail != nullptr) {
    const char* end = data + sql.size();
    for (const char* p = tail; p < end; ++p) {
      if (!is_ascii_space(*p) && *p != ';') {
        sqlite3_finalize(stmt);
        return fail(db_layer_error("more than one statement in the SQL text"));
      }
    }
  }
  if (text_lent_out) return Statement(&im, stmt);  // finalized again on release

  // Allocation failures here must not leak the statement (or leave half an entry).
  try {
    auto [it, inserted] = im.cache.emplace(std::string(sql), detail::CacheEntry{stmt, true, ++im.tick});
    try {
      im.by_stmt.emplace(stmt, it);
    } catch (...) {
      im.cache.erase(it);
      throw;
    }
  } catch (...) {
    sqlite3_finalize(stmt);
    throw;
  }
  im.trim_cache();
  return Statement(&im, stmt);
}

Result<void> Store::exec(std::string_view sql) {
  std::string text(sql);
  int rc = sqlite3_exec(impl_->db, text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(sqlite_error_to_core(impl_->db, rc));
  return {};
}

Result<void> Store::exec_cached(std::string_view sql) {
  auto stmt = prepare(sql);
  if (!stmt) return fail(stmt.error());
  auto r = stmt->run();
  if (!r) return fail(r.error());
  return {};
}

bool Store::in_transaction() const { return sqlite3_get_autocommit(impl_->db) == 0; }

std::size_t Store::cached_statement_count() const { return impl_->cache.size(); }

// ---- Clock, path, open -------------------------------------------------------------------------

Clock fixed_clock(LocalDateTime t) {
  return [t] { return t; };
}

std::filesystem::path resolve_db_path() {
  if (const char* env = std::getenv(std::string(DB_ENV_VAR).c_str()); env != nullptr) {
    std::string_view value(env);
    if (is_valid_utf8(value) && !is_blank(value)) return std::filesystem::path(std::string(value));
  }
  return data_folder() / std::string(APP_ID) / std::string(DB_FILE_NAME);
}

namespace {

// Reads PRAGMA user_version without writing anything.
Result<int64_t> peek_user_version(Store& store) {
  auto stmt = store.prepare("PRAGMA user_version");
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(db_layer_error("PRAGMA user_version returned no row"));
  return stmt->column_int(0);
}

// "PRAGMA journal_mode = WAL", read as a query. The resulting mode is not compared with anything
// (an in-memory database keeps its own mode). The switch needs the file to itself, and SQLite
// answers SQLITE_BUSY at once, without its busy handler, while another connection is in the
// middle of opening the same file: that case is retried for up to the busy timeout, so two
// programs starting together on a new file both open it.
Result<void> switch_to_wal(sqlite3* db) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BUSY_TIMEOUT_MS);
  for (;;) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA journal_mode = WAL", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(stmt);
      if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
        sqlite3_finalize(stmt);
        return {};
      }
    }
    CoreError e = sqlite_error_to_core(db, rc);
    sqlite3_finalize(stmt);
    if ((rc & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) return fail(std::move(e));
    sqlite3_sleep(5);
  }
}

}  // namespace

Result<Store> open_store(const std::filesystem::path& path, Clock clock) {
  const std::string& native = path.native();
  const bool in_memory = native == MEMORY_DB_PATH;
  if (native.find('\0') != std::string::npos) {
    return fail(db_layer_error("the database path contains a NUL byte"));
  }
  if (!in_memory) {
    std::filesystem::path parent = path.parent_path();
    if (!parent.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(parent, ec);
      if (ec) return fail(io_error_to_core(ec));
    }
  }

  auto impl = std::make_unique<detail::StoreImpl>();
  impl->clock = clock ? std::move(clock) : Clock(system_local_now);
  if (!in_memory) impl->path = path;

  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                    SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  // A file's log frames are written one system call each (see joined_log_writes.hpp).
  int rc = sqlite3_open_v2(native.c_str(), &impl->db, flags, in_memory ? nullptr : joined_log_writes_vfs());
  if (rc != SQLITE_OK) {
    if (impl->db == nullptr) return fail(db_layer_error(sqlite3_errstr(rc)));
    return fail(sqlite_error_to_core(impl->db, rc));  // impl's destructor closes the handle
  }
  sqlite3_busy_timeout(impl->db, BUSY_TIMEOUT_MS);
  if (rc = register_search_functions(impl->db); rc != SQLITE_OK) return fail(sqlite_error_to_core(impl->db, rc));

  Store store(std::move(impl));

  // A file from a newer build (or with a version this system never writes) is refused before
  // anything could write to it: switching the journal mode below already rewrites the header.
  auto version = peek_user_version(store);
  if (!version) return fail(version.error());
  if (*version > SCHEMA_VERSION || *version < 0) {
    // migrate() gives the exact refusal, inside its read-only transaction.
    if (auto m = migrate(store.db()); !m) return fail(m.error());
  }

  if (auto r = switch_to_wal(store.db()); !r) return fail(r.error());
  // Temporary storage stays in memory. A statement that makes the full-text index flush (every
  // task write when rows are written in descending order, as undo does) fills a statement
  // journal beyond its in-memory budget; on disk that costs a temporary file per statement, about
  // forty times slower for an undo of 1,000 changes.
  // The page cache may grow to 32 MiB (SQLite's default is 2 MiB): the reads that must visit many
  // rows (a common search word, the sort-order maximum, today's overdue lists) then stay in memory
  // on a large planner instead of going back to the file system for every page.
  if (auto r = store.exec(
          "PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL; PRAGMA temp_store = MEMORY; "
          "PRAGMA cache_size = -32768;");
      !r) {
    return fail(r.error());
  }
  if (auto r = migrate(store.db()); !r) return fail(r.error());
  ensure_aux_indexes(store);
  if (!in_memory) {
    // From here on the log is checkpointed on a thread of the Store's own, not in the committing
    // call (wal_checkpointer.hpp). Without that thread SQLite's own checkpoint stays on.
    if (auto started = WalCheckpointer::start(store.db(), joined_log_writes_vfs())) {
      detail::StoreAccess::impl(store).checkpointer = std::move(*started);
    } else {
      warn("checkpoints of the write-ahead log stay in the committing call: " +
           format_core_error(started.error()));
    }
  }
  return store;
}

Result<Store> open_store(const std::filesystem::path& path) { return open_store(path, Clock()); }

Result<Store> open_memory_store(LocalDateTime t) {
  return open_store(std::filesystem::path(std::string(MEMORY_DB_PATH)), fixed_clock(t));
}

void rollback_open_tx(Store& store) noexcept { rollback_open_tx(store.db()); }

}  // namespace quillary
