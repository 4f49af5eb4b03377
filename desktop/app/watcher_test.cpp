// The database change watcher: its loop against a scripted channel, clock and window, and its
// reads against real planner files written by a second connection.
#include <gtest/gtest.h>

#include <deque>

#include <quillary/store.hpp>

#include "states.hpp"
#include "test_support.hpp"
#include "watcher.hpp"

namespace quillary::desktop {
namespace {

using Wait = WakeReceiver::Wait;
using Clock = WatcherEnv::Clock;

// One scripted step: what the wait returns, and the window and version the loop then sees.
struct Step {
  // A step defaults to a visible, unminimized window; version is what the read after this step
  // returns.
  Wait wait;
  WatchedWindow window{true, true, false};
  std::optional<std::int64_t> version;
};

struct Script {
  // The baseline read made before the first wait.
  std::optional<std::int64_t> first_read;
  std::vector<Step> steps;
};

struct LoopRun {
  std::vector<std::int64_t> events;
  // Counts the baseline read too.
  int reads = 0;
  std::vector<std::optional<Clock::time_point>> deadlines;
};

// The wait hands out steps in order, then closed, which ends the loop. window and read_version
// answer from step i-1, the step the last wait returned. now is fixed so deadlines can be compared
// exactly.
LoopRun run_script(const Script& script, Clock::time_point now = Clock::time_point{} + std::chrono::hours(1)) {
  LoopRun run;
  std::size_t i = 0;
  bool first = true;
  WatcherEnv env;
  env.now = [&] { return now; };
  env.wait = [&](std::optional<Clock::time_point> deadline) {
    run.deadlines.push_back(deadline);
    return i < script.steps.size() ? script.steps[i++].wait : Wait::closed;
  };
  env.window = [&] { return script.steps[i - 1].window; };
  env.read_version = [&]() -> std::optional<std::int64_t> {
    ++run.reads;
    if (first) {
      first = false;
      return script.first_read;
    }
    return script.steps[i - 1].version;
  };
  env.emit = [&](std::int64_t v) { run.events.push_back(v); };
  db_watcher_loop(env);
  return run;
}

// Fields in order: exists, visible, minimized.
const WatchedWindow kVisible{true, true, false};
const WatchedWindow kMinimized{true, true, true};
const WatchedWindow kHidden{true, false, false};
const WatchedWindow kNoWindow{false, std::nullopt, std::nullopt};
const WatchedWindow kVisibleQueryFails{true, std::nullopt, false};
const WatchedWindow kMinimizedQueryFails{true, true, std::nullopt};

// For example, in the first case the baseline is 1 and three timeouts read 1, 2 and 2. That is
// four reads and one event, for 2. In the burst case the first message reads 4 against baseline 1
// and emits, and the next two read 4 again and emit nothing.
TEST(DbWatcherLoop, Scenarios) {
  struct Case {
    const char* name;
    Script script;
    std::vector<std::int64_t> events;
    int reads;
  };
  const std::vector<Case> cases = {
      {"a change seen on a timed check while visible",
       {1, {{Wait::timeout, kVisible, 1}, {Wait::timeout, kVisible, 2}, {Wait::timeout, kVisible, 2}}},
       {2},
       4},
      {"minimized or hidden: no reads until a focus message",
       {1, {{Wait::timeout, kMinimized, 5}, {Wait::timeout, kHidden, 5}, {Wait::message, kMinimized, 5}}},
       {5},
       2},
      {"no window: no timed reads",
       {1, {{Wait::timeout, kNoWindow, 9}, {Wait::timeout, kNoWindow, 9}}},
       {},
       1},
      {"a failed visible query skips, a failed minimized query checks anyway",
       {1, {{Wait::timeout, kVisibleQueryFails, 3}, {Wait::timeout, kMinimizedQueryFails, 4}}},
       {4},
       2},
      {"the first value ever read only sets the baseline",
       {std::nullopt, {{Wait::timeout, kVisible, 7}, {Wait::timeout, kVisible, 7}, {Wait::timeout, kVisible, 8}}},
       {8},
       4},
      {"a failed read keeps the last value",
       {1, {{Wait::timeout, kVisible, std::nullopt}, {Wait::timeout, kVisible, 1}, {Wait::message, kVisible, 3}}},
       {3},
       4},
      {"a burst of messages gives one check each, one event for the latest number",
       {1, {{Wait::message, kMinimized, 4}, {Wait::message, kMinimized, 4}, {Wait::message, kMinimized, 4}}},
       {4},
       4},
      {"negative and large numbers pass as they are",
       {-5, {{Wait::message, kVisible, -7}, {Wait::message, kVisible, 9007199254740993}}},
       {-7, 9007199254740993},
       3},
  };
  for (const auto& c : cases) {
    LoopRun run = run_script(c.script);
    EXPECT_EQ(run.events, c.events) << c.name;
    EXPECT_EQ(run.reads, c.reads) << c.name;
  }
}

// One scripted step means two waits: the timeout, then closed. The second run starts 1 ms before
// the clock's maximum, where adding one second would overflow.
TEST(DbWatcherLoop, WaitsOneSecondOrWithoutADeadlineWhenItCannotBeRepresented) {
  const auto now = Clock::time_point{} + std::chrono::hours(1);
  LoopRun run = run_script({1, {{Wait::timeout, kVisible, 1}}}, now);
  ASSERT_EQ(run.deadlines.size(), 2u);
  EXPECT_EQ(run.deadlines[0], now + std::chrono::seconds(1));

  LoopRun far = run_script({1, {{Wait::timeout, kVisible, 1}}}, Clock::time_point::max() - std::chrono::milliseconds(1));
  EXPECT_EQ(far.deadlines[0], std::nullopt);
}

// The second read (3) still differs from 2, because the baseline moved to 2 even though the first
// emission threw; so both emissions are attempted.
TEST(DbWatcherLoop, AFailedEmissionIsIgnoredAndTheLoopGoesOn) {
  std::vector<Step> steps{{Wait::message, kVisible, 2}, {Wait::message, kVisible, 3}};
  std::size_t i = 0;
  int attempts = 0;
  WatcherEnv env;
  env.now = [] { return Clock::now(); };
  env.wait = [&](auto) { return i < steps.size() ? steps[i++].wait : Wait::closed; };
  env.window = [] { return kVisible; };
  // i == 0 is the baseline read before any wait.
  env.read_version = [&]() -> std::optional<std::int64_t> { return i == 0 ? 1 : *steps[i - 1].version; };
  env.emit = [&](std::int64_t) {
    ++attempts;
    throw std::runtime_error("the page is gone");
  };
  db_watcher_loop(env);
  EXPECT_EQ(attempts, 2);
}

// Two connections to one planner file: the program's (in Db) and another process's.
struct PlannerFiles {
  testing::TempDir dir;
  testing::FakeApp app;
  std::filesystem::path path = dir / "quillary.db";
  Store other;

