#pragma once
// Where the program and its files are on Linux, read from the process and its environment: the
// desktop program's one source of paths. The folders follow the core's XDG rules
// (quillary/folders.hpp); the executable is read here alone.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "facilities.hpp"

namespace quillary::desktop {

// The running executable as the system reports it now (/proc/self/exe). Failure: the system's
// error number.
std::expected<std::filesystem::path, int> executable_path();

// The resources folder of a program whose executable is at `exe`: "resources" beside it.
std::filesystem::path resources_folder_for(const std::filesystem::path& exe);

// The XDG configuration folder followed by `app_id`. With no home folder at all:
// ./.config/<app_id>.
std::filesystem::path config_dir_for(const std::string& app_id);

class PosixPaths : public Paths {
 public:
  // Reads the executable's path now: an update may later replace the program's folder while this
  // process runs, and the path it was started from is the one that names the program.
  explicit PosixPaths(std::string app_id);
  // The executable as it read when this object was made.
  std::expected<std::filesystem::path, int> exe() override { return exe_; }
  // <exe folder>/../share/quillary when it exists, else resources_folder_for(exe) when it exists.
  Result<std::filesystem::path> resources() override;
  std::filesystem::path app_config_dir() override { return config_dir_for(app_id_); }
  std::optional<std::filesystem::path> config_folder() override;
  std::filesystem::path data_folder() override;
  std::optional<std::filesystem::path> home() override;
  std::filesystem::path database() override;

 private:
  std::string app_id_;
  std::expected<std::filesystem::path, int> exe_;
};

}  // namespace quillary::desktop
