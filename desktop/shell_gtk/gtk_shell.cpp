#include "gtk_shell.hpp"

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <quillary/json.hpp>

#include "gtk_facilities.hpp"
#include "gtk_main_thread.hpp"
#include "gtk_menu_bar.hpp"
#include "shell/bridge.hpp"
#include "shell/close_handshake.hpp"
#include "shell/bridge_script.hpp"
#include "shell/origin.hpp"
#include "shell/paths.hpp"
#include "shell/repaint_trace.hpp"
#include "shell/test_commands.hpp"
#include "shell/shell_commands.hpp"
#include "shell/startup_trace.hpp"
#include "shell/window_state.hpp"

namespace quillary::desktop {

namespace {

// The name of the program's message channel (window.webkit.messageHandlers.qy), which exists only
// in the bridge's own script world (BRIDGE_WORLD), where the bridge's relay runs.
constexpr char kChannel[] = "qy";

// A string member of a message from the relay; none when it is missing or no string.
std::optional<std::string> string_member(JSCValue* message, const char* name) {
  if (!jsc_value_is_object(message)) return std::nullopt;
  JSCValue* member = jsc_value_object_get_property(message, name);
  std::optional<std::string> out;
  if (member && jsc_value_is_string(member)) {
    if (GBytes* bytes = jsc_value_to_string_as_bytes(member)) {
      gsize size = 0;
      const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
      out.emplace(data ? data : "", size);
      g_bytes_unref(bytes);
    }
  }
  if (member) g_object_unref(member);
  return out;
}

class GtkShell;

// One pending reply of the web view. WebKit objects are touched on the main thread only: released
// elsewhere, the release is posted there (and leaked when the loop has already ended).
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context, MainThread& main)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        main_(main) {}
  ~PendingReply() {
    auto* reply = reply_;
    auto* context = context_;
    auto release = [reply, context] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    if (main_.on_main()) release();
    else main_.post(release);
  }

