/*
 * Implements the main window over GTK and WebKit. build makes the toplevel around the view, adds
 * the menu bar and connects static handlers, which receive this window as user data and keep the
 * snapshot, the normal geometry and the press record current. Requests from the program check
 * alive_ and act on the toolkit, while emit defers its script through the host's main thread
 * behind a weak pointer. Closing runs as steps from the handshake: close_step arms a deadline,
 * asks the page by script and feeds back the listener count. on_destroy alone ends the window's
 * life, clearing the timer, menu, pointers and snapshot before telling the host.
 */
#include "gtk_main_window.hpp"

#include <cstdio>
#include <utility>

#include <gdk/gdkx.h>

#include "shell/bridge_script.hpp"
#include "shell/origin.hpp"

namespace quillary::desktop {

GtkMainWindow::GtkMainWindow(WindowConfig config, std::filesystem::path state_file, Host host)
    : config_(std::move(config)), state_file_(std::move(state_file)), host_(std::move(host)) {
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &initial_prefer_dark_, nullptr);
}

void GtkMainWindow::build(WebKitWebView* view) {
  view_ = view;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, config_.title.c_str());
  // GDK_HINT_MIN_SIZE makes GTK read only min_width and min_height, so the zeroed other fields are
  // ignored.
  GdkGeometry hints{};
  hints.min_width = config_.min_width;
  hints.min_height = config_.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Packed at the end with expand and fill, so the view takes all spare height; the menu bar is
  // later put first in the same box.
  gtk_box_pack_end(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  menu_ = std::make_unique<GtkMenuBarView>(GTK_BOX(box), host_.app_name,
                                           [this](const MenuEntry& entry) { menu_activated(entry); });
  // Handlers get this as user data and dereference it, so this object must outlive the toplevel's
  // signals.
  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_press), this);
  // Press, release and motion are watched on the view, where the page's clicks land, to serve
  // start_dragging.
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_view_button), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_view_button), this);
  g_signal_connect(view_, "motion-notify-event", G_CALLBACK(on_view_motion), this);

  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "show", G_CALLBACK(on_show), this);
  g_signal_connect(window_, "hide", G_CALLBACK(on_hide), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

  // Marked alive only once every handler is connected; restore_state then sizes the still hidden
  // window.
  alive_ = true;
  snapshot_.set_exists(true);
  restore_state();
}

