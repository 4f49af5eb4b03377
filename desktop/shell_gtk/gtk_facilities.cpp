#include "gtk_facilities.hpp"

#include <future>
#include <memory>

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "features/file_manager.hpp"

namespace quillary::desktop {

namespace {
bool launch(const std::string& url) {
  GError* error = nullptr;
  gboolean ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
  if (error) g_error_free(error);
  return ok;
}
}  // namespace

std::expected<void, Opener::OpenFailure> GioOpener::open_url(const std::string& url) {
  if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) return std::unexpected(OpenFailure::invalid_url);
  bool ok = false;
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

Result<void> GioOpener::reveal(const std::filesystem::path& path) { return show_in_file_manager(path); }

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

// ---- Dialogs --------------------------------------------------------------------------------

using DialogAnswer = Result<std::optional<std::filesystem::path>>;

struct GtkDialogs::Request {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_SAVE;
  std::string proposed_name;
  std::vector<FileFilter> filters;
  std::promise<DialogAnswer> answer;
  GtkFileChooserNative* dialog = nullptr;
  GtkDialogs* owner = nullptr;
};

DialogAnswer GtkDialogs::save_file(const std::string& proposed_name, const std::vector<FileFilter>& filters) {
  return run(GTK_FILE_CHOOSER_ACTION_SAVE, proposed_name, filters);
}

DialogAnswer GtkDialogs::pick_folder() { return run(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, {}, {}); }

DialogAnswer GtkDialogs::run(GtkFileChooserAction action, std::string proposed_name, std::vector<FileFilter> filters) {
  if (main_.on_main()) return fail(codes::io, "a dialog cannot be awaited on the main thread");
  // The posted closure holds the only reference to the request: when the main loop drops it
  // unrun, the promise breaks and the wait below ends.
  auto request = std::make_shared<Request>();
  request->action = action;
  request->proposed_name = std::move(proposed_name);
  request->filters = std::move(filters);
  request->owner = this;
  auto answer = request->answer.get_future();
  if (!main_.post([this, request] { show(request); })) {
    return fail(codes::io, "the dialog cannot be shown: the program is closing");
  }
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return fail(codes::io, "the dialog cannot be shown: the program is closing");
  }
}

void GtkDialogs::show(const std::shared_ptr<Request>& request) {
  if (closed_) {
    request->answer.set_value(fail(codes::io, "the dialog cannot be shown: the window is closed"));
    return;
  }
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(nullptr, parent_ ? parent_() : nullptr,
                                                             request->action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  if (request->action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!request->proposed_name.empty()) gtk_file_chooser_set_current_name(chooser, request->proposed_name.c_str());
  }
  for (const auto& f : request->filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  request->dialog = dialog;
  open_.insert(request);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), request.get());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkDialogs::on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<Request*>(data);
  if (response != GTK_RESPONSE_ACCEPT) {
    request->owner->finish(request, std::optional<std::filesystem::path>());
    return;
  }
  GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
  if (!file) {
    request->owner->finish(request, fail(codes::io, "the dialog answered no item"));
    return;
  }
  gchar* path = g_file_get_path(file);
  if (!path) {
    gchar* uri = g_file_get_uri(file);
    std::string text = std::string("the chosen item is not a file on this computer: ") + (uri ? uri : "");
    g_free(uri);
    g_object_unref(file);
    request->owner->finish(request, fail(codes::io, text));
    return;
  }
  std::filesystem::path chosen(path);
  g_free(path);
  g_object_unref(file);
  request->owner->finish(request, std::optional<std::filesystem::path>(std::move(chosen)));
}

void GtkDialogs::finish(Request* request, DialogAnswer answer) {
  std::shared_ptr<Request> keep;
  for (const auto& r : open_) {
    if (r.get() == request) keep = r;
  }
  if (!keep) return;  // answered already
  open_.erase(keep);
  keep->answer.set_value(std::move(answer));
  GtkFileChooserNative* dialog = keep->dialog;
  keep->dialog = nullptr;
  g_signal_handlers_disconnect_by_data(dialog, request);
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
  g_object_unref(dialog);
}

void GtkDialogs::close_all() {
  closed_ = true;
  std::vector<Request*> open;
  for (const auto& r : open_) open.push_back(r.get());
  for (auto* r : open) finish(r, fail(codes::io, "the dialog was closed with the window"));
}

}  // namespace quillary::desktop