  // Main thread. The envelope travels as its JSON text, which the page's bridge script parses:
  // far cheaper than building the value here and copying it across as an object graph.
  void answer(const std::string& envelope) {
    GBytes* bytes = g_bytes_new(envelope.data(), envelope.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context_, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  MainThread& main_;
};

// The window "main" with its web view.
class MainWindow : public Window, public std::enable_shared_from_this<MainWindow> {
 public:
  MainWindow(GtkShell& shell, std::string label) : shell_(shell), label_(std::move(label)) {}

  const std::string& label() const override { return label_; }
  Result<bool> is_visible() const override {
    if (!snapshot.exists()) return gone();
    return snapshot.visible();
  }
  Result<bool> is_minimized() const override {
    if (!snapshot.exists()) return gone();
    return snapshot.minimized();
  }
  Result<bool> is_maximized() const override {
    if (!snapshot.exists()) return gone();
    return snapshot.maximized();
  }
  Result<void> maximize() override {
    if (!alive) return gone();
    gtk_window_maximize(GTK_WINDOW(window));
    return {};
  }
  Result<void> unmaximize() override {
    if (!alive) return gone();
    gtk_window_unmaximize(GTK_WINDOW(window));
    return {};
  }
  Result<void> minimize() override {
    if (!alive) return gone();
    gtk_window_iconify(GTK_WINDOW(window));
    return {};
  }
  Result<void> set_theme(std::optional<Theme> theme) override {
    if (!alive) return gone();
    gboolean dark = theme ? (*theme == Theme::dark) : initial_prefer_dark;
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    return {};
  }
  void emit(std::string_view event, const nlohmann::json& payload) override;

  Result<void> set_menu(MenuBar bar) override {
    if (!alive || !menu) return gone();
    menu->set(std::move(bar));
    return {};
  }
  Result<void> set_menu_enabled(std::string_view id, bool enabled) override {
    if (!alive || !menu) return gone();
    if (auto r = menu->set_enabled(id, enabled); !r) return fail(codes::not_found, r.error());
    return {};
  }
  Result<void> request_close() override;
  Result<void> close_ready() override;
  Result<void> start_dragging() override {
    if (!alive) return gone();
    // Armed only while the button pressed in the page is still down (a move started after its
    // release would follow the pointer until the next click); the move itself starts once the
    // pointer has moved past the drag threshold, so a click or a double click stays a click.
    if (press.held) press.drag_armed = true;
    return {};
  }

  // Main thread: the state to save, from the tracked normal geometry and the snapshot.
  WindowState current_state() const {
    WindowState s = normal;
    s.maximized = snapshot.maximized();
    s.fullscreen = snapshot.fullscreen();
    s.visible = true;
    s.decorated = alive ? gtk_window_get_decorated(GTK_WINDOW(window)) : true;
    return s;
  }

  WindowSnapshot snapshot;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool alive = false;             // main thread
  gboolean initial_prefer_dark = FALSE;
  WindowState normal;             // size and position while neither maximized nor full screen
  std::unique_ptr<GtkMenuBarView> menu;
  CloseHandshake handshake;
  guint close_timer = 0;
  GtkWidget* about = nullptr;     // the open About dialog
  struct Press {
    bool held = false;
    bool drag_armed = false;
    guint button = 0;
    gint x_root = 0, y_root = 0;
    guint32 time = 0;
  } press;                        // the last button press on the web view

 private:
  static std::unexpected<Error> gone() { return fail(codes::not_found, "the window is gone"); }
  GtkShell& shell_;
  std::string label_;
};

class GtkShell : public AppHandle {
 public:
  GtkShell(const ShellConfig& config, ShellHooks hooks, DecodedFiles& files)
      : config_(config),
        hooks_(std::move(hooks)),
        files_(files),
        tasks_(config.workers),
        opener_(main_),
        dialogs_(main_, [this]() -> GtkWindow* {
          return main_window_ && main_window_->alive ? GTK_WINDOW(main_window_->window) : nullptr;
        }),
        paths_(config.app_id),
        bridge_(
            config.allowed_origins,
            [this](CommandCall&& call) { return hooks_.on_command ? hooks_.on_command(*this, std::move(call)) : false; },
            [this](CommandCall&& call) { run_shell(std::move(call)); }) {}

  ~GtkShell() override { teardown(); }

  // AppHandle
  MainThread& main_thread() override { return main_; }
  TaskRuntime& tasks() override { return tasks_; }
  StateRegistry& state() override { return state_; }
  std::shared_ptr<Window> window(std::string_view label) override {
    if (main_window_ && label == main_window_->label() && main_window_->snapshot.exists()) return main_window_;
    return nullptr;
  }
  void emit_all(std::string_view event, const nlohmann::json& payload) override {
    if (main_window_) main_window_->emit(event, payload);
  }
  // The window closes through the close handshake, so the page saves its notes first (at most
  // the handshake's deadline).
  void request_exit(int status) override {
    main_.post([this, status] {
      exit_status_ = status;
      if (main_window_ && main_window_->alive) close_step(main_window_->handshake.request());
      else close_window();
    });
  }
  Opener& opener() override { return opener_; }
  Dialogs& dialogs() override { return config_.dialogs ? *config_.dialogs : dialogs_; }
  SystemPrefs& prefs() override { return prefs_; }
  Paths& paths() override { return paths_; }

  std::expected<int, ShellFailure> run();

  const ShellConfig& config() const { return config_; }
  // True when the program ended with a task still running: what that task may use (this shell
  // and the states) must outlive it.
  bool tasks_left_running() const { return tasks_left_running_; }

  // Main thread: one step of the close handshake.
  void close_step(CloseHandshake::Step step);

 private:
  void build_context();
  void build_window();
  void restore_window_state();
  void save_window_state();
  void close_window();
  void teardown();

  // Signal handlers.
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_paint_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
  static void on_view_close(WebKitWebView*, gpointer self) { static_cast<GtkShell*>(self)->close_window(); }
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer self);
  static void on_show(GtkWidget*, gpointer self);
  static void on_hide(GtkWidget*, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_terminate(gpointer self);
  static gboolean run_setup(gpointer self);

  void receive_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void run_shell(CommandCall&& call);
  void menu_activated(const MenuEntry& entry);
  void show_about(const MenuEntry& entry);
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_view_button(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_view_motion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean on_close_deadline(gpointer self);
  static void on_close_delivered(GObject* view, GAsyncResult* result, gpointer self);
  // The web process extension's answer to "collect-garbage"; `held` is the command's responder.
  static void on_garbage_collected(GObject* view, GAsyncResult* result, gpointer held);
  void window_event(WindowEventKind kind) {
    if (hooks_.on_window_event) hooks_.on_window_event(*this, WindowEvent{kind, main_window_->label()});
  }

  const ShellConfig& config_;
  ShellHooks hooks_;
  DecodedFiles& files_;
  GtkMainThread main_;
  TaskRuntime tasks_;
  StateRegistry state_;
  GioOpener opener_;
  GtkSystemPrefs prefs_;
  GtkDialogs dialogs_;
  PosixPaths paths_;
  Bridge bridge_;

  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::shared_ptr<MainWindow> main_window_;
  std::filesystem::path state_file_;
  std::optional<std::string> setup_error_;
  bool setup_done_ = false;
  std::thread prepare_thread_;
  // The page's commands that came before setup had finished, in order.
  struct WaitingCommand {
    std::string message;
    Caller caller;
    Responder::Sink sink;
  };
  std::vector<WaitingCommand> waiting_;
  bool first_message_seen_ = false;
  bool torn_down_ = false;
  bool tasks_left_running_ = false;
  int exit_status_ = 0;
  guint signal_sources_[2] = {0, 0};
  guint32 quit_key_time_ = 0;  // the Ctrl+Q handed to the page, until the web view gives it back
};

void MainWindow::emit(std::string_view event, const nlohmann::json& payload) {
  auto script = std::make_shared<std::string>(event_dispatch_script(event, payload));
  std::weak_ptr<MainWindow> weak = weak_from_this();
  shell_.main_thread().post([weak, script] {
    auto self = weak.lock();
    if (!self || !self->alive) return;
    const char* uri = webkit_web_view_get_uri(self->view);
    if (!uri || !origin_allowed(uri, self->shell_.config().allowed_origins)) return;
    webkit_web_view_evaluate_javascript(self->view, script->c_str(), static_cast<gssize>(script->size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  });
}

Result<void> MainWindow::request_close() {
  if (!alive) return gone();
  shell_.close_step(handshake.request());
  return {};
}

Result<void> MainWindow::close_ready() {
  if (!alive) return gone();
  shell_.close_step(handshake.ready());
  return {};
}

// ---- Close handshake --------------------------------------------------------------------------

void GtkShell::close_step(CloseHandshake::Step step) {
  auto& w = *main_window_;
  switch (step) {
    case CloseHandshake::Step::nothing:
      return;
    case CloseHandshake::Step::close:
      if (w.close_timer) g_source_remove(w.close_timer);
      w.close_timer = 0;
      close_window();
      return;
    case CloseHandshake::Step::ask_page: {
      w.close_timer = g_timeout_add(static_cast<guint>(CLOSE_DEADLINE.count()), &GtkShell::on_close_deadline, this);
      const char* uri = w.alive ? webkit_web_view_get_uri(w.view) : nullptr;
      if (!uri || !origin_allowed(uri, config_.allowed_origins)) {
        close_step(w.handshake.delivered(0));
        return;
      }
      // The dispatch answers how many of the page's listeners it reached.
      const std::string script = event_dispatch_script("close-requested", nullptr);
      webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, &GtkShell::on_close_delivered, this);
      return;
    }
  }
}

void GtkShell::on_close_delivered(GObject* view, GAsyncResult* result, gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  int listeners = 0;
  if (value && jsc_value_is_number(value)) listeners = jsc_value_to_int32(value);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  if (!self->main_window_ || !self->main_window_->alive) return;
  self->close_step(self->main_window_->handshake.delivered(listeners));
}

void GtkShell::on_garbage_collected(GObject* view, GAsyncResult* result, gpointer held) {
  std::unique_ptr<std::shared_ptr<Responder>> responder(static_cast<std::shared_ptr<Responder>*>(held));
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (reply) {
    g_object_unref(reply);
    (*responder)->resolve(nlohmann::json::object());
  } else {
    (*responder)->reject_text(error ? error->message : "no answer from the web process");
    if (error) g_error_free(error);
  }
}

gboolean GtkShell::on_close_deadline(gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  auto& w = *self->main_window_;
  w.close_timer = 0;
  if (w.alive) {
    std::fprintf(stderr, "[quillary] the page did not answer the close request; closing\n");
    self->close_step(w.handshake.deadline());
  }
  return G_SOURCE_REMOVE;
}

// ---- Shell commands, menu and title bar -------------------------------------------------------

void GtkShell::run_shell(CommandCall&& call) {
  auto w = window(call.window_label);
  if (auto test = test_command(call.name, config_.test_hooks, config_.automation)) {
    switch (*test) {
      case TestCommand::menu_state:
        if (!w || !main_window_->menu) call.responder->reject_text("no window");
        else {
          auto state = main_window_->menu->describe();
          state["view"] = widget_screen_rect(GTK_WIDGET(main_window_->view));
          call.responder->resolve(state);
        }
        break;
      case TestCommand::collect_garbage: {
        // The test build's web process extension collects and answers (web_extension/).
        if (!w || !main_window_->alive) {
          call.responder->reject_text("no window");
          break;
        }
        webkit_web_view_send_message_to_page(main_window_->view, webkit_user_message_new("collect-garbage", nullptr),
                                             nullptr, &GtkShell::on_garbage_collected,
                                             new std::shared_ptr<Responder>(call.responder));
        break;
      }
    }
    return;
  }
  run_shell_command(call, w.get());
}

void GtkShell::menu_activated(const MenuEntry& entry) {
  auto& w = *main_window_;
  if (!w.alive) return;
  if (entry.kind == MenuEntry::Kind::action) {
    w.emit("menu-event", nlohmann::json{{"id", entry.id}});
    return;
  }
  auto* window = GTK_WINDOW(w.window);
  switch (entry.predefined) {
    case PredefinedItem::about: show_about(entry); break;
    case PredefinedItem::close_window: (void)w.request_close(); break;
    case PredefinedItem::minimize: gtk_window_iconify(window); break;
    case PredefinedItem::maximize:
      if (w.snapshot.maximized()) gtk_window_unmaximize(window);
      else gtk_window_maximize(window);
      break;
    case PredefinedItem::fullscreen:
      if (w.snapshot.fullscreen()) gtk_window_unfullscreen(window);
      else gtk_window_fullscreen(window);
      break;
    case PredefinedItem::cut: webkit_web_view_execute_editing_command(w.view, WEBKIT_EDITING_COMMAND_CUT); break;
    case PredefinedItem::copy: webkit_web_view_execute_editing_command(w.view, WEBKIT_EDITING_COMMAND_COPY); break;
    case PredefinedItem::paste: webkit_web_view_execute_editing_command(w.view, WEBKIT_EDITING_COMMAND_PASTE); break;
    case PredefinedItem::select_all:
      webkit_web_view_execute_editing_command(w.view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
  }
}

void GtkShell::show_about(const MenuEntry& entry) {
  auto& w = *main_window_;
  if (w.about) {
    gtk_window_present(GTK_WINDOW(w.about));
    return;
  }
  AboutInfo info = entry.about.value_or(AboutInfo{config_.product_name, config_.version, ""});
  GtkWidget* dialog = gtk_about_dialog_new();
  auto* about = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(about, info.name.c_str());
  gtk_about_dialog_set_version(about, info.version.c_str());
  if (!info.credits.empty()) gtk_about_dialog_set_comments(about, info.credits.c_str());
  gtk_about_dialog_set_logo_icon_name(about, nullptr);
  gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(w.window));
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* shell = static_cast<GtkShell*>(self);
                     if (shell->main_window_) shell->main_window_->about = nullptr;
                   }),
                   this);
  w.about = dialog;
  gtk_widget_show(dialog);
}

gboolean GtkShell::on_key_press(GtkWidget* window, GdkEventKey* event, gpointer self_ptr) {
  // The only key the shell binds: Ctrl+Q runs the page's quit through its menu, or closes the
  // window through the handshake when the bar offers no quit.
  const auto mods = event->state & gtk_accelerator_get_default_mod_mask();
  if (mods != GDK_CONTROL_MASK || gdk_keyval_to_lower(event->keyval) != GDK_KEY_q) return FALSE;
  auto* self = static_cast<GtkShell*>(self_ptr);
  auto& w = *self->main_window_;
  if (!w.alive) return TRUE;
  // The web view hands the page its keys one after another. Ctrl+Q goes the same way, so the keys
  // typed before it reach the page (and its notes) first; the page leaves it alone, and the web
  // view gives it back here (the same event), which then quits.
  if (gtk_window_get_focus(GTK_WINDOW(window)) == GTK_WIDGET(w.view) && event->time != self->quit_key_time_) {
    self->quit_key_time_ = event->time;
    return FALSE;
  }
  self->quit_key_time_ = 0;
  const MenuEntry* quit = w.menu ? w.menu->model().bar().find(QUIT_ACTION_ID) : nullptr;
  if (quit && quit->kind == MenuEntry::Kind::action && quit->enabled) self->menu_activated(*quit);
  else (void)w.request_close();
  return TRUE;
}

gboolean GtkShell::on_view_button(GtkWidget*, GdkEventButton* event, gpointer self_ptr) {
  auto& press = static_cast<GtkShell*>(self_ptr)->main_window_->press;
  if (event->type == GDK_BUTTON_PRESS) {
    press = {true, false, event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
             event->time};
  } else if (event->type == GDK_BUTTON_RELEASE && event->button == press.button) {
    press.held = false;
    press.drag_armed = false;
  }
  return FALSE;  // WebKit handles the press as usual
}

gboolean GtkShell::on_view_motion(GtkWidget* view, GdkEventMotion* event, gpointer self_ptr) {
  auto& w = *static_cast<GtkShell*>(self_ptr)->main_window_;
  auto& press = w.press;
  if (!press.drag_armed || !press.held || !w.alive) return FALSE;
  if (!gtk_drag_check_threshold(view, press.x_root, press.y_root, static_cast<gint>(event->x_root),
                                static_cast<gint>(event->y_root))) {
    return FALSE;
  }
  press.drag_armed = false;
  press.held = false;  // the window manager takes the pointer until the button is released
  gtk_window_begin_move_drag(GTK_WINDOW(w.window), static_cast<gint>(press.button), press.x_root, press.y_root,
                             event->time);
  return TRUE;
}

// ---- Page files -------------------------------------------------------------------------------

void GtkShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  auto finish_error = [request](const std::string& message) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  };
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri || origin_of(uri) != APP_ORIGIN) {
    finish_error("only " + std::string(APP_ORIGIN) + " is served");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  startup_mark(std::string("page file ") + (path ? path : "/"));
  if (self->config_.automation && !self->config_.request_log.empty()) {
    if (FILE* log = std::fopen(self->config_.request_log.c_str(), "a")) {
      std::fprintf(log, "%s\n", path ? path : "");
      std::fclose(log);
    }
  }
  auto served = serve_request(self->files_, path ? path : "/", self->config_.base_policy);
  if (!served) {
    finish_error(served.error().message);
    return;
  }
  // The bytes stay with the kept file; the stream holds a reference to it while it is read.
  auto* held = new std::shared_ptr<const std::string>(std::move(served->body));
  GBytes* bytes = g_bytes_new_with_free_func((*held)->data(), (*held)->size(), [](gpointer p) {
    delete static_cast<std::shared_ptr<const std::string>*>(p);
  }, held);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, served->media_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", served->media_type.c_str());
  for (const auto& [name, value] : served->headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// ---- Bridge -----------------------------------------------------------------------------------

gboolean GtkShell::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                     gpointer self) {
  static_cast<GtkShell*>(self)->receive_message(value, reply);
  return TRUE;
}

void GtkShell::on_paint_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  gchar* text = jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0);
  if (!text) return;
  auto parsed = parse_json(text);
  g_free(text);
  if (!parsed) return;
  if (auto report = parse_paint_report(*parsed)) {
    startup_mark_at(report->origin_ms, "navigation start (page clock)");
    startup_mark_at(report->origin_ms + report->paint_ms, "first contentful paint");
  }
}