void GtkMainWindow::show() {
  gtk_widget_show_all(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

// Saves while window_ is still valid; the destroy runs on_destroy, which clears alive_, so a
// second call returns false.
bool GtkMainWindow::close() {
  if (!alive_) return false;
  save_state();
  gtk_widget_destroy(window_);
  return true;
}

void GtkMainWindow::destroy(bool end_page) {
  if (!alive_) return;
  if (end_page) webkit_web_view_terminate_web_process(view_);
  gtk_widget_destroy(window_);
}

// ---- What the program asks of the window ------------------------------------------------------

Result<bool> GtkMainWindow::is_visible() const {
  // Reads the snapshot's exists flag, which on_destroy clears, rather than alive_.
  if (!snapshot_.exists()) return gone();
  return snapshot_.visible();
}

Result<bool> GtkMainWindow::is_minimized() const {
  if (!snapshot_.exists()) return gone();
  return snapshot_.minimized();
}

Result<bool> GtkMainWindow::is_maximized() const {
  if (!snapshot_.exists()) return gone();
  return snapshot_.maximized();
}

Result<void> GtkMainWindow::maximize() {
  // Returns at once; the snapshot follows only when the window-state event arrives, so
  // is_maximized right after may still read false.
  if (!alive_) return gone();
  gtk_window_maximize(GTK_WINDOW(window_));
  return {};
}

Result<void> GtkMainWindow::unmaximize() {
  if (!alive_) return gone();
  gtk_window_unmaximize(GTK_WINDOW(window_));
  return {};
}

Result<void> GtkMainWindow::minimize() {
  if (!alive_) return gone();
  gtk_window_iconify(GTK_WINDOW(window_));
  return {};
}

Result<void> GtkMainWindow::set_theme(std::optional<Theme> theme) {
  if (!alive_) return gone();
  // Dark gives TRUE, light gives FALSE, and no theme restores the preference read at construction.
  const gboolean dark = theme ? (*theme == Theme::dark) : initial_prefer_dark_;
  // Setting the value it already has would still make the toolkit load its theme again (tens of ms
  // on the main thread), and the page sets its theme as it starts, mostly to what it already is.
  GtkSettings* settings = gtk_settings_get_default();
  gboolean current = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
  // Compared as truth values, since any nonzero gboolean means TRUE.
  if ((current != FALSE) != (dark != FALSE)) g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
  return {};
}

bool GtkMainWindow::page_on_app_origin() const {
  // A gone window or a view with no URI yet counts as off the app's origin.
  const char* uri = alive_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri && origin_allowed(uri, host_.allowed_origins);
}

void GtkMainWindow::emit(std::string_view event, const nlohmann::json& payload) {
  // Built on the calling thread and shared, so the posted closure holds only pointers.
  auto script = std::make_shared<std::string>(event_dispatch_script(event, payload));
  // If this window is not owned by a shared_ptr the weak pointer is empty and the closure never
  // evaluates anything.
  std::weak_ptr<GtkMainWindow> weak = weak_from_this();
  host_.main.post([weak, script] {
    auto self = weak.lock();
    // Checked again when it runs on the main thread, since the window may be gone or the page may
    // have left the origin.
    if (!self || !self->page_on_app_origin()) return;
    // No cancellable and no callback, so the script's result and any error are dropped.
    webkit_web_view_evaluate_javascript(self->view_, script->c_str(), static_cast<gssize>(script->size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  });
}

Result<void> GtkMainWindow::set_menu(MenuBar bar) {
  if (!alive_ || !menu_) return gone();
  menu_->set(std::move(bar));
  return {};
}

Result<void> GtkMainWindow::set_menu_enabled(std::string_view id, bool enabled) {
  if (!alive_ || !menu_) return gone();
  // Any refusal by the menu model is reported as not_found with its message.
  if (auto r = menu_->set_enabled(id, enabled); !r) return fail(codes::not_found, r.error());
  return {};
}

Result<void> GtkMainWindow::request_close() {
  if (!alive_) return gone();
  // Same path as the close button, but the host gets no close_requested event.
  close_step(handshake_.request());
  return {};
}

Result<void> GtkMainWindow::close_ready() {
  if (!alive_) return gone();
  close_step(handshake_.ready());
  return {};
}

Result<void> GtkMainWindow::start_dragging() {
  if (!alive_) return gone();
  // Armed only while the button pressed in the page is still down (a move started after its
  // release would follow the pointer until the next click); the move itself starts once the
  // pointer has moved past the drag threshold, so a click or a double click stays a click.
  if (press_.held) press_.drag_armed = true;
  return {};
}

// ---- Close handshake --------------------------------------------------------------------------

void GtkMainWindow::close_step(CloseHandshake::Step step) {
  switch (step) {
    case CloseHandshake::Step::nothing:
      return;
    case CloseHandshake::Step::close:
      // The pending deadline is removed before closing, so it cannot fire afterwards.
      if (close_timer_) g_source_remove(close_timer_);
      close_timer_ = 0;
      close();
      return;
    case CloseHandshake::Step::ask_page: {
      // Armed before asking, so the deadline runs even if the script's callback never comes.
      close_timer_ = g_timeout_add(static_cast<guint>(CLOSE_DEADLINE.count()), &GtkMainWindow::on_close_deadline, this);
      // Off the app's origin the page gets no events, so the handshake is told zero listeners at
      // once.
      if (!page_on_app_origin()) {
        close_step(handshake_.delivered(0));
        return;
      }
      // The dispatch answers how many of the page's listeners it reached.
      const std::string script = event_dispatch_script("close-requested", nullptr);
      webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, &GtkMainWindow::on_close_delivered, this);
      return;
    }
  }
}

void GtkMainWindow::on_close_delivered(GObject* view, GAsyncResult* result, gpointer self_ptr) {
  auto* self = static_cast<GtkMainWindow*>(self_ptr);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  int listeners = 0;
  // Anything but a number, a failed evaluation included, counts as zero; a result of 2 passes 2 to
  // the handshake.
  if (value && jsc_value_is_number(value)) listeners = jsc_value_to_int32(value);
  // Released before the alive_ check, so an answer that comes after the window is gone still frees
  // them.
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  if (!self->alive_) return;
  self->close_step(self->handshake_.delivered(listeners));
}

gboolean GtkMainWindow::on_close_deadline(gpointer self_ptr) {
  auto* self = static_cast<GtkMainWindow*>(self_ptr);
  // Cleared first: returning G_SOURCE_REMOVE ends the source, so its id must not be removed again.
  self->close_timer_ = 0;
  if (self->alive_) {
    std::fprintf(stderr, "[quillary] the page did not answer the close request; closing\n");
    self->close_step(self->handshake_.deadline());
  }
  return G_SOURCE_REMOVE;
}

// ---- Menu, About and keys ---------------------------------------------------------------------

void GtkMainWindow::menu_activated(const MenuEntry& entry) {
  if (!alive_) return;
  // Action items go to the page; every other entry is a predefined item handled here.
  if (entry.kind == MenuEntry::Kind::action) {
    emit("menu-event", nlohmann::json{{"id", entry.id}});
    return;
  }
  auto* window = GTK_WINDOW(window_);
  switch (entry.predefined) {
    case PredefinedItem::about: show_about(entry); break;
    // Goes through the handshake like the close button, so the page can save first.
    case PredefinedItem::close_window: (void)request_close(); break;
    case PredefinedItem::minimize: gtk_window_iconify(window); break;
    case PredefinedItem::maximize:
      // Toggles read the snapshot, which lags the toolkit until the window-state event arrives.
      if (snapshot_.maximized()) gtk_window_unmaximize(window);
      else gtk_window_maximize(window);
      break;
    case PredefinedItem::fullscreen:
      if (snapshot_.fullscreen()) gtk_window_unfullscreen(window);
      else gtk_window_fullscreen(window);
      break;
    case PredefinedItem::cut: webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_CUT); break;
    case PredefinedItem::copy: webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_COPY); break;
    case PredefinedItem::paste: webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_PASTE); break;
    case PredefinedItem::select_all:
      webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
  }
}

