#pragma once
// Automation: with `--automation`, WebKitWebDriver may drive the window "main" (its sessions get
// the program's name and version and the main window's view); without it, automation stays off.
// The test build, under automation, also loads its web process extension from "web-extensions"
// beside the executable and answers its window commands (shell/test_commands.hpp): what the menu
// bar's widgets show with the web view's place, a full collection of the page's script heap,
// which the extension does and answers, and the window's dark preference with how often the
// toolkit was told a new one.
//
// Main thread.
#include <functional>
#include <string>

#include <webkit2/webkit2.h>

#include "shell/command.hpp"
#include "shell/facilities.hpp"

namespace quillary::desktop {

class GtkMainWindow;

struct AutomationConfig {
  bool automation = false;  // --automation
  bool test_hooks = false;  // the test build's window commands and web process extension
  std::string product_name;
  std::string version;      // "major.minor.micro"
};

class GtkAutomation {
 public:
  // `main_window`: the window "main" while it is alive, else null.
  GtkAutomation(AutomationConfig config, Paths& paths, std::function<GtkMainWindow*()> main_window);
  GtkAutomation(const GtkAutomation&) = delete;
  GtkAutomation& operator=(const GtkAutomation&) = delete;
  ~GtkAutomation();

  // Before the view exists: the test build's extension and the driver's sessions, as configured.
  void enable_on(WebKitWebContext* context);

  // A page's shell command: answers it and returns true when it is a test command this run
  // answers; `window` is the calling window (null when it is gone).
  bool answer_test_command(CommandCall& call, GtkMainWindow* window);

 private:
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self);
  // The extension's answer to "collect-garbage"; `held` is the command's responder.
  static void on_garbage_collected(GObject* view, GAsyncResult* result, gpointer held);
  static void on_theme_notified(GObject*, GParamSpec*, gpointer self);

  AutomationConfig config_;
  Paths& paths_;
  std::function<GtkMainWindow*()> main_window_;
  // The toolkit's settings, watched for new dark preferences (test build under automation only).
  GtkSettings* watched_settings_ = nullptr;
  gulong theme_handler_ = 0;
  int theme_changes_ = 0;
};

}  // namespace quillary::desktop
