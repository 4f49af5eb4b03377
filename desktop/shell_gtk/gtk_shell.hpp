#pragma once
// The Linux window backend: GTK 3 and WebKitGTK. The shell composes its parts and runs the
// program's hooks on the main thread:
//
//   gtk_web_view.hpp     the web context, the content added to the app's pages, the web view
//   gtk_page_files.hpp   the page's files under quillary://localhost/
//   gtk_bridge.hpp       the page's command bridge
//   gtk_main_window.hpp  the window "main": its menu bar, close handshake and saved state
//   gtk_automation.hpp   WebKitWebDriver and the test build's window commands
//   gtk_facilities.hpp   links, the file manager, the title-bar preference, file dialogs
//
// Order: the web context and the web view are made and the page is asked for, the window is
// shown, the main loop starts, and the setup hook runs once the preparing hook has finished apart;
// the page's commands wait for setup, so none reaches the program before the managed states exist
// (ShellHooks). After the loop ends: queued main-thread work is dropped, the task runtime drains, the
// shutdown hook runs (the watcher ends there), and the managed states go, the last registered first.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app_handle.hpp"
#include "shell/assets.hpp"
#include "shell/command.hpp"
#include "shell/facilities.hpp"
#include "shell/painting.hpp"
#include "shell/window.hpp"
#include "shell/window_icon.hpp"

namespace quillary::desktop {

struct ShellConfig {
  // Where the program and its files are; the configuration folder holds the window state and the
  // web data. Required.
  std::shared_ptr<Paths> paths;
  // The window class, also the program's name for the desktop: the desktop entry of an installed
  // copy is named after it and lists it, so the desktop's shell finds the entry and its icon.
  std::string program_name;
  std::string product_name;
  std::string version;       // "major.minor.micro"
  WindowConfig main_window;
  const AssetTable* assets = nullptr;
  // The default icon of every window the program opens (none: the toolkit's own).
  const WindowIcon* window_icon = nullptr;
  std::string base_policy;   // the content security policy without script hashes
  std::string start_url;
  std::vector<std::string> allowed_origins;
  bool developer_extras = false;
  // WebKitWebDriver may drive the window; `automation_script`, when not empty, is injected into the
  // app's pages at document start beside the bridge script.
  bool automation = false;
  std::string automation_script;
  // Under automation only: a file that receives the path of every page file the web view asks for.
  std::string request_log;
  // Replaces the system's file dialogs (the test build answers them from a file).
  std::shared_ptr<Dialogs> dialogs;
  // The test build's window commands (with `automation` only; shell/test_commands.hpp): what the
  // menu bar's widgets show, a full collection of the page's script heap.
  bool test_hooks = false;
  // GL or CPU painting (shell/painting.hpp). CPU painting sets the engine's switches before the
  // toolkit starts and the web view's hardware-acceleration policy to never.
  Painting painting = Painting::gl;
  std::size_t workers = 4;
};

struct ShellHooks {
  // Runs on a thread of its own from the start of the run, while the web view is made and the
  // page loads (the planner's file is opened there); setup runs on the main thread once it has
  // returned. Without it, setup runs first on the main loop.
  std::function<void()> prepare;
  // Until setup has finished, the page's commands wait, in the order they came, and are then
  // taken in that order; a failed setup drops them with the window.
  std::function<std::expected<void, std::string>(AppHandle&)> setup;
  std::function<void(AppHandle&, const WindowEvent&)> on_window_event;
  std::function<bool(AppHandle&, CommandCall&&)> on_command;
  std::function<void(AppHandle&)> on_shutdown;
};

struct ShellFailure {
  enum class Kind { shell, setup } kind;
  std::string message;
};

// Runs the application until its window has closed or an exit was requested. Answers the exit
// status, or why the shell or the setup step failed.
std::expected<int, ShellFailure> run_gtk_shell(const ShellConfig& config, ShellHooks hooks);

}  // namespace quillary::desktop
