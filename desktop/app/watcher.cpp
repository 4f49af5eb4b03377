/*
 * db_watcher_loop reaches the clock, channel, window and database only through WatcherEnv's
 * functions; run_db_watcher binds them to the application. Each turn waits up to one second on the
 * wake channel. A message always leads to a read; a timeout leads to one only when window "main"
 * exists, is known visible and is not known minimized. A new version is emitted only when it
 * differs from an earlier successful read. focus_poke_listener is the sending side, reached
 * through the WatcherHandle state.
 */
#include "watcher.hpp"

#include <quillary/data_version.hpp>

#include "states.hpp"

namespace quillary::desktop {

// Guards the addition against overflow. For example, at max() minus 1 ms it returns none, and the
// loop then waits with no deadline.
std::optional<WatcherEnv::Clock::time_point> one_second_after(WatcherEnv::Clock::time_point now) {
  constexpr auto step = std::chrono::duration_cast<WatcherEnv::Clock::duration>(std::chrono::seconds(1));
  if (now > WatcherEnv::Clock::time_point::max() - step) return std::nullopt;
  return now + step;
}

void db_watcher_loop(const WatcherEnv& env) {
  // May be none; then the first later successful read only becomes the baseline.
  std::optional<std::int64_t> last = env.read_version();
  for (;;) {
    switch (env.wait(one_second_after(env.now()))) {
      case WakeReceiver::Wait::closed:
        return;
      case WakeReceiver::Wait::message:
        break;
      case WakeReceiver::Wait::timeout: {
        WatchedWindow w = env.window();
        // An unknown visibility skips the check, but an unknown minimized state (below) does not.
        if (!w.exists || !w.visible || !*w.visible) continue;
        if (w.minimized && *w.minimized) continue;
        break;
      }
    }
    auto v = env.read_version();
    // A failed read keeps the previous baseline.
    if (!v) continue;
    // For example, last 1 and v 2 emits 2.
    if (last && *v != *last) {
      try {
        env.emit(*v);
      } catch (...) {
        // A failed emission is dropped; the next change is reported again.
      }
    }
    // Updated even when the emission threw, so the same number is not sent again.
    last = v;
  }
}

std::optional<std::int64_t> read_data_version(AppHandle& app) {
  auto db = app.state().get<Db>();
  if (!db) return std::nullopt;
  // The Db lock is held only for this one query; the guard releases it on return.
  auto guard = db->store.lock();
  if (guard.poisoned()) return std::nullopt;
  auto v = query_data_version(*guard);
  if (!v) return std::nullopt;
  return *v;
}

WatchedWindow watched_main_window(AppHandle& app) {
  WatchedWindow w;
  auto window = app.window("main");
  if (!window) return w;
  w.exists = true;
  if (auto v = window->is_visible()) w.visible = *v;
  if (auto m = window->is_minimized()) w.minimized = *m;
  return w;
}

void run_db_watcher(AppHandle& app, WakeReceiver receiver) {
  WatcherEnv env;
  env.now = [] { return WatcherEnv::Clock::now(); };
  // receiver is captured by reference; it lives in this frame for the whole loop.
  env.wait = [&receiver](std::optional<WatcherEnv::Clock::time_point> deadline) {
    return receiver.wait_until(deadline);
  };
  env.window = [&app] { return watched_main_window(app); };
  env.read_version = [&app] { return read_data_version(app); };
  env.emit = [&app](std::int64_t v) { app.emit_all(DB_CHANGED_EVENT, nlohmann::json(v)); };
  db_watcher_loop(env);
}

void focus_poke_listener(AppHandle& app, const WindowEvent& event) {
  if (event.kind != WindowEventKind::focus_gained) return;
  auto handle = app.state().get<WatcherHandle>();
  if (!handle) return;
  auto sender = handle->sender.lock();
  if (sender.poisoned()) return;
  sender->send();
}

}  // namespace quillary::desktop