void GtkMainWindow::show_about(const MenuEntry& entry) {
  // At most one About dialog: another activation raises the open one.
  if (about_) {
    gtk_window_present(GTK_WINDOW(about_));
    return;
  }
  // The entry's own About text wins, the host's is the fallback.
  AboutInfo info = entry.about.value_or(host_.about);
  GtkWidget* dialog = gtk_about_dialog_new();
  auto* about = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(about, info.name.c_str());
  gtk_about_dialog_set_version(about, info.version.c_str());
  // Credits fill the dialog's comments line, only when not empty.
  if (!info.credits.empty()) gtk_about_dialog_set_comments(about, info.credits.c_str());
  gtk_about_dialog_set_logo_icon_name(about, nullptr);
  gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(window_));
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // Modal over the window and destroyed with it; the destroy handler below then clears about_.
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  // Any response, the dialog's close button included, destroys it.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<GtkMainWindow*>(self)->about_ = nullptr;
                   }),
                   this);
  about_ = dialog;
  gtk_widget_show(dialog);
}

gboolean GtkMainWindow::on_key_press(GtkWidget* window, GdkEventKey* event, gpointer self_ptr) {
  // The only key the window binds: Ctrl+Q runs the page's quit through its menu, or closes the
  // window through the handshake when the bar offers no quit.
  const auto mods = event->state & gtk_accelerator_get_default_mod_mask();
  // Only Control among the default modifiers may be held, so Ctrl+Shift+Q does not match; lowering
  // the keyval lets an uppercase Q from Caps Lock match.
  if (mods != GDK_CONTROL_MASK || gdk_keyval_to_lower(event->keyval) != GDK_KEY_q) return FALSE;
  auto* self = static_cast<GtkMainWindow*>(self_ptr);
  // Swallowed once the window is gone, so nothing else acts on it.
  if (!self->alive_) return TRUE;
  // The web view hands the page its keys one after another. Ctrl+Q goes the same way, so the keys
  // typed before it reach the page (and its notes) first; the page leaves it alone, and the web
  // view gives it back here (the same event), which then quits.
  if (gtk_window_get_focus(GTK_WINDOW(window)) == GTK_WIDGET(self->view_) && event->time != self->quit_key_time_) {
    // The timestamp marks the event handed on: an event at time 5000 first returns FALSE, then the
    // same 5000 comes back from the view and quits.
    self->quit_key_time_ = event->time;
    return FALSE;
  }
  // Reset so the next Ctrl+Q is handed to the page again.
  self->quit_key_time_ = 0;
  // Looked up by id in the current bar; it must be an enabled action, otherwise the handshake
  // closes the window.
  const MenuEntry* quit = self->menu_ ? self->menu_->model().bar().find(QUIT_ACTION_ID) : nullptr;
  if (quit && quit->kind == MenuEntry::Kind::action && quit->enabled) self->menu_activated(*quit);
  else (void)self->request_close();
  return TRUE;
}

