/*
 * Builds the program's AppContext from compile-time constants and built-in tables only: identity,
 * the main window, the content security policy, the feature settings, the embedded assets and
 * icon, and the start address with the origins the bridge answers.
 */
#include "config.hpp"

#include <quillary/version.hpp>

#include "shell/origin.hpp"

namespace quillary::desktop {

AppContext build_app_context() {
  AppContext c;
  c.product_name = std::string(APP_NAME);
  c.version = std::string(VERSION);
  c.identifier = std::string(APP_ID);
  c.main_window = WindowConfig{"main", std::string(APP_NAME), 1120, 720, 760, 520};
  c.content_security_policy =
      "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
      "font-src 'self' data:; script-src 'self'; connect-src 'self'";
  c.plugins = {
      {"family", {{"supportUrl", ""}}},
      {"updater", {{"endpoints", nlohmann::json::array()}, {"pubkey", ""}, {"requireSignedVersion", true}}},
  };
  c.assets = &builtin_assets();
  c.default_window_icon = &builtin_window_icon();
  c.start_url = std::string(APP_START_URL);
  c.allowed_origins = {std::string(APP_ORIGIN)};
#ifdef QUILLARY_DEV_URL
  // A development build opens the development server instead and also allows that server's origin,
  // keeping the built-in one.
  c.dev_url = QUILLARY_DEV_URL;
  c.start_url = *c.dev_url;
  c.allowed_origins.push_back(origin_of(*c.dev_url));
#endif
  return c;
}

}  // namespace quillary::desktop
