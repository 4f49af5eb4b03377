#pragma once
// Closing the window with the page's consent. A close request (the window's close button, the
// Close Window item, `shell:window.close`) is sent to the page as the event "close-requested";
// the page saves its pending notes and answers `shell:window.close_ready`. The window closes on
// that answer, at once when no listener of the page heard the request, and in any case once
// CLOSE_DEADLINE has passed, so a page that hangs never keeps the window open.
//
// Main thread only; the window backend turns the steps into the event, a timer and the close.
#include <chrono>

namespace quillary::desktop {

inline constexpr std::chrono::milliseconds CLOSE_DEADLINE{5000};

class CloseHandshake {
 public:
  enum class Step {
    nothing,   // nothing to do
    ask_page,  // send "close-requested" and start the deadline timer
    close,     // close the window now
  };

  // The window was asked to close. Only the first request of a round asks the page; later ones
  // wait for the same answer.
  Step request() {
    if (state_ != State::idle) return Step::nothing;
    state_ = State::waiting;
    return Step::ask_page;
  }
  // How many of the page's listeners received the request (none when the page could not be
  // reached at all).
  Step delivered(int listeners) { return listeners > 0 ? Step::nothing : finish(); }
  // The page's answer. Without a request pending it does nothing.
  Step ready() { return finish(); }
  // The deadline has passed.
  Step deadline() { return finish(); }

  bool waiting() const { return state_ == State::waiting; }
  bool closing() const { return state_ == State::closing; }

 private:
  enum class State { idle, waiting, closing };
  Step finish() {
    if (state_ != State::waiting) return Step::nothing;
    state_ = State::closing;
    return Step::close;
  }
  State state_ = State::idle;
};

}  // namespace quillary::desktop
