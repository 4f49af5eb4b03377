#include "joined_log_writes.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "golden_test_support.hpp"
#include "quillary/store.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace quillary;
using quillary::testing::read_file;
using quillary::testing::TempDir;

namespace {


// ---- What the default file layer hands to the system, recorded through its own hook ---------------

struct Write {
  std::string file;  // the file's name (no folder)
  long long offset;
  std::string bytes;
};

std::vector<Write>* g_writes = nullptr;
sqlite3_syscall_ptr g_real_pwrite64 = nullptr;

std::string name_of_fd(int fd) {
  std::error_code ec;
  const fs::path target = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  return ec ? std::string() : target.filename().string();
}

ssize_t recording_pwrite64(int fd, const void* data, size_t n, off64_t offset) {
  using Fn = ssize_t (*)(int, const void*, size_t, off64_t);
  const ssize_t done = reinterpret_cast<Fn>(g_real_pwrite64)(fd, data, n, offset);
  if (g_writes != nullptr && done > 0) {
    g_writes->push_back({name_of_fd(fd), static_cast<long long>(offset),
                         std::string(static_cast<const char*>(data), static_cast<std::size_t>(done))});
  }
  return done;
}

// Records every pwrite of the default layer while it lives (tests in one process run one by one).
struct RecordWrites {
  std::vector<Write> writes;
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  RecordWrites() {
    g_real_pwrite64 = vfs->xGetSystemCall(vfs, "pwrite64");
    EXPECT_NE(g_real_pwrite64, nullptr) << "the default file layer does not write with pwrite64 here";
    EXPECT_EQ(vfs->xSetSystemCall(vfs, "pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(recording_pwrite64)),
              SQLITE_OK);
    g_writes = &writes;
  }
  ~RecordWrites() {
    g_writes = nullptr;
    vfs->xSetSystemCall(vfs, "pwrite64", g_real_pwrite64);
  }
  // The log's writes, neighbours that continue one another joined: the bytes and where they go,
  // however they were split into calls.
  std::vector<Write> log_writes_joined() const {
    std::vector<Write> out;
    for (const Write& w : writes) {
      if (!w.file.ends_with("-wal")) continue;
      if (!out.empty() && out.back().offset + static_cast<long long>(out.back().bytes.size()) == w.offset) {
        out.back().bytes += w.bytes;
      } else {
        out.push_back(w);
      }
    }
    return out;
  }
};

sqlite3* open_raw(const fs::path& file, const char* vfs) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs), SQLITE_OK);
  return db;
}

void exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "") << "\n" << sql;
  sqlite3_free(err);
}

std::string query_text(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  std::string out;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const auto* t = sqlite3_column_text(st, 0);
    out += t ? reinterpret_cast<const char*>(t) : "NULL";
    out += '\n';
  }
  sqlite3_finalize(st);
  return out;
}

// The same writes as the planner makes them: the log, no sync per commit, a checkpoint now and
// then (a small threshold, so that the run has several, each with its syncs).
void write_workload(sqlite3* db) {
  exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = 20;");
  exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT NOT NULL); CREATE INDEX t_body ON t(body);");
  for (int batch = 0; batch < 40; ++batch) {
    std::string sql = "BEGIN;";
    for (int i = 0; i < 25; ++i) {
      sql += "INSERT INTO t(body) VALUES ('row " + std::to_string(batch) + "-" + std::to_string(i) + " " +
             std::string(static_cast<std::size_t>(40 + (batch * 7 + i) % 300), 'x') + "');";
    }
    sql += "UPDATE t SET body = body || '!' WHERE id % 9 = " + std::to_string(batch % 9) + "; COMMIT;";
    exec(db, sql);
  }
}

const std::string kContents = "SELECT count(*) || ':' || total(length(body)) || ':' || max(body) FROM t";

// ---- The layer on its own --------------------------------------------------------------------------

