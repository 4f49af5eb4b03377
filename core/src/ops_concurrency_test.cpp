// Two processes applying batches to one database file at the same time.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "quillary/ops.hpp"

using namespace quillary;
using nlohmann::json;

namespace {

constexpr int kBatches = 60;
constexpr int kOpsPerBatch = 5;

// One writer process: opens its own connection and applies its batches. Exit status 0 when every
// batch committed with all its operations.
[[noreturn]] void writer(const std::filesystem::path& db, int who, int start_fd) {
  char go;
  if (::read(start_fd, &go, 1) != 1) ::_exit(10);
  auto store = open_store(db);
  if (!store) ::_exit(11);
  for (int b = 0; b < kBatches; ++b) {
    std::vector<json> ops;
    for (int i = 0; i < kOpsPerBatch; ++i) {
      std::string title = "p" + std::to_string(who) + " b" + std::to_string(b) + " t" + std::to_string(i);
      ops.push_back({{"type", "task.add"}, {"task", {{"title", title}}}});
    }
    // Every other batch also touches the day note, so both writers contend for one row.
    if (b % 2 == 0)
      ops.push_back({{"type", "note.write"},
                     {"date", "2026-03-10"},
                     {"mode", "append"},
                     {"markdown", "p" + std::to_string(who) + " b" + std::to_string(b)}});
    auto r = apply_batch(*store, ops, who == 0 ? "user" : "agent:claude", std::nullopt);
    if (!r || !r->batch_id) ::_exit(12);
    for (const auto& res : r->results)
      if (!res.ok) ::_exit(13);
  }
  ::_exit(0);
}

}  // namespace

TEST(OpsConcurrency, TwoProcessesOnOneFileKeepEveryBatchWhole) {
  auto dir = std::filesystem::temp_directory_path() /
             ("quillary-ops-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const auto db = dir / "quillary.db";
  {
    auto created = open_store(db);  // creates and migrates before the writers start
    ASSERT_TRUE(created) << created.error().message;
  }

  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (int who = 0; who < 2; ++who) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(start[1]);
      writer(db, who, start[0]);
    }
    children.push_back(pid);
  }
  ::close(start[0]);
  ASSERT_EQ(::write(start[1], "gg", 2), 2);  // both start at once
  ::close(start[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "writer " << pid;
  }

  auto store = open_store(db);
  ASSERT_TRUE(store);
  // Every batch is complete and its change rows are contiguous.
  struct Batch {
    int64_t min_id = INT64_MAX, max_id = 0, rows = 0;
    std::set<std::string> actors, labels;
  };
  std::map<std::string, Batch> batches;
  auto stmt = store->prepare("SELECT id, batch_id, actor, label FROM changes ORDER BY id");
  ASSERT_TRUE(stmt);
  int64_t total = 0;
  while (*stmt->step()) {
    int64_t id = *stmt->column_int(0);
    Batch& b = batches[*stmt->column_text(1)];
    b.min_id = std::min(b.min_id, id);
    b.max_id = std::max(b.max_id, id);
    ++b.rows;
    b.actors.insert(*stmt->column_text(2));
    b.labels.insert(*stmt->column_text(3));
    ++total;
  }
  stmt = Statement();
  EXPECT_EQ(batches.size(), 2u * kBatches);
  EXPECT_EQ(total, 2 * kBatches * kOpsPerBatch + kBatches);  // tasks, plus a note every 2nd batch
  for (const auto& [id, b] : batches) {
    EXPECT_EQ(b.max_id - b.min_id + 1, b.rows) << "batch " << id << " is interleaved";
    EXPECT_TRUE(b.rows == kOpsPerBatch || b.rows == kOpsPerBatch + 1) << id;
    EXPECT_EQ(b.actors.size(), 1u);
    EXPECT_EQ(b.labels.size(), 1u);
  }

  // Nothing lost: every task is there, each with its own sort order.
  auto tasks = select_tasks_where(*store, "ORDER BY sort_order");
  ASSERT_TRUE(tasks);
  ASSERT_EQ(tasks->size(), static_cast<std::size_t>(2 * kBatches * kOpsPerBatch));
  std::set<int64_t> orders;
  std::set<std::string> titles;
  for (const auto& t : *tasks) {
    orders.insert(t.sort_order);
    titles.insert(t.title);
  }
  EXPECT_EQ(orders.size(), tasks->size());
  EXPECT_EQ(*orders.begin(), 1);
  EXPECT_EQ(*orders.rbegin(), static_cast<int64_t>(tasks->size()));
  EXPECT_EQ(titles.size(), tasks->size());

  // The note saw every append once, and its revision counted each.
  auto note = load_note(*store, "2026-03-10");
  ASSERT_TRUE(note && *note);
  EXPECT_EQ((*note)->rev, kBatches);
  std::multiset<std::string> pieces;
  const std::string& text = (*note)->content_md;
  for (std::size_t pos = 0;;) {
    std::size_t next = text.find("\n\n", pos);
    pieces.insert(text.substr(pos, next == std::string::npos ? std::string::npos : next - pos));
    if (next == std::string::npos) break;
    pos = next + 2;
  }
  EXPECT_EQ(pieces.size(), static_cast<std::size_t>(kBatches));
  for (int who = 0; who < 2; ++who)
    for (int b = 0; b < kBatches; b += 2)
      EXPECT_EQ(pieces.count("p" + std::to_string(who) + " b" + std::to_string(b)), 1u);

  store = Result<Store>(std::unexpect, CoreError{});
  std::filesystem::remove_all(dir);
}
