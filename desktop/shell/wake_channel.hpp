#pragma once
// An unbounded channel of empty messages with any number of sending ends and one receiving end.
// The channel closes when the last sending end is gone; messages sent before that are still
// received first.
//
//   auto [tx, rx] = make_wake_channel();
//   tx.send();                                    // any thread; false once the receiver is gone
//   switch (rx.wait_until(deadline)) { ... }      // message, timeout or closed
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace quillary::desktop {

namespace detail {
struct WakeShared;
}

class WakeSender {
 public:
  WakeSender() = default;
  WakeSender(const WakeSender& other);
  WakeSender& operator=(const WakeSender& other);
  WakeSender(WakeSender&& other) noexcept = default;
  WakeSender& operator=(WakeSender&& other) noexcept;
  ~WakeSender();

  // Queues one message; false when this end is empty or the receiving end is gone.
  bool send();
  // Lets go of this end (the channel closes when it was the last one).
  void reset();
  explicit operator bool() const { return shared_ != nullptr; }

 private:
  friend std::pair<WakeSender, class WakeReceiver> make_wake_channel();
  explicit WakeSender(std::shared_ptr<detail::WakeShared> shared);
  std::shared_ptr<detail::WakeShared> shared_;
};

class WakeReceiver {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Wait { message, timeout, closed };

  WakeReceiver() = default;
  WakeReceiver(WakeReceiver&&) noexcept = default;
  WakeReceiver& operator=(WakeReceiver&&) noexcept = default;
  ~WakeReceiver();

  // Takes one message, waiting until `deadline` at the latest (forever without one). A pending
  // message wins over a closed channel.
  Wait wait_until(std::optional<Clock::time_point> deadline);

 private:
  friend std::pair<WakeSender, WakeReceiver> make_wake_channel();
  explicit WakeReceiver(std::shared_ptr<detail::WakeShared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<detail::WakeShared> shared_;
};

std::pair<WakeSender, WakeReceiver> make_wake_channel();

}  // namespace quillary::desktop