void GtkShell::receive_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  if (!first_message_seen_) {
    first_message_seen_ = true;
    startup_mark("first page command");
  }
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value), main_);
  MainThread& main = main_;
  Responder::Sink sink = [pending, &main](bool ok, std::string value_json) {
    auto envelope = std::make_shared<std::string>(reply_envelope(ok, value_json));
    if (main.on_main()) pending->answer(*envelope);
    else main.post([pending, envelope] { pending->answer(*envelope); });
  };
  // The relay sends {origin, message}: the origin of the frame it runs in, and the call as JSON
  // text. Anything else came from no relay of ours: it is refused as from an unknown origin.
  Caller caller;
  caller.frame_origin = string_member(value, "origin").value_or("null");
  std::string message = string_member(value, "message").value_or(std::string());
  caller.window_label = main_window_ && main_window_->alive ? main_window_->label() : "";
  if (main_window_ && main_window_->alive) {
    const char* uri = webkit_web_view_get_uri(main_window_->view);
    caller.page_uri = uri ? uri : "";
  }
  if (!setup_done_) {
    waiting_.push_back({std::move(message), std::move(caller), std::move(sink)});
    return;
  }
  bridge_.receive(message, caller, std::move(sink));
}

// ---- Navigation lock --------------------------------------------------------------------------

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!uri || !navigation_allowed(uri, self->config_.allowed_origins)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  switch (event) {
    case WEBKIT_LOAD_STARTED: startup_mark("load started"); break;
    case WEBKIT_LOAD_REDIRECTED: break;
    case WEBKIT_LOAD_COMMITTED: startup_mark("load committed"); break;
    case WEBKIT_LOAD_FINISHED: startup_mark("load finished"); break;
  }
}

