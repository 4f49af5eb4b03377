/*
 * Wires the WebKit driver and the test build's page commands to the GTK main window. `enable_on`
 * runs once per web context: it points the context at the test extension, watches the toolkit's
 * dark-theme setting and allows automation, depending on the config. A started session is given
 * the product name, version and the main window's view. `answer_test_command` serves the test
 * commands, and "collect-garbage" is answered later, when the extension replies.
 */
#include "gtk_automation.hpp"

#include <cstdio>
#include <memory>
#include <utility>

#include "gtk_main_window.hpp"
#include "gtk_menu_bar.hpp"
#include "shell/test_commands.hpp"

namespace quillary::desktop {

GtkAutomation::GtkAutomation(AutomationConfig config, Paths& paths, std::function<GtkMainWindow*()> main_window)
    : config_(std::move(config)), paths_(paths), main_window_(std::move(main_window)) {}

// Disconnects the theme watcher only when it was connected, so the callback never reaches a
// destroyed object.
GtkAutomation::~GtkAutomation() {
  if (watched_settings_ && theme_handler_) g_signal_handler_disconnect(watched_settings_, theme_handler_);
}

// Test hooks take effect only with automation also on; automation alone just allows the driver.
void GtkAutomation::enable_on(WebKitWebContext* context) {
  if (config_.test_hooks && config_.automation) {
    // The test build's web process extension lies beside the program.
    if (auto exe = paths_.exe()) {
      const auto extensions = exe->parent_path() / "web-extensions";
      webkit_web_context_set_web_extensions_directory(context, extensions.c_str());
    }
    watched_settings_ = gtk_settings_get_default();
    if (watched_settings_) {
      theme_handler_ = g_signal_connect(watched_settings_, "notify::gtk-application-prefer-dark-theme",
                                        G_CALLBACK(on_theme_notified), this);
    }
  }
  if (config_.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

// Parses the version as "major.minor.micro"; fields that do not parse stay 0, so "2.1" reports
// 2.1.0.
void GtkAutomation::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self_ptr) {
  auto* self = static_cast<GtkAutomation*>(self_ptr);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->config_.product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(self->config_.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The driver asks for a view through this signal; `self` must outlive the session.
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
}

// Hands over the existing main view rather than creating one; null when the window is gone.
WebKitWebView* GtkAutomation::on_create_web_view(WebKitAutomationSession*, gpointer self_ptr) {
  GtkMainWindow* window = static_cast<GtkAutomation*>(self_ptr)->main_window_();
  return window ? window->view() : nullptr;
}

// Returns false for names that are not test commands or are not enabled in this run, so the caller
// handles them.
bool GtkAutomation::answer_test_command(CommandCall& call, GtkMainWindow* window) {
  auto test = test_command(call.name, config_.test_hooks, config_.automation);
  if (!test) return false;
  switch (*test) {
    case TestCommand::menu_state:
      // The menu state is the menu bar's description plus the view's rectangle on screen, under
      // "view".
      if (!window || !window->menu()) {
        call.responder->reject_text("no window");
      } else {
        auto state = window->menu()->describe();
        state["view"] = widget_screen_rect(GTK_WIDGET(window->view()));
        call.responder->resolve(state);
      }
      break;
    case TestCommand::window_theme: {
      // Reports false when the settings were never watched, together with the count of
      // dark-preference notifications seen so far.
      gboolean dark = FALSE;
      if (watched_settings_) g_object_get(watched_settings_, "gtk-application-prefer-dark-theme", &dark, nullptr);
      call.responder->resolve(nlohmann::json{{"preferDark", dark == TRUE}, {"themeChanges", theme_changes_}});
      break;
    }
    case TestCommand::collect_garbage:
      // The test build's web process extension collects and answers (web_extension/).
      if (!window || !window->alive()) {
        call.responder->reject_text("no window");
        break;
      }
      // Heap-allocates a copy of the responder's shared pointer, so the responder lives until the
      // extension answers; the callback takes ownership of it.
      webkit_web_view_send_message_to_page(window->view(), webkit_user_message_new("collect-garbage", nullptr),
                                           nullptr, &GtkAutomation::on_garbage_collected,
                                           new std::shared_ptr<Responder>(call.responder));
      break;
  }
  return true;
}

void GtkAutomation::on_theme_notified(GObject*, GParamSpec*, gpointer self) {
  ++static_cast<GtkAutomation*>(self)->theme_changes_;
}

// Wrapping `held` in a unique_ptr releases the copied shared pointer on every path.
void GtkAutomation::on_garbage_collected(GObject* view, GAsyncResult* result, gpointer held) {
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

}  // namespace quillary::desktop
