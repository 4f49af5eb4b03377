#pragma once
// Helpers for the benchmarks: a planner file in a scratch folder, its clock fixed at
// 2026-03-10 09:30:00, and the large planner most store benchmarks run on. Setup failures abort:
// a benchmark on a half-built planner means nothing.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <iterator>
#include <optional>
#include <random>
#include <string>

#include "quillary/dates.hpp"
#include "quillary/records.hpp"
#include "quillary/store.hpp"

namespace quillary::bench {

// The benchmarks measure the store with the heap of a program that has run for a while: glibc
// raises its thresholds for handing memory back to the system as a program frees large blocks, up
// to 32 MiB (and twice that for trimming). Fixed at those limits from the start, a read that builds
// a few hundred kilobytes of records reuses the heap instead of taking fresh pages from the system
// at every call, so the figures show the store's work and not the allocator's warm-up (on these
// virtual machines a page fault costs microseconds).
inline void use_warm_heap() {
  static const bool done = [] {
    if (std::getenv("QUILLARY_BENCH_DEFAULT_HEAP") != nullptr) return false;
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    return true;
  }();
  (void)done;
}

// The benchmarks' "now".
inline constexpr LocalDateTime kBenchNow{2026, 3, 10, 9, 30, 0};

// Runs `build` in a child process and waits for it; aborts when the child fails. A benchmark
// that builds its planner this way measures a process whose heap never held the builder's work,
// as a program that opens an existing file.
inline void in_child_process(const std::function<void()>& build) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    build();
    std::fflush(nullptr);
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

// Opens "quillary.db" in a fresh folder "quillary-<name>-<pid>" under the system's temporary
// folder; closes the planner and removes the folder with the object. When `build` is given, it
// fills the file first, in a child process (`in_child_process`).
struct ScratchPlanner {
  std::filesystem::path dir;
  std::optional<Store> store;

  explicit ScratchPlanner(const std::string& name, const std::function<void(Store&)>& build = {}) {
    use_warm_heap();
    dir = std::filesystem::temp_directory_path() / ("quillary-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    if (build) {
      in_child_process([&] {
        auto s = open_store(file(), fixed_clock(kBenchNow));
        if (!s) std::abort();
        build(*s);
      });
    }
    auto s = open_store(file(), fixed_clock(kBenchNow));
    if (!s) std::abort();
    store.emplace(std::move(*s));
  }
  ~ScratchPlanner() {
    store.reset();
    std::filesystem::remove_all(dir);
  }
  ScratchPlanner(const ScratchPlanner&) = delete;
  ScratchPlanner& operator=(const ScratchPlanner&) = delete;