void GtkShell::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                          gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // ended on purpose (a failed start)
  std::fprintf(stderr, "[quillary] the page's process ended; loading the page again\n");
  webkit_web_view_load_uri(view, self->config_.start_url.c_str());
}

// ---- Automation -------------------------------------------------------------------------------

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->config_.product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(self->config_.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), self);
}

WebKitWebView* GtkShell::on_automation_create_web_view(WebKitAutomationSession*, gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  return self->main_window_ && self->main_window_->alive ? self->main_window_->view : nullptr;
}

// ---- Window -----------------------------------------------------------------------------------

gboolean GtkShell::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self_ptr) {
  auto& snap = static_cast<GtkShell*>(self_ptr)->main_window_->snapshot;
  const auto state = event->new_window_state;
  snap.set_minimized(state & GDK_WINDOW_STATE_ICONIFIED);
  snap.set_maximized(state & GDK_WINDOW_STATE_MAXIMIZED);
  snap.set_fullscreen(state & GDK_WINDOW_STATE_FULLSCREEN);
  return FALSE;
}

gboolean GtkShell::on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer self_ptr) {
  auto& w = *static_cast<GtkShell*>(self_ptr)->main_window_;
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (!gdk_window) return FALSE;
  const auto state = gdk_window_get_state(gdk_window);
  if (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED |
               GDK_WINDOW_STATE_TILED)) {
    return FALSE;
  }
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  if (width > 0 && height > 0) {
    w.normal.width = width;
    w.normal.height = height;
  }
  if (GDK_IS_X11_DISPLAY(gtk_widget_get_display(widget))) {
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    w.normal.x = x;
    w.normal.y = y;
  }
  return FALSE;
}

