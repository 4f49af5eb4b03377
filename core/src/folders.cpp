/*
 * Finds the user's home, data and config folders, preferring absolute XDG variables, then HOME,
 * then the password database.
 */
#include "quillary/folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace quillary {

namespace fs = std::filesystem;

namespace {

// The variable's value as an absolute path; none when it is unset, empty or relative.
std::optional<fs::path> absolute_env_path(const char* name) {
  const char* value = std::getenv(name);
  // An empty value fails here too, since its first byte is the terminator, not '/'.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

}  // namespace

std::optional<fs::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return fs::path(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it has no limit, so 16384 bytes is then the starting size.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  for (int attempt = 0; attempt < 8; ++attempt) {
    struct passwd pw {};
    struct passwd* found = nullptr;
    int rc = getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found);
    // ERANGE means the buffer was too small: double it and retry, at most eight tries in all.
    if (rc == ERANGE) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') return std::nullopt;
    return fs::path(found->pw_dir);
  }
  return std::nullopt;
}

fs::path data_folder() {
  if (auto xdg = absolute_env_path("XDG_DATA_HOME")) return *xdg;
  if (auto home = home_folder()) return *home / ".local" / "share";
  // With no usable home the data folder falls back to the working folder, unlike config_folder,
  // which then gives none.
  return ".";
}

std::optional<fs::path> config_folder() {
  if (auto xdg = absolute_env_path("XDG_CONFIG_HOME")) return *xdg;
  if (auto home = home_folder()) return *home / ".config";
  return std::nullopt;
}

}  // namespace quillary
