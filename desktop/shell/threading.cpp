#include "threading.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace quillary::desktop {

TaskRuntime::TaskRuntime(std::size_t workers) {
  workers = std::max<std::size_t>(workers, 1);
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < workers; ++i) tasks_.threads.emplace_back([this] { work(tasks_); });
}

TaskRuntime::~TaskRuntime() { shutdown(); }

void TaskRuntime::work(Pool& pool) {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++pool.idle;
    cv_.wait(lock, [&] { return stopping_ || !pool.queue.empty(); });
    --pool.idle;
    if (pool.queue.empty()) return;  // stopping and nothing left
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
}

bool TaskRuntime::push(Pool& pool, std::function<void()> fn, bool grow) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    pool.queue.push_back(std::move(fn));
    if (grow && pool.idle < pool.queue.size()) pool.threads.emplace_back([this, &pool] { work(pool); });
  }
  cv_.notify_all();
  return true;
}

bool TaskRuntime::spawn(std::function<void()> fn) { return push(tasks_, std::move(fn), false); }
bool TaskRuntime::spawn_blocking(std::function<void()> fn) { return push(blocking_, std::move(fn), true); }

void TaskRuntime::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  // Blocking threads can be added until stopping_ is seen; take them after it is set.
  {
    std::lock_guard lock(mutex_);
    for (auto* pool : {&tasks_, &blocking_}) {
      for (auto& t : pool->threads) threads.push_back(std::move(t));
      pool->threads.clear();
    }
  }
  for (auto& t : threads) {
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
    else if (t.joinable()) t.detach();
  }
}

std::size_t TaskRuntime::blocking_threads() const {
  std::lock_guard lock(mutex_);
  return blocking_.threads.size();
}

}  // namespace quillary::desktop