gboolean GtkShell::on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  self->main_window_->snapshot.set_focused(true);
  self->window_event(WindowEventKind::focus_gained);
  return FALSE;
}

gboolean GtkShell::on_focus_out(GtkWidget*, GdkEventFocus*, gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  self->main_window_->snapshot.set_focused(false);
  self->window_event(WindowEventKind::focus_lost);
  return FALSE;
}

void GtkShell::on_show(GtkWidget*, gpointer self_ptr) {
  static_cast<GtkShell*>(self_ptr)->main_window_->snapshot.set_visible(true);
}
void GtkShell::on_hide(GtkWidget*, gpointer self_ptr) {
  static_cast<GtkShell*>(self_ptr)->main_window_->snapshot.set_visible(false);
}

gboolean GtkShell::on_delete(GtkWidget*, GdkEvent*, gpointer self_ptr) {
  // The window's close button: the page saves its notes first (close_step closes the window).
  auto* self = static_cast<GtkShell*>(self_ptr);
  self->window_event(WindowEventKind::close_requested);
  self->close_step(self->main_window_->handshake.request());
  return TRUE;
}

void GtkShell::on_destroy(GtkWidget*, gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  auto& w = *self->main_window_;
  w.alive = false;
  if (w.close_timer) g_source_remove(w.close_timer);
  w.close_timer = 0;
  w.menu.reset();
  w.snapshot.set_exists(false);
  w.snapshot.set_visible(false);
  w.window = nullptr;
  w.view = nullptr;
  self->dialogs_.close_all();
  self->window_event(WindowEventKind::destroyed);
  if (gtk_main_level() > 0) gtk_main_quit();
}

