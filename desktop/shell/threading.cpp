#include "threading.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace quillary::desktop {

TaskRuntime::TaskRuntime(std::size_t workers) : core_(std::make_shared<Core>()) {
  workers = std::max<std::size_t>(workers, 1);
  std::lock_guard lock(core_->mutex);
  for (std::size_t i = 0; i < workers; ++i) start_thread(core_, core_->tasks);
}

TaskRuntime::~TaskRuntime() { shutdown(); }

// With the core's lock held.
void TaskRuntime::start_thread(const std::shared_ptr<Core>& core, Pool& pool) {
  pool.threads.emplace_back([core, &pool] { work(core, pool); });
  ++core->running;
}

void TaskRuntime::work(const std::shared_ptr<Core>& core, Pool& pool) {
  std::unique_lock lock(core->mutex);
  for (;;) {
    ++pool.idle;
    core->cv.wait(lock, [&] { return core->stopping || !pool.queue.empty(); });
    --pool.idle;
    if (pool.queue.empty()) break;  // stopping and nothing left
    auto fn = std::move(pool.queue.front());
    pool.queue.pop_front();
    lock.unlock();
    try {
      fn();
    } catch (...) {
      // A task that throws has already settled or abandoned its call (its responder answers for
      // it); the worker goes on.
    }
    fn = nullptr;  // destroy the closure outside the lock
    lock.lock();
  }
  --core->running;
  core->ended_cv.notify_all();
}

bool TaskRuntime::push(Pool& pool, std::function<void()> fn, bool grow) {
  {
    std::lock_guard lock(core_->mutex);
    if (core_->stopping) return false;
    pool.queue.push_back(std::move(fn));
    if (grow && pool.idle < pool.queue.size()) start_thread(core_, pool);
  }
  core_->cv.notify_all();
  return true;
}

bool TaskRuntime::spawn(std::function<void()> fn) { return push(core_->tasks, std::move(fn), false); }
bool TaskRuntime::spawn_blocking(std::function<void()> fn) { return push(core_->blocking, std::move(fn), true); }

bool TaskRuntime::shutdown(std::chrono::milliseconds grace) {
  std::vector<std::thread> threads;
  bool all_ended = false;
  {
    std::unique_lock lock(core_->mutex);
    if (core_->shut_down) return core_->running == 0;
    core_->shut_down = true;
    core_->stopping = true;
    core_->cv.notify_all();
    // A worker that shuts the runtime down from inside a task would wait for itself.
    const auto self = std::this_thread::get_id();
    std::size_t own = 0;
    for (auto* pool : {&core_->tasks, &core_->blocking}) {
      for (const auto& t : pool->threads) own += t.get_id() == self ? 1 : 0;
    }
    all_ended = core_->ended_cv.wait_for(lock, grace, [&] { return core_->running <= own; });
    // No thread can be added once stopping is set.
    for (auto* pool : {&core_->tasks, &core_->blocking}) {
      for (auto& t : pool->threads) threads.push_back(std::move(t));
      pool->threads.clear();
    }
  }
  for (auto& t : threads) {
    if (all_ended && t.get_id() != std::this_thread::get_id()) t.join();
    else t.detach();
  }
  return all_ended;
}

std::size_t TaskRuntime::blocking_threads() const {
  std::lock_guard lock(core_->mutex);
  return core_->blocking.threads.size();
}

}  // namespace quillary::desktop
