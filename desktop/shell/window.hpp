#pragma once
// The program's window as the commands and the watcher see it.
//
// Queries read a snapshot that the window backend keeps up to date on the main thread; they are
// safe from any thread and never touch the toolkit. Actions run on the main thread only (the
// commands that use them answer there). `emit` may be called from any thread.
#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error.hpp"
#include "menu.hpp"

namespace quillary::desktop {

enum class Theme { light, dark };

// How a window is created.
struct WindowConfig {
  std::string label;
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

// What the backend last saw of a window. Written on the main thread, read anywhere.
class WindowSnapshot {
 public:
  bool exists() const { return exists_.load(); }
  bool visible() const { return visible_.load(); }
  bool minimized() const { return minimized_.load(); }
  bool maximized() const { return maximized_.load(); }
  bool fullscreen() const { return fullscreen_.load(); }
  bool focused() const { return focused_.load(); }

  void set_exists(bool v) { exists_.store(v); }
  void set_visible(bool v) { visible_.store(v); }
  void set_minimized(bool v) { minimized_.store(v); }
  void set_maximized(bool v) { maximized_.store(v); }
  void set_fullscreen(bool v) { fullscreen_.store(v); }
  void set_focused(bool v) { focused_.store(v); }

 private:
  std::atomic<bool> exists_{false}, visible_{false}, minimized_{false}, maximized_{false},
      fullscreen_{false}, focused_{false};
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  // Any thread (from the snapshot).
  virtual Result<bool> is_visible() const = 0;
  virtual Result<bool> is_minimized() const = 0;
  virtual Result<bool> is_maximized() const = 0;

  // Main thread only.
  virtual Result<void> maximize() = 0;
  virtual Result<void> unmaximize() = 0;
  virtual Result<void> minimize() = 0;
  // None: follow the system again.
  virtual Result<void> set_theme(std::optional<Theme> theme) = 0;

  // Any thread: delivers an event to this window's page.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;

  // Main thread. The menu bar above the page, replacing (and releasing) the previous one, and the
  // enabled state of one of its items (refused for an id the bar does not hold).
  virtual Result<void> set_menu(MenuBar) { return unsupported("a menu bar"); }
  virtual Result<void> set_menu_enabled(std::string_view, bool) { return unsupported("a menu bar"); }

  // Main thread. The close handshake (close_handshake.hpp): asks the page, and closes once it
  // answers with close_ready, or after the deadline.
  virtual Result<void> request_close() { return unsupported("closing on request"); }
  virtual Result<void> close_ready() { return unsupported("closing on request"); }

  // Main thread. Lets the pointer move the window while the button pressed in the page is held
  // (from the moment it moves past the drag threshold); does nothing once that button is up.
  virtual Result<void> start_dragging() { return unsupported("dragging"); }

 protected:
  static std::unexpected<Error> unsupported(std::string_view what) {
    return fail(codes::not_implemented, "this window has no " + std::string(what));
  }
};

// Events of a window that listeners receive on the main thread.
enum class WindowEventKind { focus_gained, focus_lost, close_requested, destroyed };
struct WindowEvent {
  WindowEventKind kind;
  std::string label;
};

}  // namespace quillary::desktop