gboolean GtkShell::on_terminate(gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  self->exit_status_ = 0;
  self->close_window();
  return G_SOURCE_CONTINUE;
}

void GtkShell::close_window() {
  if (main_window_ && main_window_->alive) {
    save_window_state();
    gtk_widget_destroy(main_window_->window);
  } else if (gtk_main_level() > 0) {
    gtk_main_quit();
  }
}

void GtkShell::restore_window_state() {
  const auto& wc = config_.main_window;
  WindowState initial;
  initial.width = wc.width;
  initial.height = wc.height;
  WindowState s = load_window_state(state_file_, wc.label).value_or(initial);
  std::optional<Area> work;
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) {
    GdkRectangle r{};
    gdk_monitor_get_workarea(monitor, &r);
    work = Area{r.x, r.y, r.width, r.height};
  }
  s = fit_window_state(s, wc.min_width, wc.min_height, work);
  auto* window = GTK_WINDOW(main_window_->window);
  gtk_window_set_default_size(window, s.width, s.height);
  if (s.x && s.y) gtk_window_move(window, *s.x, *s.y);
  if (s.maximized) gtk_window_maximize(window);
  if (s.fullscreen) gtk_window_fullscreen(window);
  main_window_->normal = s;
}

void GtkShell::save_window_state() {
  // A start that failed keeps nothing; a window closed while the planner is still being opened is
  // kept like any other.
  if (setup_error_ || !main_window_ || !main_window_->alive) return;
  if (auto r = quillary::desktop::save_window_state(state_file_, main_window_->label(), main_window_->current_state());
      !r) {
    std::fprintf(stderr, "[quillary] cannot save the window state: %s\n", r.error().message.c_str());
  }
}

// ---- Building ---------------------------------------------------------------------------------

