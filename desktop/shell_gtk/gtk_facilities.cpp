/*
 * Linux implementations of the opener, system preferences and dialogs. Opening a URL validates it,
 * then launches the default handler on the main thread: from a worker, the launch is posted and
 * the worker blocks on a promise until the main thread has run it. The title-bar preference is
 * read from GtkSettings, and revealing files and the dialogs answer not_implemented.
 */
#include "gtk_facilities.hpp"

#include <future>
#include <memory>

#include <gio/gio.h>
#include <gtk/gtk.h>

namespace quillary::desktop {

namespace {
// The launch error is discarded; only the boolean result is reported.
bool launch(const std::string& url) {
  GError* error = nullptr;
  gboolean ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
  if (error) g_error_free(error);
  return ok;
}
}  // namespace

std::expected<void, Opener::OpenFailure> GioOpener::open_url(const std::string& url) {
  // Addresses that GLib's URI parser rejects fail as invalid_url before anything runs on the main
  // thread.
  if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) return std::unexpected(OpenFailure::invalid_url);
  bool ok = false;
  // On the main thread the launch runs directly, since waiting on a posted task there could never
  // complete.
  if (main_.on_main()) {
    ok = launch(url);
  } else {
    auto done = std::make_shared<std::promise<bool>>();
    auto answer = done->get_future();
    main_.post([done, url] { done->set_value(launch(url)); });
    try {
      ok = answer.get();
    } catch (const std::future_error&) {
      ok = false;  // the main loop ended before it could run
    }
  }
  if (!ok) return std::unexpected(OpenFailure::refused);
  return {};
}

Result<void> GioOpener::reveal(const std::filesystem::path&) {
  return fail(codes::not_implemented, "revealing files is not built yet");
}

// A missing setting reads as an empty string and so falls through to "Maximize".
TitlebarPreference GtkSystemPrefs::titlebar_double_click() {
  gchar* value = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-titlebar-double-click", &value, nullptr);
  std::string v = value ? value : "";
  g_free(value);
  TitlebarPreference pref;
  if (v == "none") pref.action = "None";
  else if (v == "minimize") pref.action = "Minimize";
  else pref.action = "Maximize";
  return pref;
}

Result<std::optional<std::filesystem::path>> UnbuiltDialogs::save_file(const std::string&, const std::vector<FileFilter>&) {
  return fail(codes::not_implemented, "file dialogs are not built yet");
}
Result<std::optional<std::filesystem::path>> UnbuiltDialogs::pick_folder() {
  return fail(codes::not_implemented, "file dialogs are not built yet");
}

}  // namespace quillary::desktop