  std::filesystem::path file() const { return dir / "quillary.db"; }
};

// The texts a large planner is written in: 25 words drawn for titles and notes, the start of the
// "budget review" titles, the mark of one task in a thousand, and the note sentence around its
// three words.
struct PlannerTexts {
  std::array<const char*, 25> words;
  const char* budget_title;     // followed by a word
  const char* rare_mark;        // appended to the title
  std::array<const char*, 4> note;  // note[0] word note[1] word note[2] word note[3]
};

inline constexpr PlannerTexts kEnglishTexts{
    {"call",    "email",   "review",  "draft",   "plan",  "buy",     "fix",
     "book",    "pay",     "clean",   "report",  "meeting", "groceries",
     "dentist", "garden",  "invoice", "budget",  "slides", "backup",
     "laundry", "train",   "tickets", "gift",    "doctor", "taxes"},
    "Budget review ",
    " zebra",
    {"Remember to ", " the ", " before ", "."}};

// The same planner in Simplified Chinese. Three of the words hold "会议" (meeting), so the
// two-character query kCjkShortQuery is found in about 26,000 tasks and nearly every note: too
// short for the trigram index, it is searched by a scan. kCjkAbsentQuery is in no text.
inline constexpr PlannerTexts kChineseTexts{
    {"会议",  "电话",  "邮件",  "审阅",    "草拟",   "计划",   "购买",
     "修理",  "预订",  "付款",  "打扫",    "报告",   "会议纪要", "杂货",
     "牙医",  "花园",  "发票",  "部门会议", "幻灯片", "备份",
     "洗衣",  "火车票", "礼物",  "医生",    "税务"},
    "预算审查 ",
    " 斑马",
    {"记得", "那个", "在", "之前。"}};
inline constexpr const char* kCjkShortQuery = "会议";
inline constexpr const char* kCjkAbsentQuery = "雨伞";

// What `fill_large_planner` makes, for the benchmarks that read it.
struct LargePlanner {
  std::string today;      // the day the planner is made around
  std::string busy_day;   // a past day with about 350 tasks
  std::string two_words;  // a two-word query with about 10,000 candidates
};

inline LargePlanner large_planner_shape(Date today) {
  return LargePlanner{format_date(today), format_date(add_days(today, -40)), "budget review"};
}

// A planner as five years of use leave it: 100,000 tasks over 1,826 days, the last 184 of them
// after `today`, about 55 a day and 350 on one busy past day; one task in ten is a routine
// instance (50 routines, each with its own days), one in fifty is undated, one in ninety-seven
// is deleted. Past tasks are done with `completed_at` set, except one in 180 left open (about 500
// overdue tasks) and a dozen completed today; today's and later tasks are open. One task in ten is
// titled "Budget review ..." (in English `two_words` matches about 10,000 tasks); every fifth has
// a note. 2,000 day notes end at today. The words come from `texts`; the shape is the same in
// every language. Everything is written in one transaction.
inline LargePlanner fill_large_planner(Store& store, Date today, const PlannerTexts& texts = kEnglishTexts) {
  std::mt19937 rng(7);
  auto word = [&] { return std::string(texts.words[rng() % texts.words.size()]); };
  const Date first = add_days(today, -1641);
  const LargePlanner shape = large_planner_shape(today);
  const std::string& today_text = shape.today;
  const std::string& busy_day = shape.busy_day;
  constexpr int kTasks = 100000;
  constexpr int kBusy = 300;  // the last ones all fall on the busy day
  if (!store.exec("BEGIN IMMEDIATE")) std::abort();
  for (int i = 0; i < kTasks; ++i) {
    Task t;
    t.id = "task-" + std::to_string(1000000 + i);
    t.title = i % 10 == 5 ? texts.budget_title + word() : word() + " " + word() + " " + std::to_string(i % 97);
    if (i % 1000 == 7) t.title += texts.rare_mark;
    if (i % 5 == 0) t.note = texts.note[0] + word() + texts.note[1] + word() + texts.note[2] + word() + texts.note[3];
    const std::string day = i >= kTasks - kBusy ? busy_day : format_date(add_days(first, i % 1826));
    const bool undated = i % 50 == 1;
    if (!undated) t.scheduled_date = day;
    if (i % 4 == 0) {
      t.start_time = "09:00";
      t.end_time = "10:00";
    }
    if (i % 10 == 3 && !undated && i < kTasks - kBusy && day <= today_text) {
      t.source = "routine";
      t.source_ref = "routine-" + std::to_string(100 + (i / 10) % 50);
      t.created_at = day + " 08:00:00";
    } else {
      t.created_at = format_date(add_days(first, i % 1826 - 3)) + " 08:00:00";
    }
    t.updated_at = t.created_at;
    t.created_by = t.updated_by = t.source == "routine" ? "system" : "user";
    if (day < today_text && !undated) {
      if (i % 180 != 0) {
        t.status = "done";
        t.completed_at = i % 9000 == 11 ? today_text + " 08:15:00" : day + " 17:00:00";
      }
    }
    if (i % 97 == 0) t.deleted_at = day + " 18:00:00";
    t.sort_order = i + 1;
    if (!insert_task(store, t)) std::abort();
  }
  for (int i = 0; i < 50; ++i) {
    Routine r;
    r.id = "routine-" + std::to_string(100 + i);
    r.title = word() + " routine";
    r.cadence = i % 4 == 0 ? "daily" : i % 4 == 1 ? "weekday" : i % 4 == 2 ? "weekly" : "monthly";
    r.weekday_mask = i % 127;
    r.monthday_mask = (1 << (i % 31)) | (1 << 30);
    r.sort_order = i;
    r.created_at = format_date(first) + " 08:00:00";
    if (!upsert_routine(store, r)) std::abort();
  }
  for (int i = 0; i < 2000; ++i) {
    Note n;
    n.date = format_date(add_days(today, i - 1999));
    for (int line = 0; line < 8; ++line) n.content_md += "- " + word() + " " + word() + " " + word() + "\n";
    n.rev = 1;
    n.updated_at = n.date + " 20:00:00";
    n.updated_by = "user";
    if (!upsert_note(store, n)) std::abort();
  }
  if (!store.exec("COMMIT")) std::abort();
  return shape;
}

}  // namespace quillary::bench