void GtkShell::build_context() {
  const auto config_dir = paths_.app_config_dir();
  state_file_ = config_dir / WINDOW_STATE_FILE;
  const std::string data_dir = (config_dir / "webdata").string();
  const std::string cache_dir = (config_dir / "webcache").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // The document-browser model keeps the web process's memory cache: with it off (the document
  // viewer's model) every file the page preloads (its fonts, its entry's modules) is asked for a
  // second time when used, and the entry's evaluation waits for those second answers.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  const std::string scheme(APP_SCHEME);
  webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &GtkShell::on_scheme_request, this, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  if (config_.test_hooks && config_.automation) {
    // The test build's web process extension lies beside the program.
    std::error_code error;
    const auto extensions = std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / "web-extensions";
    if (!error) webkit_web_context_set_web_extensions_directory(context_, extensions.c_str());
  }
  if (config_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  content_ = webkit_user_content_manager_new();
  std::vector<std::string> patterns;
  for (const auto& origin : config_.allowed_origins) patterns.push_back(origin + "/*");
  std::vector<const char*> allow;
  for (const auto& p : patterns) allow.push_back(p.c_str());
  allow.push_back(nullptr);
  auto add_script = [&](std::string_view source) {
    const std::string text(source);
    WebKitUserScript* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
  };
  // The bridge goes into every frame, whatever its address: a call from any frame is answered,
  // and the program refuses every frame whose origin is not the app's (a sandboxed frame's is
  // "null"). The channel itself exists only in the bridge's world, where only the relay runs.
  auto add_bridge_script = [&](std::string_view source, const char* world) {
    const std::string text(source);
    const auto frames = WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
    const auto when = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
    WebKitUserScript* script = world ? webkit_user_script_new_for_world(text.c_str(), frames, when, world, nullptr, nullptr)
                                     : webkit_user_script_new(text.c_str(), frames, when, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
  };
  add_bridge_script(bridge_relay_script(), BRIDGE_WORLD);
  add_bridge_script(bridge_script(), nullptr);
  if (config_.automation && !config_.automation_script.empty()) add_script(config_.automation_script);
  // While start-up is traced, the page reports its first contentful paint (the benchmark that
  // starts the program directly, without a driver, reads it from the trace).
  if (startup_tracing()) {
    add_script(kPaintReportScript);
    g_signal_connect(content_, (std::string("script-message-received::") + kPaintReportChannel).c_str(),
                     G_CALLBACK(on_paint_report), nullptr);
    webkit_user_content_manager_register_script_message_handler(content_, kPaintReportChannel);
  }
  g_signal_connect(content_, (std::string("script-message-with-reply-received::") + kChannel).c_str(),
                   G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kChannel, BRIDGE_WORLD);
}

void GtkShell::build_window() {
  main_window_ = std::make_shared<MainWindow>(*this, config_.main_window.label);
  auto& w = *main_window_;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &w.initial_prefer_dark, nullptr);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", config_.developer_extras ? TRUE : FALSE,
      "javascript-can-open-windows-automatically", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, nullptr);
  if (config_.painting == Painting::cpu) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                        content_, "settings", settings, "is-controlled-by-automation",
                                        config_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(w.view, "create", G_CALLBACK(on_create), this);
  g_signal_connect(w.view, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), this);
  if (repaint_tracing()) {
    // Before the view's own handler: the clip is what the web process sent as changed.
    g_signal_connect(w.view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
      cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
      std::vector<RepaintRect> rects;
      if (list->status == CAIRO_STATUS_SUCCESS) {
        for (int i = 0; i < list->num_rectangles; i++) {
          const auto& r = list->rectangles[i];
          rects.push_back({r.x, r.y, r.width, r.height});
        }
      }
      cairo_rectangle_list_destroy(list);
      trace_repaint(g_get_monotonic_time() / 1000.0, rects);
      return FALSE;
    }), nullptr);
  }

  startup_mark("web view made");
  w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* window = GTK_WINDOW(w.window);
  gtk_window_set_title(window, config_.main_window.title.c_str());
  GdkGeometry hints{};
  hints.min_width = config_.main_window.min_width;
  hints.min_height = config_.main_window.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(box), GTK_WIDGET(w.view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(w.window), box);
  w.menu = std::make_unique<GtkMenuBarView>(GTK_BOX(box), config_.product_name,
                                            [this](const MenuEntry& entry) { menu_activated(entry); });
  g_signal_connect(w.window, "key-press-event", G_CALLBACK(on_key_press), this);
  g_signal_connect(w.view, "button-press-event", G_CALLBACK(on_view_button), this);
  g_signal_connect(w.view, "button-release-event", G_CALLBACK(on_view_button), this);
  g_signal_connect(w.view, "motion-notify-event", G_CALLBACK(on_view_motion), this);

  g_signal_connect(w.window, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(w.window, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(w.window, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(w.window, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(w.window, "show", G_CALLBACK(on_show), this);
  g_signal_connect(w.window, "hide", G_CALLBACK(on_hide), this);
  g_signal_connect(w.window, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(w.window, "destroy", G_CALLBACK(on_destroy), this);

  w.alive = true;
  w.snapshot.set_exists(true);
  restore_window_state();
  // The page is asked for before the window is shown, while the planner is being opened apart:
  // the web process starts, and the page loads, while the rest of start-up runs. No page command
  // is taken before setup has finished: the ones that come earlier wait for it (see run()).
  startup_mark("page requested");
  webkit_web_view_load_uri(w.view, config_.start_url.c_str());
  gtk_widget_show_all(w.window);
  gtk_widget_grab_focus(GTK_WIDGET(w.view));
}

gboolean GtkShell::run_setup(gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  startup_mark("setup start");
  auto done = self->hooks_.setup ? self->hooks_.setup(*self) : std::expected<void, std::string>();
  if (!done) {
    self->setup_error_ = done.error();
    self->exit_status_ = 1;
    self->waiting_.clear();
    // The page was requested before setup: its process is ended here, so that nothing of it
    // outlives a start that failed (nor writes to the terminal after the program's last line).
    if (self->main_window_ && self->main_window_->alive) {
      webkit_web_view_terminate_web_process(self->main_window_->view);
      gtk_widget_destroy(self->main_window_->window);
    } else {
      gtk_main_quit();
    }
    return G_SOURCE_REMOVE;
  }
  self->setup_done_ = true;
  startup_mark("setup done");
  for (auto& w : std::exchange(self->waiting_, {})) self->bridge_.receive(w.message, w.caller, std::move(w.sink));
  return G_SOURCE_REMOVE;
}

std::expected<int, ShellFailure> GtkShell::run() {
  // The planner's file is opened (and backed up) beside the web view's start rather than before
  // it or in the middle of it: the main loop stays free for the engine's own start-up messages.
  // Taken over before anything of start-up shows outside (the preparing thread's log lines): a
  // termination is the window's own close from then on, whenever the loop gets to it.
  signal_sources_[0] = g_unix_signal_add(SIGTERM, &GtkShell::on_terminate, this);
  signal_sources_[1] = g_unix_signal_add(SIGINT, &GtkShell::on_terminate, this);
  bool prepared_apart = false;
  if (hooks_.prepare) {
    try {
      prepare_thread_ = std::thread([this] {
        hooks_.prepare();
        main_.post([this] { run_setup(this); });
      });
      prepared_apart = true;
    } catch (const std::system_error&) {
      // No thread: setup prepares on the main loop below.
    }
  }
  build_context();
  startup_mark("web context built");
  build_window();
  startup_mark("window shown");
  // Before anything else the loop dispatches, when nothing was prepared apart.
  if (!prepared_apart) g_idle_add_full(G_PRIORITY_HIGH, &GtkShell::run_setup, this, nullptr);
  gtk_main();
  teardown();
  if (setup_error_) return std::unexpected(ShellFailure{ShellFailure::Kind::setup, *setup_error_});
  return exit_status_;
}

void GtkShell::teardown() {
  if (torn_down_) return;
  torn_down_ = true;
  for (auto& id : signal_sources_) {
    if (id) g_source_remove(id);
    id = 0;
  }
  main_.close();
  // A preparation still under way finishes its work on the file (its setup is no longer posted).
  if (prepare_thread_.joinable()) prepare_thread_.join();
  waiting_.clear();
  dialogs_.close_all();  // no worker may wait for a dialog while the runtime drains
  if (!tasks_.shutdown(TASK_SHUTDOWN_GRACE)) {
    // A command stuck in the system (a file that never answers): the program ends without it.
    tasks_left_running_ = true;
    std::fprintf(stderr, "[quillary] a command was still running %lld ms after the window closed; ending without it\n",
                 static_cast<long long>(TASK_SHUTDOWN_GRACE.count()));
  }
  if (hooks_.on_shutdown) hooks_.on_shutdown(*this);
  if (!tasks_left_running_) state_.clear();
  if (main_window_ && main_window_->alive) gtk_widget_destroy(main_window_->window);
  if (content_) g_object_unref(content_);
  if (context_) g_object_unref(context_);
  content_ = nullptr;
  context_ = nullptr;
}

std::string display_problem() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x || !*x) && (!wayland || !*wayland)) return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
  std::string name = (x && *x) ? x : wayland;
  return "cannot open display " + name;
}

}  // namespace