  PlannerFiles() : other(open(path)) { app.state().put(std::make_shared<Db>(open(path))); }
  static Store open(const std::filesystem::path& p) {
    auto s = open_store(p);
    if (!s) throw std::runtime_error(s.error().message);
    return std::move(*s);
  }
  void external_write() {
    // A fresh random value makes every write a real change; INSERT OR REPLACE keeps a single row.
    auto r = other.exec("INSERT OR REPLACE INTO meta(key, value) VALUES ('watcher-test', hex(randomblob(4)))");
    if (!r) throw std::runtime_error(r.error().message);
  }
};

// A commit made through the Db connection itself leaves its data_version unchanged, while one made
// through `other` changes it. A poisoned lock or a missing Db gives none.
TEST(ReadDataVersion, ChangesForOtherConnectionsOnlyAndFailsQuietly) {
  PlannerFiles f;
  auto v0 = read_data_version(f.app);
  ASSERT_TRUE(v0);
  {
    auto g = f.app.state().get<Db>()->store.lock();
    ASSERT_TRUE(g->exec("INSERT OR REPLACE INTO meta(key, value) VALUES ('watcher-test', hex(randomblob(4)))"));
  }
  EXPECT_EQ(read_data_version(f.app), v0) << "the program's own commit";
  f.external_write();
  auto v1 = read_data_version(f.app);
  ASSERT_TRUE(v1);
  EXPECT_NE(*v1, *v0);

  f.app.state().get<Db>()->store.poison();
  EXPECT_EQ(read_data_version(f.app), std::nullopt);
  testing::FakeApp empty;
  EXPECT_EQ(read_data_version(empty), std::nullopt);
}

TEST(DbWatcher, ReportsAnotherProcessesCommitAndEndsWhenItsChannelCloses) {
  PlannerFiles f;
  auto [tx, rx] = make_wake_channel();
  f.app.state().put(std::make_shared<WatcherHandle>(std::move(tx)));
  std::thread watcher([&f, rx = std::move(rx)]() mutable { run_db_watcher(f.app, std::move(rx)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the baseline read
  // Minimized before the write, so the timed checks skip it and only the focus poke can report it.
  f.app.fake_window().minimized = true;
  f.external_write();
  // Minimized: nothing on the timed checks; a focus message checks at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  {
    std::lock_guard lock(f.app.fake_window().mutex);
    EXPECT_TRUE(f.app.fake_window().events.empty());
  }
  focus_poke_listener(f.app, {WindowEventKind::focus_gained, "main"});
  // Polls for up to about one second for the event the poke triggers.
  for (int i = 0; i < 100; ++i) {
    std::lock_guard lock(f.app.fake_window().mutex);
    if (!f.app.fake_window().events.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  {
    std::lock_guard lock(f.app.fake_window().mutex);
    ASSERT_EQ(f.app.fake_window().events.size(), 1u);
    EXPECT_EQ(f.app.fake_window().events[0].first, "db-changed");
    EXPECT_TRUE(f.app.fake_window().events[0].second.is_number_integer());
  }
  // Resetting the sender closes the channel, which ends the loop; without it the join would never
  // return.
  f.app.state().get<WatcherHandle>()->sender.lock()->reset();
  watcher.join();
}

TEST(FocusPokeListener, SendsOnFocusGainedOnlyAndIgnoresEveryFailure) {
  testing::FakeApp app;
  focus_poke_listener(app, {WindowEventKind::focus_gained, "main"});  // no handle: nothing
  auto [tx, rx] = make_wake_channel();
  app.state().put(std::make_shared<WatcherHandle>(std::move(tx)));
  // A short deadline: a timeout here means no message was sent.
  const auto soon = [] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(20); };
  focus_poke_listener(app, {WindowEventKind::focus_lost, "main"});
  focus_poke_listener(app, {WindowEventKind::close_requested, "main"});
  EXPECT_EQ(rx.wait_until(soon()), Wait::timeout);
  focus_poke_listener(app, {WindowEventKind::focus_gained, "main"});
  EXPECT_EQ(rx.wait_until(soon()), Wait::message);
  // With the sender's lock poisoned, the listener returns before sending.
  app.state().get<WatcherHandle>()->sender.poison();
  focus_poke_listener(app, {WindowEventKind::focus_gained, "main"});
  EXPECT_EQ(rx.wait_until(soon()), Wait::timeout);

  // A channel whose receiving end is gone (the watcher has ended): nothing happens.
  testing::FakeApp ended;
  auto [tx2, rx2] = make_wake_channel();
  ended.state().put(std::make_shared<WatcherHandle>(std::move(tx2)));
  { WakeReceiver gone = std::move(rx2); }
  focus_poke_listener(ended, {WindowEventKind::focus_gained, "main"});
}

}  // namespace
}  // namespace quillary::desktop