// ---- Dragging ---------------------------------------------------------------------------------

gboolean GtkMainWindow::on_view_button(GtkWidget*, GdkEventButton* event, gpointer self_ptr) {
  auto& press = static_cast<GtkMainWindow*>(self_ptr)->press_;
  // A new press replaces the record and disarms any earlier drag.
  if (event->type == GDK_BUTTON_PRESS) {
    press = {true, false, event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
             event->time};
  } else if (event->type == GDK_BUTTON_RELEASE && event->button == press.button) {
    press.held = false;
    press.drag_armed = false;
  }
  return FALSE;  // WebKit handles the press as usual
}

gboolean GtkMainWindow::on_view_motion(GtkWidget* view, GdkEventMotion* event, gpointer self_ptr) {
  auto* self = static_cast<GtkMainWindow*>(self_ptr);
  auto& press = self->press_;
  // Armed by start_dragging, the button still down and the window alive: all three must hold.
  if (!press.drag_armed || !press.held || !self->alive_) return FALSE;
  // Inside the threshold around the press point the motion stays the page's, so a click that
  // jitters does not move the window.
  if (!gtk_drag_check_threshold(view, press.x_root, press.y_root, static_cast<gint>(event->x_root),
                                static_cast<gint>(event->y_root))) {
    return FALSE;
  }
  // Disarmed first, so later motion cannot start a second move.
  press.drag_armed = false;
  press.held = false;  // the window manager takes the pointer until the button is released
  // Uses the press's button and position, so the window moves as if grabbed where the page was
  // clicked.
  gtk_window_begin_move_drag(GTK_WINDOW(self->window_), static_cast<gint>(press.button), press.x_root, press.y_root,
                             event->time);
  return TRUE;
}

// ---- The toplevel's events --------------------------------------------------------------------

gboolean GtkMainWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self_ptr) {
  // Each flag is rewritten from the new state, so one event updates all three.
  auto& snap = static_cast<GtkMainWindow*>(self_ptr)->snapshot_;
  const auto state = event->new_window_state;
  snap.set_minimized(state & GDK_WINDOW_STATE_ICONIFIED);
  snap.set_maximized(state & GDK_WINDOW_STATE_MAXIMIZED);
  snap.set_fullscreen(state & GDK_WINDOW_STATE_FULLSCREEN);
  return FALSE;
}

gboolean GtkMainWindow::on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer self_ptr) {
  auto& normal = static_cast<GtkMainWindow*>(self_ptr)->normal_;
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (!gdk_window) return FALSE;
  const auto state = gdk_window_get_state(gdk_window);
  // Tiled is skipped along with maximized, full screen and minimized, so none of their sizes
  // becomes the saved normal size.
  if (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED |
               GDK_WINDOW_STATE_TILED)) {
    return FALSE;
  }
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  // A zero size leaves the previous values.
  if (width > 0 && height > 0) {
    normal.width = width;
    normal.height = height;
  }
  // The position is tracked only on X11; elsewhere x and y keep what restore_state set.
  if (GDK_IS_X11_DISPLAY(gtk_widget_get_display(widget))) {
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    normal.x = x;
    normal.y = y;
  }
  return FALSE;
}

