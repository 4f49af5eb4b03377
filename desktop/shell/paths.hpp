#pragma once
// Where the program and its files are on Linux, read from the process and its environment.
#include <filesystem>
#include <optional>
#include <string>

#include "facilities.hpp"

namespace quillary::desktop {

// $XDG_CONFIG_HOME when it is an absolute path, else <home>/.config (HOME, or the user database's
// home folder), followed by `app_id`. With no home folder at all: ./.config/<app_id>.
std::filesystem::path config_dir_for(const std::string& app_id);

class PosixPaths : public Paths {
 public:
  explicit PosixPaths(std::string app_id) : app_id_(std::move(app_id)) {}
  // /proc/self/exe.
  Result<std::filesystem::path> exe() override;
  // <exe folder>/../share/quillary when it exists, else <exe folder>/resources when it exists.
  Result<std::filesystem::path> resources() override;
  std::filesystem::path app_config_dir() override { return config_dir_for(app_id_); }
  std::optional<std::filesystem::path> home() override;

 private:
  std::string app_id_;
};

}  // namespace quillary::desktop
