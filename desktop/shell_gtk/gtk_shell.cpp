#include "gtk_shell.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "gtk_automation.hpp"
#include "gtk_bridge.hpp"
#include "gtk_facilities.hpp"
#include "gtk_main_thread.hpp"
#include "gtk_main_window.hpp"
#include "gtk_page_files.hpp"
#include "gtk_web_view.hpp"
#include "shell/shell_commands.hpp"
#include "shell/startup_trace.hpp"
#include "shell/window_state.hpp"

namespace quillary::desktop {

namespace {

class GtkShell : public AppHandle {
 public:
  GtkShell(const ShellConfig& config, ShellHooks hooks, DecodedFiles& files)
      : config_(config),
        hooks_(std::move(hooks)),
        tasks_(config.workers),
        opener_(main_),
        dialogs_(main_, [this] { return main_window_ ? main_window_->gtk_window() : nullptr; }),
        web_({config.allowed_origins, config.start_url, config.developer_extras, config.automation, config.painting}),
        page_files_(files, config.base_policy, config.automation ? config.request_log : std::string()),
        bridge_(main_,
                Bridge(
                    config.allowed_origins,
                    [this](CommandCall&& call) { return hooks_.on_command ? hooks_.on_command(*this, std::move(call)) : false; },
                    [this](CommandCall&& call) { run_shell(std::move(call)); }),
                [this](Caller& caller) { describe_caller(caller); }),
        automation_({config.automation, config.test_hooks, config.product_name, config.version}, *config.paths,
                     [this]() -> GtkMainWindow* { return main_window_ && main_window_->alive() ? main_window_.get() : nullptr; }) {}

  ~GtkShell() override { teardown(); }

  // AppHandle
  MainThread& main_thread() override { return main_; }
  TaskRuntime& tasks() override { return tasks_; }
  StateRegistry& state() override { return state_; }
  std::shared_ptr<Window> window(std::string_view label) override {
    if (main_window_ && label == main_window_->label() && main_window_->exists()) return main_window_;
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
      if (!main_window_ || !main_window_->request_close()) close_window();
    });
  }
  Opener& opener() override { return opener_; }
  Dialogs& dialogs() override { return config_.dialogs ? *config_.dialogs : dialogs_; }
  SystemPrefs& prefs() override { return prefs_; }
  Paths& paths() override { return *config_.paths; }

  std::expected<int, ShellFailure> run();

  // True when the program ended with a task still running: what that task may use (this shell
  // and the states) must outlive it.
  bool tasks_left_running() const { return tasks_left_running_; }

 private:
  // Main thread. The window "main" with the web view inside, the page asked for.
  void build_window();
  // Main thread. Closes the window now, saving its state; ends the loop when it is already gone.
  void close_window();
  void teardown();

  static gboolean run_setup(gpointer self);
  static gboolean on_terminate(gpointer self);
  void run_shell(CommandCall&& call);
  void describe_caller(Caller& caller) const;
  void window_event(WindowEventKind kind);

  const ShellConfig& config_;
  ShellHooks hooks_;
  GtkMainThread main_;
  TaskRuntime tasks_;
  StateRegistry state_;
  GioOpener opener_;
  GtkSystemPrefs prefs_;
  GtkDialogs dialogs_;
  GtkWebView web_;
  GtkPageFiles page_files_;
  GtkBridge bridge_;
  GtkAutomation automation_;
  std::shared_ptr<GtkMainWindow> main_window_;

  std::optional<std::string> setup_error_;
  std::thread prepare_thread_;
  bool torn_down_ = false;
  bool tasks_left_running_ = false;
  int exit_status_ = 0;
  guint signal_sources_[2] = {0, 0};
};

void GtkShell::describe_caller(Caller& caller) const {
  const bool alive = main_window_ && main_window_->alive();
  caller.window_label = alive ? main_window_->label() : "";
  if (alive) {
    const char* uri = webkit_web_view_get_uri(main_window_->view());
    caller.page_uri = uri ? uri : "";
  }
}

