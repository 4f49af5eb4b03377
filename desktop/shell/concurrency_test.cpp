// The building blocks the commands and the watcher share: the wake channel, the state registry,
// the task runtime and the responder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <stdexcept>
#include <thread>

#include "shell/responder.hpp"
#include "shell/state_registry.hpp"
#include "shell/threading.hpp"
#include "shell/wake_channel.hpp"

namespace quillary::desktop {
namespace {

using namespace std::chrono_literals;

// Each send queues one message and each wait takes one. The receiver reports closed only after
// every sender is gone and the queued messages are used up.
TEST(WakeChannel, MessagesTimeoutsAndClosing) {
  auto [tx, rx] = make_wake_channel();
  EXPECT_EQ(rx.wait_until(std::chrono::steady_clock::now() + 10ms), WakeReceiver::Wait::timeout);
  EXPECT_TRUE(tx.send());
  EXPECT_TRUE(tx.send());
  // A copy is a second sender, so resetting the original leaves the channel open.
  WakeSender copy = tx;
  tx.reset();
  // Two messages are still pending; the copy keeps the channel open.
  EXPECT_EQ(rx.wait_until(std::nullopt), WakeReceiver::Wait::message);
  EXPECT_EQ(rx.wait_until(std::nullopt), WakeReceiver::Wait::message);
  EXPECT_EQ(rx.wait_until(std::chrono::steady_clock::now() + 10ms), WakeReceiver::Wait::timeout);
  copy.send();
  copy.reset();
  EXPECT_EQ(rx.wait_until(std::nullopt), WakeReceiver::Wait::message) << "sent before the close";
  EXPECT_EQ(rx.wait_until(std::nullopt), WakeReceiver::Wait::closed);
}

// The 20 ms sleep lets the receiver block first. Dropping the last sender must then wake it well
// inside the 500 ms bound.
TEST(WakeChannel, DroppingTheLastSenderWakesAWaitingReceiverAtOnce) {
  auto [tx, rx] = make_wake_channel();
  auto waited = std::async(std::launch::async, [&rx] {
    auto start = std::chrono::steady_clock::now();
    auto r = rx.wait_until(std::nullopt);
    return std::make_pair(r, std::chrono::steady_clock::now() - start);
  });
  std::this_thread::sleep_for(20ms);
  tx.reset();
  ASSERT_EQ(waited.wait_for(1s), std::future_status::ready);
  auto [result, took] = waited.get();
  EXPECT_EQ(result, WakeReceiver::Wait::closed);
  EXPECT_LT(took, 500ms);
}

TEST(WakeChannel, SendingFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = make_wake_channel();
  { WakeReceiver gone = std::move(rx); }
  EXPECT_FALSE(tx.send());
  // A default-made sender is tied to no channel and fails like one whose receiver is gone.
  EXPECT_FALSE(WakeSender().send());
}

// `put` refuses a second value of a type it already holds and keeps the first.
// `registration_order` lists types in the order they were first put, and `clear` empties the
// registry.
TEST(StateRegistry, TheFirstValueOfATypeWinsAndTheOrderIsKept) {
  struct A {
    int v;
  };
  struct B {};
  StateRegistry r;
  EXPECT_EQ(r.get<A>(), nullptr);
  EXPECT_TRUE(r.put(std::make_shared<A>(A{1})));
  EXPECT_TRUE(r.put(std::make_shared<B>()));
  EXPECT_FALSE(r.put(std::make_shared<A>(A{2})));
  EXPECT_EQ(r.get<A>()->v, 1);
  EXPECT_EQ(r.registration_order(), (std::vector<std::type_index>{typeid(A), typeid(B)}));
  r.clear();
  EXPECT_EQ(r.get<A>(), nullptr);
}

TEST(TaskRuntime, BlockingTasksNeverHoldUpOrdinaryTasks) {
  TaskRuntime rt(2);
  std::latch release(1);
  std::atomic<int> blocked{0};
  // More blocking tasks than there are workers: each gets a thread of its own.
  for (int i = 0; i < 5; ++i) {
    rt.spawn_blocking([&] {
      ++blocked;
      release.wait();
    });
  }
  // The ordinary task has to run while all five blocking tasks are parked on the latch, which
  // shows that blocking work does not take a worker.
  std::promise<void> ran;
  rt.spawn([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(2s), std::future_status::ready);
  // Polls for up to 200 × 5 ms = 1 s until all five blocking bodies have started.
  for (int i = 0; i < 200 && blocked < 5; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(blocked, 5);
  EXPECT_GE(rt.blocking_threads(), 5u);
  release.count_down();
  rt.shutdown();
}

// With one worker, the gate keeps ten tasks queued. `shutdown` still runs all ten before it
// returns, and `spawn` returns false after it.
TEST(TaskRuntime, ShutdownFinishesQueuedTasksAndRefusesNewOnes) {
  std::atomic<int> done{0};
  {
    TaskRuntime rt(1);
    std::latch gate(1);
    rt.spawn([&] { gate.wait(); });
    for (int i = 0; i < 10; ++i) rt.spawn([&] { ++done; });
    gate.count_down();
    rt.shutdown();
    EXPECT_EQ(done, 10);
    EXPECT_FALSE(rt.spawn([&] { ++done; }));
  }
  EXPECT_EQ(done, 10);
}

TEST(TaskRuntime, ShutdownLeavesATaskStuckPastItsGraceBehind) {
  // The stuck task waits for a gate that opens only after the runtime is gone; what it holds is
  // its own (shared) state.
  auto gate = std::make_shared<std::promise<void>>();
  auto ended = std::make_shared<std::promise<void>>();
  std::shared_future<void> opened = gate->get_future().share();
  std::future<void> task_ended = ended->get_future();
  auto rt = std::make_unique<TaskRuntime>(2);
  std::promise<void> quick;
  rt->spawn([opened, ended] {
    opened.wait();
    ended->set_value();
  });
  rt->spawn([&] { quick.set_value(); });
  ASSERT_EQ(quick.get_future().wait_for(30s), std::future_status::ready) << "the other worker runs on";

  // `shutdown(50ms)` gives the running task 50 ms, then returns false and leaves the stuck worker
  // behind instead of joining it.
  auto shut = std::async(std::launch::async, [&] { return rt->shutdown(50ms); });
  if (shut.wait_for(30s) != std::future_status::ready) {
    gate->set_value();  // lets a runtime that waited for the task end, so that the test can fail
    FAIL() << "shutdown waited for the stuck task";
  }
  EXPECT_FALSE(shut.get()) << "a task was still running";
  EXPECT_FALSE(rt->spawn([] {})) << "no new task after shutdown";
  EXPECT_FALSE(rt->shutdown(50ms)) << "a second shutdown answers the same at once";
  rt.reset();  // the runtime goes while its worker is still in the task
  gate->set_value();
  EXPECT_EQ(task_ended.wait_for(30s), std::future_status::ready) << "the task ends on its own later";
}

TEST(TaskRuntime, ATaskThatThrowsDoesNotEndItsWorker) {
  TaskRuntime rt(1);
  // The worker survives the throw, so the next task on the same single worker still runs.
  rt.spawn([] { throw std::runtime_error("boom"); });
  std::promise<void> ran;
  rt.spawn([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(2s), std::future_status::ready);
}

struct Settled {
  int count = 0;
  bool ok = false;
  std::string json;
};

// The sink keeps a reference to `s`, and it may run in the responder's destructor, so `s` must
// outlive the responder.
std::shared_ptr<Responder> recording(const std::string& name, Settled& s) {
  return std::make_shared<Responder>(name, [&s](bool ok, std::string json) {
    ++s.count;
    s.ok = ok;
    s.json = std::move(json);
  });
}

TEST(Responder, SettlesExactlyOnceWhateverComesLater) {
  Settled s;
  auto r = recording("apply", s);
  // Keys come out sorted: {b:1, a:2} serializes as {"a":2,"b":1}.
  EXPECT_TRUE(r->resolve(nlohmann::json{{"b", 1}, {"a", 2}}));
  EXPECT_FALSE(r->reject(Error{"io", "late"}));
  EXPECT_FALSE(r->resolve(nlohmann::json(1)));
  r.reset();
  EXPECT_EQ(s.count, 1);
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(s.json, R"({"a":2,"b":1})");
}

TEST(Responder, ErrorRecordsKeepCodeBeforeMessageAndUnsettledCallsRejectWithAText) {
  Settled s;
  recording("x", s)->reject(Error{"internal", "database lock poisoned"});
  EXPECT_EQ(s.json, R"({"code":"internal","message":"database lock poisoned"})");
  EXPECT_FALSE(s.ok);

  Settled abandoned;
  { auto r = recording("export_json_to_file", abandoned); }
  EXPECT_EQ(abandoned.count, 1);
  EXPECT_FALSE(abandoned.ok);
  EXPECT_EQ(abandoned.json, R"("command export_json_to_file ended without an answer")");
}

TEST(Responder, ConcurrentSettlersDeliverOneAnswer) {
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> delivered{0};
    auto r = std::make_shared<Responder>("c", [&](bool, std::string) { ++delivered; });
    std::vector<std::thread> threads;
    // Odd threads resolve and even ones reject. Whichever settles first wins, and the other three
    // get false.
    for (int i = 0; i < 4; ++i) threads.emplace_back([r, i] { i % 2 ? r->resolve(nlohmann::json(i)) : r->reject_text("no"); });
    for (auto& t : threads) t.join();
    r.reset();
    EXPECT_EQ(delivered, 1);
  }
}

// The envelope wraps an already-serialized value: under "value" when ok, under "error" when not.
TEST(Responder, ReplyEnvelopes) {
  EXPECT_EQ(reply_envelope(true, "null"), R"({"ok":true,"value":null})");
  EXPECT_EQ(reply_envelope(false, R"("Command x not found")"), R"({"ok":false,"error":"Command x not found"})");
}

}  // namespace
}  // namespace quillary::desktop
