#pragma once
// Helpers for the feature tests: scratch folders, whole-file reads and writes, file modes, and a
// small planner with a fixed clock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <quillary/records.hpp>
#include <quillary/store.hpp>

namespace quillary::desktop::testing {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with the object.
class ScratchDir {
 public:
  ScratchDir() {
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() /
            ("quillary-features-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& s) const { return path_ / s; }

 private:
  fs::path path_;
};

// Sets (or, with nullptr, unsets) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) ::setenv(name_.c_str(), value, 1);
    else ::unsetenv(name_.c_str());
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spit(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

inline unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Names of the entries of a folder, sorted.
inline std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

inline Task make_task(std::string id, std::string title, std::optional<std::string> date, int64_t order) {
  Task t;
  t.id = std::move(id);
  t.title = std::move(title);
  t.scheduled_date = std::move(date);
  t.sort_order = order;
  t.created_at = "2026-01-01 08:00:00";
  t.updated_at = "2026-01-01 08:00:00";
  t.created_by = "user";
  t.updated_by = "user";
  return t;
}

// An in-memory planner at 2026-03-10 09:30:00 with a timed task, a done task with a note, an
// undated task with control characters and non-ASCII text, a routine and a note.
inline Store small_planner() {
  auto s = open_memory_store({2026, 3, 10, 9, 30, 0});
  EXPECT_TRUE(s);
  Task standup = make_task("t-standup-1", "Standup", "2026-03-10", 1);
  standup.start_time = "09:00";
  standup.end_time = "09:15";
  Task report = make_task("t-report-01", "Write report", "2026-03-09", 0);
  report.status = "done";
  report.completed_at = "2026-03-09 17:00:00";
  report.note = "numbers\n\tfrom \"Q1\" \\ done";
  Task someday = make_task("t-someday01", "Learn 中文 \x01 / later", std::nullopt, 0);
  for (const Task& t : {standup, report, someday}) EXPECT_TRUE(insert_task(*s, t));
  Routine gym;
  gym.id = "r-gym-00001";
  gym.title = "Gym";
  gym.cadence = "weekly";
  gym.weekday_mask = 21;
  gym.start_time = "07:00";
  gym.created_at = "2026-01-01 08:00:00";
  EXPECT_TRUE(upsert_routine(*s, gym));
  Note note;
  note.date = "2026-03-10";
  note.content_md = "# Plan\n\n- [ ] ship";
  note.rev = 2;
  note.updated_at = "2026-03-10 09:00:00";
  note.updated_by = "user";
  EXPECT_TRUE(upsert_note(*s, note));
  return std::move(*s);
}

}  // namespace quillary::desktop::testing