// A log file opened through the joining layer, as SQLite opens one.
struct LogFile {
  TempDir tmp{"quillary-joined"};
  sqlite3_vfs* vfs = sqlite3_vfs_find(joined_log_writes_vfs());
  std::vector<unsigned char> space;
  sqlite3_file* file = nullptr;
  std::string path = (tmp.dir / "x.db-wal").string();
  LogFile() {
    std::ofstream(tmp.dir / "x.db").put('\0');  // the log's database, whose mode it takes
    space.assign(static_cast<std::size_t>(vfs->szOsFile), 0);
    file = reinterpret_cast<sqlite3_file*>(space.data());
    int out = 0;
    EXPECT_EQ(vfs->xOpen(vfs, path.c_str(), file,
                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_WAL, &out),
              SQLITE_OK);
  }
  ~LogFile() {
    if (file->pMethods != nullptr) file->pMethods->xClose(file);
  }
  int write(const std::string& bytes, long long at) {
    return file->pMethods->xWrite(file, bytes.data(), static_cast<int>(bytes.size()), at);
  }
};

}  // namespace

TEST(JoinedLogWrites, PlannerOpensThroughTheLayer) {
  const char* name = joined_log_writes_vfs();
  ASSERT_NE(name, nullptr);
  ASSERT_NE(sqlite3_vfs_find(name), nullptr);
  EXPECT_NE(sqlite3_vfs_find(nullptr), sqlite3_vfs_find(name)) << "the layer must not become the default";

  TempDir tmp{"quillary-joined"};
  auto store = open_store(tmp.dir / "quillary.db");
  ASSERT_TRUE(store) << format_core_error(store.error());
  sqlite3_vfs* used = nullptr;
  ASSERT_EQ(sqlite3_file_control(store->db(), "main", SQLITE_FCNTL_VFS_POINTER, &used), SQLITE_OK);
  EXPECT_EQ(used, sqlite3_vfs_find(name));
}

// The same work through the default layer and through the joining one: the log receives the
// same bytes at the same offsets, a frame's header and page now in one call.
TEST(JoinedLogWrites, LogGetsTheSameBytesInFewerCalls) {
  TempDir tmp{"quillary-joined"};
  std::vector<Write> plain_log, joined_log;
  std::size_t plain_calls = 0, joined_calls = 0, joined_short = 0;
  std::string plain_rows, joined_rows;
  {
    RecordWrites rec;
    sqlite3* db = open_raw(tmp.dir / "plain.db", nullptr);
    write_workload(db);
    plain_rows = query_text(db, kContents);
    sqlite3_close(db);
    plain_log = rec.log_writes_joined();
    for (const Write& w : rec.writes) plain_calls += w.file.ends_with("-wal");
  }
  {
    RecordWrites rec;
    sqlite3* db = open_raw(tmp.dir / "joined.db", joined_log_writes_vfs());
    write_workload(db);
    joined_rows = query_text(db, kContents);
    sqlite3_close(db);
    joined_log = rec.log_writes_joined();
    for (const Write& w : rec.writes) {
      if (!w.file.ends_with("-wal")) continue;
      ++joined_calls;
      if (w.bytes.size() == 24) ++joined_short;
    }
  }
  EXPECT_EQ(joined_rows, plain_rows);
  EXPECT_GT(plain_calls, 1000u);
  EXPECT_EQ(joined_short, 0u) << "a frame header was written on its own";
  EXPECT_LT(joined_calls * 10, plain_calls * 6) << plain_calls << " calls before, " << joined_calls << " after";

  // Each log restart writes new random salts into the header and every frame's checksums
  // follow from them, so only where the bytes go can be compared between the two files; the
  // bytes themselves are checked below against what SQLite reads back.
  ASSERT_EQ(joined_log.size(), plain_log.size());
  for (std::size_t i = 0; i < plain_log.size(); ++i) {
    EXPECT_EQ(joined_log[i].offset, plain_log[i].offset) << "run " << i;
    EXPECT_EQ(joined_log[i].bytes.size(), plain_log[i].bytes.size()) << "run " << i;
  }
}

