#pragma once
// The platform facilities on Linux: links through GIO's default handlers, the title-bar preference
// from GtkSettings. Dialogs and revealing in the file manager are not built yet.
#include "shell/facilities.hpp"
#include "shell/threading.hpp"

namespace quillary::desktop {

class GioOpener : public Opener {
 public:
  explicit GioOpener(MainThread& main) : main_(main) {}
  // Checks the address with g_uri_is_valid, then g_app_info_launch_default_for_uri on the main
  // thread (a worker waits for it).
  std::expected<void, OpenFailure> open_url(const std::string& url) override;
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

class UnbuiltDialogs : public Dialogs {
 public:
  Result<std::optional<std::filesystem::path>> save_file(const std::string&, const std::vector<FileFilter>&) override;
  Result<std::optional<std::filesystem::path>> pick_folder() override;
};

}  // namespace quillary::desktop
