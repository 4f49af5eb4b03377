#pragma once
// The platform facilities the commands use, behind small interfaces so the program's logic runs
// without a display. Every method may be called from a worker thread unless it says otherwise;
// methods that need the toolkit marshal to the main thread themselves and wait.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "error.hpp"
#include "window.hpp"

namespace quillary::desktop {

// Hands links and files to the desktop environment.
class Opener {
 public:
  virtual ~Opener() = default;
  enum class OpenFailure { invalid_url, refused };
  // Opens a link in the user's program for it; the text is passed unchanged. Fails with
  // invalid_url when the system cannot make an address of the text, refused when it declines.
  virtual std::expected<void, OpenFailure> open_url(const std::string& url) = 0;
  // Shows a file or folder (a canonical path) in the file manager.
  virtual Result<void> reveal(const std::filesystem::path& path) = 0;
};

// The user's preference for a double click on a window's title bar, in the form the chooser reads:
// an action text ("None", "Minimize", anything else toggles) and the older minimize flag.
struct TitlebarPreference {
  std::optional<std::string> action;
  bool minimize_on_double_click = false;
};

class SystemPrefs {
 public:
  virtual ~SystemPrefs() = default;
  // Main thread.
  virtual TitlebarPreference titlebar_double_click() = 0;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// Save and folder dialogs attached to window "main". Blocking: call them on the blocking pool.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The chosen path, or none when the user cancelled.
  virtual Result<std::optional<std::filesystem::path>> save_file(const std::string& proposed_name,
                                                                 const std::vector<FileFilter>& filters) = 0;
  virtual Result<std::optional<std::filesystem::path>> pick_folder() = 0;
};

// Where the program and its files are: the one source of the desktop program's paths.
class Paths {
 public:
  virtual ~Paths() = default;
  // The running executable, as it was when the program started. Failure: the system's error
  // number.
  virtual std::expected<std::filesystem::path, int> exe() = 0;
  // The folder of the program's resources (third-party notices and the like).
  virtual Result<std::filesystem::path> resources() = 0;
  // The program's own configuration folder ($XDG_CONFIG_HOME/<application id>).
  virtual std::filesystem::path app_config_dir() = 0;
  // The XDG configuration folder; none when there is no home folder to find it by.
  virtual std::optional<std::filesystem::path> config_folder() = 0;
  // The XDG data folder ("." when there is no home folder to find it by).
  virtual std::filesystem::path data_folder() = 0;
  // HOME, when set and not empty (the user database is not asked).
  virtual std::optional<std::filesystem::path> home() = 0;
  // The planner's database file (the core's rule, which the assistant server follows too:
  // quillary::resolve_db_path).
  virtual std::filesystem::path database() = 0;
};

}  // namespace quillary::desktop
