/*
 * Implements the wake channel over one shared WakeShared, all of whose fields are used under its
 * mutex. Senders count themselves in and out through attach and detach, and send raises pending
 * and wakes the receiver. The receiver's wait takes one pending message, or reports closed once
 * senders reaches zero. The receiver's destructor clears receiver_alive, so later sends fail.
 */
#include "wake_channel.hpp"

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace quillary::desktop {

namespace detail {
struct WakeShared {
  std::mutex mutex;
  std::condition_variable cv;
  std::size_t pending = 0;
  std::size_t senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

namespace {
void attach(const std::shared_ptr<detail::WakeShared>& s) {
  if (!s) return;
  std::lock_guard lock(s->mutex);
  ++s->senders;
}
void detach(std::shared_ptr<detail::WakeShared>& s) {
  if (!s) return;
  bool last = false;
  {
    std::lock_guard lock(s->mutex);
    // The last sender leaving wakes a receiver blocked with nothing pending, so it returns closed;
    // the notify happens after the lock is released.
    last = --s->senders == 0;
  }
  if (last) s->cv.notify_all();
  s.reset();
}
}  // namespace

WakeSender::WakeSender(std::shared_ptr<detail::WakeShared> shared) : shared_(std::move(shared)) {
  attach(shared_);
}
WakeSender::WakeSender(const WakeSender& other) : shared_(other.shared_) { attach(shared_); }
WakeSender& WakeSender::operator=(const WakeSender& other) {
  if (this == &other) return *this;
  auto copy = other.shared_;
  // Attaching the new state before detaching the old keeps the count above zero when both are the
  // same channel, so the receiver is never woken as closed in between.
  attach(copy);
  detach(shared_);
  shared_ = std::move(copy);
  return *this;
}
WakeSender& WakeSender::operator=(WakeSender&& other) noexcept {
  if (this == &other) return *this;
  // The moved pointer is not attached again, so the count is unchanged, and the emptied source's
  // destructor skips detach.
  detach(shared_);
  shared_ = std::move(other.shared_);
  return *this;
}
WakeSender::~WakeSender() { detach(shared_); }
// detach leaves shared_ null, so later sends return false and the destructor does nothing more.
void WakeSender::reset() { detach(shared_); }

bool WakeSender::send() {
  if (!shared_) return false;
  {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->receiver_alive) return false;
    ++shared_->pending;
  }
  shared_->cv.notify_one();
  return true;
}

WakeReceiver::~WakeReceiver() {
  if (!shared_) return;
  std::lock_guard lock(shared_->mutex);
  shared_->receiver_alive = false;
}

WakeReceiver::Wait WakeReceiver::wait_until(std::optional<Clock::time_point> deadline) {
  if (!shared_) return Wait::closed;
  std::unique_lock lock(shared_->mutex);
  // Because pending is checked first, messages sent before the close are still taken one per call:
  // two sends and then the last sender gone give message, message, closed.
  auto ready = [&] { return shared_->pending > 0 || shared_->senders == 0; };
  if (deadline) {
    // With a predicate, wait_until returns false only when the deadline passes while the predicate
    // is still false.
    if (!shared_->cv.wait_until(lock, *deadline, ready)) return Wait::timeout;
  } else {
    shared_->cv.wait(lock, ready);
  }
  if (shared_->pending > 0) {
    --shared_->pending;
    return Wait::message;
  }
  return Wait::closed;
}

std::pair<WakeSender, WakeReceiver> make_wake_channel() {
  auto shared = std::make_shared<detail::WakeShared>();
  // The sender temporary is moved into the pair, and moving does not attach, so senders is 1 when
  // this returns.
  return {WakeSender(shared), WakeReceiver(shared)};
}

}  // namespace quillary::desktop
