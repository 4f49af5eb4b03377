#pragma once
// A mutex with a poison flag: a holder that leaves its scope through an exception marks the lock
// poisoned, and the flag stays set for the life of the object. Every later holder still gets the
// lock and decides, through `poisoned()`, whether to use the guarded value or to refuse.
#include <exception>
#include <mutex>
#include <utility>

namespace quillary::desktop {

template <class T>
class PoisonMutex {
 public:
  PoisonMutex() = default;
  explicit PoisonMutex(T value) : value_(std::move(value)) {}
  PoisonMutex(const PoisonMutex&) = delete;
  PoisonMutex& operator=(const PoisonMutex&) = delete;

  class Guard {
   public:
    explicit Guard(PoisonMutex& owner)
        : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()),
          poisoned_(owner.poisoned_) {}
    Guard(Guard&&) = default;
    Guard& operator=(Guard&&) = default;
    ~Guard() {
      if (owner_ != nullptr && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) {
        owner_->poisoned_ = true;
      }
    }
    // Whether the lock was poisoned when this guard took it.
    bool poisoned() const { return poisoned_; }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }
    // Gives the lock back early.
    void unlock() {
      if (lock_.owns_lock()) lock_.unlock();
    }

   private:
    PoisonMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
    bool poisoned_;
  };

  // Waits for the lock; never fails. Check `poisoned()` on the guard.
  Guard lock() { return Guard(*this); }

  // Marks the lock poisoned, as a holder that failed inside would (also for tests).
  void poison() {
    std::lock_guard<std::mutex> g(mutex_);
    poisoned_ = true;
  }
  bool is_poisoned() {
    std::lock_guard<std::mutex> g(mutex_);
    return poisoned_;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace quillary::desktop
