#pragma once
// The platform facilities on Linux: links through GIO's default handlers, revealing through the
// file manager, the title-bar preference from GtkSettings, and the save and folder dialogs.
#include <functional>
#include <memory>
#include <unordered_set>

#include <gtk/gtk.h>

#include "shell/facilities.hpp"
#include "shell/threading.hpp"

namespace quillary::desktop {

class GioOpener : public Opener {
 public:
  explicit GioOpener(MainThread& main) : main_(main) {}
  // Checks the address with g_uri_is_valid, then g_app_info_launch_default_for_uri on the main
  // thread (a worker waits for it).
  std::expected<void, OpenFailure> open_url(const std::string& url) override;
  // FileManager1 ShowItems on the session bus, else the folder opened with the default handler
  // for folders (features/file_manager.hpp). Runs on the calling worker.
  Result<void> reveal(const std::filesystem::path& path) override;

 private:
  MainThread& main_;
};

class GtkSystemPrefs : public SystemPrefs {
 public:
  // GtkSettings "gtk-titlebar-double-click": "none" -> "None", "minimize" -> "Minimize", anything
  // else (toggle-maximize, lower, menu, ...) -> "Maximize", which toggles.
  TitlebarPreference titlebar_double_click() override;
};

// The system's file dialogs (GtkFileChooserNative: the desktop portal where there is one, else
// GTK's own chooser), modal to the window "main" when it exists. A worker's call posts the dialog
// to the main thread and waits; the dialog answers through its response signal, so the main loop
// goes on running (no nested loop) and other commands are served meanwhile.
class GtkDialogs : public Dialogs {
 public:
  // `parent` answers the window to attach to, or null (main thread).
  GtkDialogs(MainThread& main, std::function<GtkWindow*()> parent) : main_(main), parent_(std::move(parent)) {}

  Result<std::optional<std::filesystem::path>> save_file(const std::string& proposed_name,
                                                         const std::vector<FileFilter>& filters) override;
  Result<std::optional<std::filesystem::path>> pick_folder() override;

  // Main thread, when the window goes away: every open dialog is closed and its caller answered
  // with a failure, so no worker waits for a dialog that can no longer answer.
  void close_all();

  struct Request;

 private:
  Result<std::optional<std::filesystem::path>> run(GtkFileChooserAction action, std::string proposed_name,
                                                   std::vector<FileFilter> filters);
  void show(const std::shared_ptr<Request>& request);
  static void on_response(GtkNativeDialog* dialog, gint response, gpointer data);
  void finish(Request* request, Result<std::optional<std::filesystem::path>> answer);

  MainThread& main_;
  std::function<GtkWindow*()> parent_;
  // Open dialogs (main thread only).
  std::unordered_set<std::shared_ptr<Request>> open_;
  bool closed_ = false;
};

}  // namespace quillary::desktop
