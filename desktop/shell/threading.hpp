#pragma once
// The program's threads: the main thread, which owns the window and the web view, and the task
// runtime, whose workers run the commands. Data commands run on a fixed pool; commands that wait
// on the user or the system (dialogs, relaunch, installing an update) run on a separate blocking
// pool that grows as needed, so a data command never queues behind them.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quillary::desktop {

// Runs closures on the main thread.
class MainThread {
 public:
  virtual ~MainThread() = default;
  // Queues `fn` for the main thread; any thread may call it. False when the main loop has ended:
  // `fn` is then destroyed without running (a caller waiting for it sees a broken promise).
  virtual bool post(std::function<void()> fn) = 0;
  // True on the main thread.
  virtual bool on_main() const = 0;
};

class TaskRuntime {
 public:
  // `workers` threads for ordinary tasks (at least one); the blocking pool starts empty.
  explicit TaskRuntime(std::size_t workers);
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Runs `fn` on a worker. False after shutdown (fn is destroyed without running).
  bool spawn(std::function<void()> fn);
  // Runs `fn` on the blocking pool: an idle blocking thread, or a new one.
  bool spawn_blocking(std::function<void()> fn);

  // Stops taking tasks, lets the queued and running ones finish and joins every thread.
  void shutdown();

  // Threads of the blocking pool right now (idle ones included).
  std::size_t blocking_threads() const;

 private:
  struct Pool {
    std::deque<std::function<void()>> queue;
    std::vector<std::thread> threads;
    std::size_t idle = 0;
  };
  void work(Pool& pool);
  bool push(Pool& pool, std::function<void()> fn, bool grow);

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool stopping_ = false;
  Pool tasks_;
  Pool blocking_;
};

}  // namespace quillary::desktop