std::expected<int, ShellFailure> run_gtk_shell(const ShellConfig& config, ShellHooks hooks) {
  // Before the toolkit and the engine read their environment; the web process inherits it.
  for (const auto& [name, value] : painting_environment(config.painting)) ::setenv(name.c_str(), value.c_str(), 0);
  g_set_prgname(config.program_name.c_str());
  g_set_application_name(config.product_name.c_str());
  // The files the web view asks for first are decompressed while the toolkit and the engine
  // start (the thread is joined before the files go).
  DecodedFiles files(*config.assets);
  std::jthread prepare([&files] {
    files.prepare_entry();
    startup_mark("entry files decompressed");
  });
  startup_mark("toolkit init");
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(ShellFailure{ShellFailure::Kind::shell, display_problem()});
  }
  startup_mark("toolkit ready");
  if (config.painting == Painting::cpu) {
    // Every frame of an animation repaints on the CPU: the engine reports reduced motion to the
    // page (prefers-reduced-motion follows this setting), which then switches days and opens
    // overlays without animating them. A page setting that asks for motion still gets it.
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
  }
  auto shell = std::make_unique<GtkShell>(config, std::move(hooks), files);
  auto ran = shell->run();
  // A task still running keeps the shell it was given: it is left in place, and the process ends
  // around the task.
  if (shell->tasks_left_running()) (void)shell.release();
  return ran;
}

}  // namespace quillary::desktop
