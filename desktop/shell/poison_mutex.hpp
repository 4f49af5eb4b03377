#pragma once
// A mutex that owns its value and remembers when a holder ended abnormally.
//
// A holder that leaves its scope while an exception is propagating poisons the lock; the flag is
// never cleared. `lock()` answers nothing for a poisoned lock (the mutex is released at once), so
// the caller can report the failure instead of using a value that may be half-changed.
//
//   PoisonMutex<Store> db(std::move(store));
//   if (auto g = db.lock()) use(**g);
//   else fail("internal", "database lock poisoned");
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace quillary::desktop {

template <class T>
class PoisonMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), exceptions_(other.exceptions_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard() {
      if (!owner_) return;
      if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
      owner_->mutex_.unlock();
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class PoisonMutex;
    explicit Guard(PoisonMutex* owner) : owner_(owner), exceptions_(std::uncaught_exceptions()) {}
    PoisonMutex* owner_;
    int exceptions_;
  };

  template <class... A>
  explicit PoisonMutex(A&&... args) : value_(std::forward<A>(args)...) {}
  PoisonMutex(const PoisonMutex&) = delete;
  PoisonMutex& operator=(const PoisonMutex&) = delete;

  // Waits for the lock. A poisoned lock is released again and answers nothing.
  std::optional<Guard> lock() {
    mutex_.lock();
    if (poisoned_) {
      mutex_.unlock();
      return std::nullopt;
    }
    return Guard(this);
  }

  // Waits for the lock and hands out the value even when the lock is poisoned.
  Guard lock_ignoring_poison() {
    mutex_.lock();
    return Guard(this);
  }

  bool is_poisoned() const {
    std::lock_guard lock(mutex_);
    return poisoned_;
  }

  // Marks the lock poisoned, as a holder that failed would.
  void poison() {
    std::lock_guard lock(mutex_);
    poisoned_ = true;
  }

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  T value_;
};

}  // namespace quillary::desktop