gboolean GtkMainWindow::on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self_ptr) {
  auto* self = static_cast<GtkMainWindow*>(self_ptr);
  self->snapshot_.set_focused(true);
  // The snapshot changes before the host hears, so a host that queries sees the new focus.
  self->host_.on_event(WindowEventKind::focus_gained);
  return FALSE;
}

gboolean GtkMainWindow::on_focus_out(GtkWidget*, GdkEventFocus*, gpointer self_ptr) {
  auto* self = static_cast<GtkMainWindow*>(self_ptr);
  self->snapshot_.set_focused(false);
  self->host_.on_event(WindowEventKind::focus_lost);
  return FALSE;
}

void GtkMainWindow::on_show(GtkWidget*, gpointer self_ptr) {
  static_cast<GtkMainWindow*>(self_ptr)->snapshot_.set_visible(true);
}

void GtkMainWindow::on_hide(GtkWidget*, gpointer self_ptr) {
  static_cast<GtkMainWindow*>(self_ptr)->snapshot_.set_visible(false);
}

gboolean GtkMainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self_ptr) {
  // The window's close button: the page saves its notes first (close_step closes the window).
  auto* self = static_cast<GtkMainWindow*>(self_ptr);
  self->host_.on_event(WindowEventKind::close_requested);
  self->close_step(self->handshake_.request());
  // TRUE stops GTK from destroying the window now; close_step decides when.
  return TRUE;
}

// Runs for every destruction, by close, destroy or otherwise, and is the one place alive_ becomes
// false.
void GtkMainWindow::on_destroy(GtkWidget*, gpointer self_ptr) {
  auto* self = static_cast<GtkMainWindow*>(self_ptr);
  self->alive_ = false;
  if (self->close_timer_) g_source_remove(self->close_timer_);
  self->close_timer_ = 0;
  self->menu_.reset();
  self->snapshot_.set_exists(false);
  self->snapshot_.set_visible(false);
  self->window_ = nullptr;
  self->view_ = nullptr;
  // The host hears last, after every field reflects the gone window.
  self->host_.on_event(WindowEventKind::destroyed);
}

// ---- Saved state ------------------------------------------------------------------------------

void GtkMainWindow::restore_state() {
  WindowState initial;
  initial.width = config_.width;
  initial.height = config_.height;
  // Saved state is kept per window label; when none loads, the configured size is used.
  WindowState s = load_window_state(state_file_, config_.label).value_or(initial);
  std::optional<Area> work;
  GdkDisplay* display = gdk_display_get_default();
  // The primary monitor, else the first one; with neither, the state is fitted without a work
  // area.
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) {
    GdkRectangle r{};
    gdk_monitor_get_workarea(monitor, &r);
    work = Area{r.x, r.y, r.width, r.height};
  }
  s = fit_window_state(s, config_.min_width, config_.min_height, work);
  auto* window = GTK_WINDOW(window_);
  gtk_window_set_default_size(window, s.width, s.height);
  // Moved only when both coordinates are set.
  if (s.x && s.y) gtk_window_move(window, *s.x, *s.y);
  if (s.maximized) gtk_window_maximize(window);
  if (s.fullscreen) gtk_window_fullscreen(window);
  // The fitted state seeds normal_, so a window never resized still saves these values.
  normal_ = s;
}

WindowState GtkMainWindow::current_state() const {
  // Geometry comes from normal_, so a maximized window saves its unmaximized size with maximized
  // set.
  WindowState s = normal_;
  s.maximized = snapshot_.maximized();
  s.fullscreen = snapshot_.fullscreen();
  s.visible = true;
  s.decorated = alive_ ? gtk_window_get_decorated(GTK_WINDOW(window_)) : true;
  return s;
}

void GtkMainWindow::save_state() {
  // A failed save is only reported on stderr; closing goes ahead.
  if (auto r = save_window_state(state_file_, config_.label, current_state()); !r) {
    std::fprintf(stderr, "[quillary] cannot save the window state: %s\n", r.error().message.c_str());
  }
}

}  // namespace quillary::desktop