// What is on disk at any moment is a file SQLite opens whole: the database and its log, copied
// while the writing connection is still open (as a crash leaves them), read back through the
// default layer with every committed row and a sound structure; and the log on disk holds
// exactly the bytes written through the layer.
TEST(JoinedLogWrites, FilesLeftByACrashReadBackWhole) {
  TempDir tmp{"quillary-joined"};
  RecordWrites rec;
  sqlite3* db = open_raw(tmp.dir / "live.db", joined_log_writes_vfs());
  write_workload(db);
  exec(db, "PRAGMA wal_autocheckpoint = 0;");
  exec(db, "BEGIN; INSERT INTO t(body) VALUES ('after the last checkpoint'); COMMIT;");
  const std::string rows = query_text(db, kContents);

  // The log as its writes left it, replayed over an empty file.
  std::string replayed;
  for (const Write& w : rec.writes) {
    if (w.file != "live.db-wal") continue;
    const auto end = static_cast<std::size_t>(w.offset) + w.bytes.size();
    if (replayed.size() < end) replayed.resize(end);
    replayed.replace(static_cast<std::size_t>(w.offset), w.bytes.size(), w.bytes);
  }
  const std::string wal = read_file(tmp.dir / "live.db-wal");
  ASSERT_GT(wal.size(), 32u);
  EXPECT_TRUE(wal == replayed.substr(0, wal.size())) << "the log on disk differs from the bytes written";

  fs::create_directory(tmp.dir / "copy");
  fs::copy_file(tmp.dir / "live.db", tmp.dir / "copy" / "live.db");
  fs::copy_file(tmp.dir / "live.db-wal", tmp.dir / "copy" / "live.db-wal");
  sqlite3* copy = open_raw(tmp.dir / "copy" / "live.db", nullptr);
  EXPECT_EQ(query_text(copy, "PRAGMA integrity_check"), "ok\n");
  EXPECT_EQ(query_text(copy, kContents), rows);
  EXPECT_EQ(query_text(copy, "SELECT body FROM t ORDER BY id DESC LIMIT 1"), "after the last checkpoint\n");
  sqlite3_close(copy);
  sqlite3_close(db);
}

// The layer's own rule: a held header never goes missing, whatever comes next.
TEST(JoinedLogWrites, HeldHeaderIsWrittenBeforeAnythingElse) {
  const std::string header(24, 'h');
  struct Case {
    const char* what;
    void (*next)(LogFile&);
    std::string expected;  // the file's bytes on disk once `next` has returned
  };
  const Case cases[] = {
      {"a read of it", [](LogFile& f) {
         char got[24] = {};
         EXPECT_EQ(f.file->pMethods->xRead(f.file, got, 24, 0), SQLITE_OK);
         EXPECT_EQ(std::string(got, 24), std::string(24, 'h'));
       }, std::string(24, 'h')},
      {"its size", [](LogFile& f) {
         sqlite3_int64 size = 0;
         EXPECT_EQ(f.file->pMethods->xFileSize(f.file, &size), SQLITE_OK);
         EXPECT_EQ(size, 24);
       }, std::string(24, 'h')},
      {"a sync", [](LogFile& f) { EXPECT_EQ(f.file->pMethods->xSync(f.file, SQLITE_SYNC_NORMAL), SQLITE_OK); },
       std::string(24, 'h')},
      {"a write elsewhere", [](LogFile& f) { EXPECT_EQ(f.write("pp", 30), SQLITE_OK); },
       std::string(24, 'h') + std::string(6, '\0') + "pp"},
      {"another header", [](LogFile& f) { EXPECT_EQ(f.write(std::string(24, 'g'), 24), SQLITE_OK); },
       std::string(24, 'h') + std::string(24, 'g')},
      {"its page", [](LogFile& f) { EXPECT_EQ(f.write("page", 24), SQLITE_OK); }, std::string(24, 'h') + "page"},
      {"a truncation", [](LogFile& f) { EXPECT_EQ(f.file->pMethods->xTruncate(f.file, 10), SQLITE_OK); },
       std::string(10, 'h')},
      {"a close", [](LogFile& f) {
         ASSERT_EQ(f.file->pMethods->xClose(f.file), SQLITE_OK);
         f.file->pMethods = nullptr;
       }, std::string(24, 'h')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogFile f;
    ASSERT_EQ(f.write(header, 0), SQLITE_OK);
    c.next(f);
    EXPECT_EQ(read_file(f.path), c.expected);
  }
}
