#pragma once
// The running application as the program's code sees it: its threads, its managed states, its
// window and the platform facilities. The window backend implements it; tests use a fake.
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "facilities.hpp"
#include "state_registry.hpp"
#include "threading.hpp"
#include "window.hpp"

namespace quillary::desktop {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  virtual MainThread& main_thread() = 0;
  virtual TaskRuntime& tasks() = 0;
  virtual StateRegistry& state() = 0;

  // The window with this label, or null when there is none (any thread).
  virtual std::shared_ptr<Window> window(std::string_view label) = 0;
  // Sends an event to every listener of the application (any thread).
  virtual void emit_all(std::string_view event, const nlohmann::json& payload) = 0;
  // Closes the window through the close handshake (the page saves its notes first) and ends the
  // event loop; the program then exits with `status` (any thread).
  virtual void request_exit(int status) = 0;

  virtual Opener& opener() = 0;
  virtual Dialogs& dialogs() = 0;
  virtual SystemPrefs& prefs() = 0;
  virtual Paths& paths() = 0;
};

}  // namespace quillary::desktop
