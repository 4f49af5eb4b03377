#pragma once
// The database change watcher: a thread that reads "PRAGMA data_version" once a second while the
// window "main" can be seen, and at once when the window gains focus; a changed value reaches the
// page as the event "db-changed" with the new number. The program's own commits never change it.
//
// Every failure on this path is silent: a poisoned lock, a failed read, a failed window query, a
// failed emission. The thread ends only when its wake channel closes.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "shell/app_handle.hpp"
#include "shell/wake_channel.hpp"
#include "shell/window.hpp"

namespace quillary::desktop {

inline constexpr char DB_CHANGED_EVENT[] = "db-changed";

// What the watcher learns of the window "main" before a timed check; a failed query is none.
struct WatchedWindow {
  bool exists = false;
  std::optional<bool> visible;
  std::optional<bool> minimized;
};

// What the loop works with; the program binds these to the application, tests to fakes.
struct WatcherEnv {
  using Clock = std::chrono::steady_clock;
  std::function<Clock::time_point()> now;
  std::function<WakeReceiver::Wait(std::optional<Clock::time_point>)> wait;
  std::function<WatchedWindow()> window;
  std::function<std::optional<std::int64_t>()> read_version;
  std::function<void(std::int64_t)> emit;
};

// now + 1 second, or none when that cannot be represented.
std::optional<WatcherEnv::Clock::time_point> one_second_after(WatcherEnv::Clock::time_point now);

// Runs until the wake channel closes.
void db_watcher_loop(const WatcherEnv& env);

// The data version under the Db lock; none when Db is missing, its lock poisoned or the read fails.
std::optional<std::int64_t> read_data_version(AppHandle& app);

// The window "main" as the snapshot reports it.
WatchedWindow watched_main_window(AppHandle& app);

// The loop bound to the application and the receiving end of the wake channel.
void run_db_watcher(AppHandle& app, WakeReceiver receiver);

// The window-event listener: focus gained sends one wake message (ignoring a missing handle, a
// poisoned lock and a closed channel).
void focus_poke_listener(AppHandle& app, const WindowEvent& event);

}  // namespace quillary::desktop
