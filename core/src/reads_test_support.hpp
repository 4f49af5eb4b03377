#pragma once
// Helpers for the tests of the store reads: planners in a scratch folder with a fixed clock,
// and short ways to put tasks, routines, notes and change rows into them.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quillary/dates.hpp"
#include "quillary/records.hpp"
#include "quillary/store.hpp"
#include "test_support.hpp"

namespace quillary::testing {

// A fresh folder under the system's temporary folder, removed with the object.
class ScratchDir {
 public:
  ScratchDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("quillary-reads-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline Store open_file_store(const std::filesystem::path& file, LocalDateTime t) {
  auto s = open_store(file, fixed_clock(t));
  if (!s) ADD_FAILURE() << format_core_error(s.error());
  return std::move(*s);
}

inline Task task(std::string id, std::string title, std::optional<std::string> date = {},
                 int64_t sort_order = 0) {
  Task t;
  t.id = std::move(id);
  t.title = std::move(title);
  t.scheduled_date = std::move(date);
  t.sort_order = sort_order;
  t.created_at = "2026-01-01 08:00:00";
  t.updated_at = "2026-01-01 08:00:00";
  t.created_by = "user";
  t.updated_by = "user";
  return t;
}

inline Routine routine(std::string id, std::string title, std::string cadence, int64_t weekday_mask = 0,
                       int64_t monthday_mask = 0, int64_t sort_order = 0) {
  Routine r;
  r.id = std::move(id);
  r.title = std::move(title);
  r.cadence = std::move(cadence);
  r.weekday_mask = weekday_mask;
  r.monthday_mask = monthday_mask;
  r.sort_order = sort_order;
  r.created_at = "2026-01-01 08:00:00";
  return r;
}

inline void put(Store& s, const Task& t) {
  auto r = insert_task(s, t);
  ASSERT_TRUE(r) << format_core_error(r.error());
}
inline void put(Store& s, const Routine& r) {
  auto x = upsert_routine(s, r);
  ASSERT_TRUE(x) << format_core_error(x.error());
}
inline void put_note(Store& s, std::string date, std::string content, int64_t rev = 1) {
  Note n;
  n.date = std::move(date);
  n.content_md = std::move(content);
  n.rev = rev;
  n.updated_at = "2026-01-01 08:00:00";
  n.updated_by = "user";
  auto r = upsert_note(s, n);
  ASSERT_TRUE(r) << format_core_error(r.error());
}

// Records the text of every statement the connection starts (trigger bodies left out):
// sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &StatementLog::on_statement, &log).
struct StatementLog {
  std::vector<std::string> texts;
  static int on_statement(unsigned, void* self, void*, void* text) {
    std::string sql(static_cast<const char*>(text));
    if (!sql.starts_with("--")) static_cast<StatementLog*>(self)->texts.push_back(std::move(sql));
    return 0;
  }
};

}  // namespace quillary::testing
