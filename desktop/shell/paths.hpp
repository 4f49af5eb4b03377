#pragma once
// Where the program and its files are on Linux, read from the process and its environment.
#include <filesystem>
#include <optional>
#include <string>

#include "facilities.hpp"

namespace quillary::desktop {

// The XDG configuration folder (quillary/folders.hpp) followed by `app_id`. With no home folder
// at all: ./.config/<app_id>.
std::filesystem::path config_dir_for(const std::string& app_id);

class PosixPaths : public Paths {
 public:
  // Reads the executable's path now: an update may later replace the program's folder while this
  // process runs, and the path it was started from is the one that names the program.
  explicit PosixPaths(std::string app_id);
  // /proc/self/exe as it read when this object was made.
  Result<std::filesystem::path> exe() override { return exe_; }
  // <exe folder>/../share/quillary when it exists, else <exe folder>/resources when it exists.
  Result<std::filesystem::path> resources() override;
  std::filesystem::path app_config_dir() override { return config_dir_for(app_id_); }
  std::optional<std::filesystem::path> home() override;

 private:
  std::string app_id_;
  Result<std::filesystem::path> exe_;
};

}  // namespace quillary::desktop
