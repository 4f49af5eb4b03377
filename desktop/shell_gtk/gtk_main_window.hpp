#pragma once
// The window "main": a GTK toplevel with the page's menu bar (gtk_menu_bar.hpp) above the web view.
//
// - Its snapshot (shell/window.hpp) follows the toolkit's window-state, show, hide and focus
//   events; its normal size and position (neither maximized nor full screen) are tracked for the
//   saved state (shell/window_state.hpp), which closing saves and building restores, fitted to the
//   work area of the primary monitor.
// - Closing asks the page first (shell/close_handshake.hpp): the close button, the Close Window
//   item, Ctrl+Q without an enabled quit item and `shell:window.close` send "close-requested", and
//   the window closes on the page's answer, at once when no listener of the page heard it, and
//   otherwise after CLOSE_DEADLINE.
// - The menu bar's predefined items act on the window and the view (About opens one dialog at a
//   time); an action item sends "menu-event" {id} to the page. Ctrl+Q is the only key bound, and
//   the page sees it first: it runs the bar's enabled quit item, or closes the window.
// - `start_dragging` lets the pointer move the window while the button pressed in the page is
//   held, once it has moved past the drag threshold.
// - Events reach the page only while the view shows one of the app's origins.
//
// Main thread, except what shell/window.hpp allows elsewhere.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gtk_menu_bar.hpp"
#include "shell/close_handshake.hpp"
#include "shell/threading.hpp"
#include "shell/window.hpp"
#include "shell/window_state.hpp"

namespace quillary::desktop {

class GtkMainWindow : public Window, public std::enable_shared_from_this<GtkMainWindow> {
 public:
  // What the window needs of the application around it.
  struct Host {
    MainThread& main;
    std::vector<std::string> allowed_origins;
    std::string app_name;  // titles the application's menu
    AboutInfo about;       // the About dialog's text when the page's item gives none
    // Focus gained and lost and a close request as they happen; "destroyed" once the window is
    // gone, last of all.
    std::function<void(WindowEventKind)> on_event;
  };

  // Reads the toolkit's dark-theme preference as it stands, which set_theme(none) goes back to.
  GtkMainWindow(WindowConfig config, std::filesystem::path state_file, Host host);
  GtkMainWindow(const GtkMainWindow&) = delete;
  GtkMainWindow& operator=(const GtkMainWindow&) = delete;

  // Makes the toplevel around `view` with its menu bar and restores the saved state; not shown yet.
  void build(WebKitWebView* view);
  // Shows the window and gives the view the focus.
  void show();

  // Saves the window's state and closes it now; false when it is already gone.
  bool close();
  // Closes it now without saving anything; with `end_page`, the page's process ends first (a start
  // that failed leaves nothing behind).
  void destroy(bool end_page = false);

  bool alive() const { return alive_; }
  GtkWindow* gtk_window() const { return alive_ ? GTK_WINDOW(window_) : nullptr; }
  WebKitWebView* view() const { return alive_ ? view_ : nullptr; }
  // The menu bar while the window is there, else null.
  const GtkMenuBarView* menu() const { return menu_.get(); }

  // Window
  const std::string& label() const override { return config_.label; }
  Result<bool> is_visible() const override;
  Result<bool> is_minimized() const override;
  Result<bool> is_maximized() const override;
  Result<void> maximize() override;
  Result<void> unmaximize() override;
  Result<void> minimize() override;
  Result<void> set_theme(std::optional<Theme> theme) override;
  void emit(std::string_view event, const nlohmann::json& payload) override;
  Result<void> set_menu(MenuBar bar) override;
  Result<void> set_menu_enabled(std::string_view id, bool enabled) override;
  Result<void> request_close() override;
  Result<void> close_ready() override;
  Result<void> start_dragging() override;

  // Any thread.
  bool exists() const { return snapshot_.exists(); }

 private:
  static std::unexpected<Error> gone() { return fail(codes::not_found, "the window is gone"); }
  bool page_on_app_origin() const;

  // Close handshake.
  void close_step(CloseHandshake::Step step);
  static gboolean on_close_deadline(gpointer self);
  static void on_close_delivered(GObject* view, GAsyncResult* result, gpointer self);

  // Menu, About and keys.
  void menu_activated(const MenuEntry& entry);
  void show_about(const MenuEntry& entry);
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);

  // Dragging.
  static gboolean on_view_button(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_view_motion(GtkWidget*, GdkEventMotion* event, gpointer self);

  // The toplevel's events and its saved state.
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer self);
  static void on_show(GtkWidget*, gpointer self);
  static void on_hide(GtkWidget*, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  void restore_state();
  void save_state();
  // The state to save: the tracked normal geometry and the snapshot.
  WindowState current_state() const;

  const WindowConfig config_;
  const std::filesystem::path state_file_;
  Host host_;
  WindowSnapshot snapshot_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool alive_ = false;
  gboolean initial_prefer_dark_ = FALSE;
  WindowState normal_;  // size and position while neither maximized nor full screen
  std::unique_ptr<GtkMenuBarView> menu_;
  CloseHandshake handshake_;
  guint close_timer_ = 0;
  GtkWidget* about_ = nullptr;  // the open About dialog
  guint32 quit_key_time_ = 0;   // the Ctrl+Q handed to the page, until the web view gives it back
  struct Press {
    bool held = false;
    bool drag_armed = false;
    guint button = 0;
    gint x_root = 0, y_root = 0;
    guint32 time = 0;
  } press_;  // the last button press on the web view
};

}  // namespace quillary::desktop
