// The three commands that answer at once on the main thread: app_info, open_link and
// titlebar_double_click. None of them touches the database.
#include <quillary/text.hpp>
#include <quillary/version.hpp>

#include "commands.hpp"
#include "shell/links.hpp"

namespace quillary::desktop {

// Keys come out in insertion order, version then dbPath. dbPath is an empty string when no DbPath
// is registered, and the native path is made valid UTF-8 before it goes into JSON.
void app_info_command(AppHandle& app, CommandCall& call) {
  nlohmann::ordered_json info;
  info["version"] = std::string(VERSION);
  auto path = app.state().get<DbPath>();
  info["dbPath"] = path ? to_valid_utf8(path->path.native()) : std::string();
  call.responder->resolve(info);
}

// A missing or unusable url is rejected with the reader's text; a successful open resolves with
// null.
void open_link_command(AppHandle& app, CommandCall& call) {
  auto url = read_required_text(call, "url");
  if (!url) {
    call.responder->reject_text(url.error());
    return;
  }
  auto opened = open_external_link(*url, app.opener());
  if (opened) call.responder->resolve(nlohmann::json(nullptr));
  else call.responder->reject_text(opened.error());
}

// Acts on the window the call came from; the system preference picks the action run on it.
void titlebar_double_click_command(AppHandle& app, CommandCall& call) {
  auto window = app.window(call.window_label);
  if (!window) {
    call.responder->reject_text("titlebar_double_click needs a window with its web view");
    return;
  }
  auto done = run_titlebar_action(*window, choose_titlebar_action(app.prefs().titlebar_double_click()));
  if (done) call.responder->resolve(nlohmann::json(nullptr));
  else call.responder->reject_text(done.error());
}

}  // namespace quillary::desktop