void GtkShell::window_event(WindowEventKind kind) {
  if (kind == WindowEventKind::destroyed) dialogs_.close_all();
  if (hooks_.on_window_event) hooks_.on_window_event(*this, WindowEvent{kind, main_window_->label()});
  if (kind == WindowEventKind::destroyed && gtk_main_level() > 0) gtk_main_quit();
}

void GtkShell::run_shell(CommandCall&& call) {
  auto w = window(call.window_label);
  if (automation_.answer_test_command(call, w ? main_window_.get() : nullptr)) return;
  run_shell_command(call, w.get());
}

void GtkShell::close_window() {
  if (main_window_ && main_window_->close()) return;
  if (gtk_main_level() > 0) gtk_main_quit();
}

gboolean GtkShell::on_terminate(gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  self->exit_status_ = 0;
  self->close_window();
  return G_SOURCE_CONTINUE;
}

void GtkShell::build_window() {
  main_window_ = std::make_shared<GtkMainWindow>(
      config_.main_window, config_.paths->app_config_dir() / WINDOW_STATE_FILE,
      GtkMainWindow::Host{main_, config_.allowed_origins, config_.product_name,
                          AboutInfo{config_.product_name, config_.version, ""},
                          [this](WindowEventKind kind) { window_event(kind); }});
  WebKitWebView* view = web_.make_view([this] { close_window(); });
  startup_mark("web view made");
  main_window_->build(view);
  // The page is asked for before the window is shown, while the planner is being opened apart:
  // the web process starts, and the page loads, while the rest of start-up runs. No page command
  // is taken before setup has finished: the ones that come earlier wait for it (see run()).
  startup_mark("page requested");
  web_.load_start_page(view);
  main_window_->show();
}

gboolean GtkShell::run_setup(gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  startup_mark("setup start");
  auto done = self->hooks_.setup ? self->hooks_.setup(*self) : std::expected<void, std::string>();
  if (!done) {
    self->setup_error_ = done.error();
    self->exit_status_ = 1;
    self->bridge_.drop_waiting();
    // The page was requested before setup: its process is ended here, so that nothing of it
    // outlives a start that failed (nor writes to the terminal after the program's last line).
    if (self->main_window_ && self->main_window_->alive()) self->main_window_->destroy(/*end_page=*/true);
    else gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  startup_mark("setup done");
  self->bridge_.open();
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
  web_.make_context(config_.paths->app_config_dir());
  page_files_.serve_on(web_.context());
  automation_.enable_on(web_.context());
  bridge_.install(web_.content());
  if (config_.automation && !config_.automation_script.empty()) web_.add_page_script(config_.automation_script);
  web_.report_first_paint();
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
  bridge_.drop_waiting();
  dialogs_.close_all();  // no worker may wait for a dialog while the runtime drains
  if (!tasks_.shutdown(TASK_SHUTDOWN_GRACE)) {
    // A command stuck in the system (a file that never answers): the program ends without it.
    tasks_left_running_ = true;
    std::fprintf(stderr, "[quillary] a command was still running %lld ms after the window closed; ending without it\n",
                 static_cast<long long>(TASK_SHUTDOWN_GRACE.count()));
  }
  if (hooks_.on_shutdown) hooks_.on_shutdown(*this);
  if (!tasks_left_running_) state_.clear();
  if (main_window_) main_window_->destroy();
  web_.release();
}

// Every window without an icon of its own shows this one (the window manager's title bar, the
// task switcher, the about dialog's logo).
void set_default_window_icon(const WindowIcon& icon) {
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) {
    return;
  }
  GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
  g_bytes_unref(bytes);
  gtk_window_set_default_icon(pixbuf);
  g_object_unref(pixbuf);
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
  // The window's class is the program's name in both of its parts, as the desktop entry lists it.
  gdk_set_program_class(config.program_name.c_str());
  if (config.window_icon) set_default_window_icon(*config.window_icon);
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
