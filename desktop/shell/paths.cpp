/*
 * Locates the executable, its resource folder, the configuration folder and the home folder on
 * Linux. /proc/self/exe is read once, when a PosixPaths is made, and any failure is kept. The
 * environment is read each time home() is called.
 */
#include "paths.hpp"

#include <cstdlib>
#include <system_error>

#include <quillary/folders.hpp>

namespace quillary::desktop {

namespace {
std::optional<std::filesystem::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  // An unset or empty variable counts as absent.
  if (!v || !*v) return std::nullopt;
  return std::filesystem::path(v);
}
}  // namespace

std::filesystem::path config_dir_for(const std::string& app_id) {
  // Without a configuration folder the path is relative: ./.config/<app_id>.
  return quillary::config_folder().value_or(".config") / app_id;
}

namespace {
Result<std::filesystem::path> read_exe() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(codes::io, "cannot find the program's executable: " + ec.message());
  return p;
}
}  // namespace

// A failed read is stored, and exe() and resources() hand it back later.
PosixPaths::PosixPaths(std::string app_id) : app_id_(std::move(app_id)), exe_(read_exe()) {}

Result<std::filesystem::path> PosixPaths::resources() {
  auto exe_path = exe();
  if (!exe_path) return exe_path;
  const auto dir = exe_path->parent_path();
  std::error_code ec;
  // For /usr/bin/quillary the first try is /usr/share/quillary, then /usr/bin/resources. An error
  // while checking counts as not a directory.
  for (const auto& candidate : {dir.parent_path() / "share" / "quillary", dir / "resources"}) {
    if (std::filesystem::is_directory(candidate, ec)) return candidate;
  }
  return fail(codes::not_found, "the program's resources are not beside " + exe_path->string());
}

std::optional<std::filesystem::path> PosixPaths::home() { return env_path("HOME"); }

}  // namespace quillary::desktop
