#pragma once
// The program's threads: the main thread, which owns the window and the web view, and the task
// runtime, whose workers run the commands. Data commands run on a fixed pool; commands that wait
// on the user or the system (dialogs, relaunch, installing an update) run on a separate blocking
// pool that grows as needed, so a data command never queues behind them.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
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

// How long the program waits for running tasks when it ends (after its window has closed).
inline constexpr std::chrono::milliseconds TASK_SHUTDOWN_GRACE{5000};

class TaskRuntime {
 public:
  // `workers` threads for ordinary tasks (at least one); the blocking pool starts empty.
  explicit TaskRuntime(std::size_t workers);
  // shutdown() with the default grace, when it has not run yet.
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Runs `fn` on a worker. False after shutdown (fn is destroyed without running).
  bool spawn(std::function<void()> fn);
  // Runs `fn` on the blocking pool: an idle blocking thread, or a new one.
  bool spawn_blocking(std::function<void()> fn);

  // Stops taking tasks and lets the queued and running ones finish, waiting at most `grace` for
  // them. True when every thread has ended and been joined. False when some task was still
  // running then: its thread is left to end on its own (what it uses of the runtime lives on with
  // it), so that a task stuck in the system never keeps the program from ending. Later calls
  // answer at once.
  bool shutdown(std::chrono::milliseconds grace = TASK_SHUTDOWN_GRACE);

  // Threads of the blocking pool right now (idle ones included).
  std::size_t blocking_threads() const;

 private:
  struct Pool {
    std::deque<std::function<void()>> queue;
    std::vector<std::thread> threads;
    std::size_t idle = 0;
  };
  // Shared with every worker thread, so that a thread left running past shutdown never uses a
  // runtime that is gone.
  struct Core {
    std::mutex mutex;
    std::condition_variable cv;        // work queued, or stopping
    std::condition_variable ended_cv;  // a worker thread ended
    bool stopping = false;
    bool shut_down = false;
    std::size_t running = 0;  // worker threads that have not ended
    Pool tasks;
    Pool blocking;
  };
  static void work(const std::shared_ptr<Core>& core, Pool& pool);
  static void start_thread(const std::shared_ptr<Core>& core, Pool& pool);
  bool push(Pool& pool, std::function<void()> fn, bool grow);

  std::shared_ptr<Core> core_;
};

}  // namespace quillary::desktop
