#pragma once
// The program's built-in configuration: identity, the window, the content security policy, the
// facility settings and the page's files. Nothing is read from a file at run time.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/assets.hpp"
#include "shell/window.hpp"
#include "shell/window_icon.hpp"

namespace quillary::desktop {

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowConfig main_window;
  // The policy sent with the page; the script hashes are appended to script-src when it is served.
  std::string content_security_policy;
  // Facility settings: "family" {supportUrl}, "updater" {endpoints, pubkey, requireSignedVersion}.
  nlohmann::json plugins;
  const AssetTable* assets = nullptr;
  // The default icon of every window: 32 x 32 RGBA, carried in the program.
  const WindowIcon* default_window_icon = nullptr;
  // Development builds load the page from the development server instead of the built-in files.
  std::optional<std::string> dev_url;
  // The address the window opens, and the origins whose pages the bridge answers.
  std::string start_url;
  std::vector<std::string> allowed_origins;
};

AppContext build_app_context();

}  // namespace quillary::desktop
