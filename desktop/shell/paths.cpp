#include "paths.hpp"

#include <cstdlib>
#include <pwd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace quillary::desktop {

namespace {
std::optional<std::filesystem::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::filesystem::path(v);
}

std::optional<std::filesystem::path> user_home() {
  if (auto h = env_path("HOME")) return h;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir) {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}
}  // namespace

std::filesystem::path config_dir_for(const std::string& app_id) {
  if (auto xdg = env_path("XDG_CONFIG_HOME"); xdg && xdg->is_absolute()) return *xdg / app_id;
  if (auto home = user_home()) return *home / ".config" / app_id;
  return std::filesystem::path(".config") / app_id;
}

Result<std::filesystem::path> PosixPaths::exe() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(codes::io, "cannot find the program's executable: " + ec.message());
  return p;
}

Result<std::filesystem::path> PosixPaths::resources() {
  auto exe_path = exe();
  if (!exe_path) return exe_path;
  const auto dir = exe_path->parent_path();
  std::error_code ec;
  for (const auto& candidate : {dir.parent_path() / "share" / "quillary", dir / "resources"}) {
    if (std::filesystem::is_directory(candidate, ec)) return candidate;
  }
  return fail(codes::not_found, "the program's resources are not beside " + exe_path->string());
}

std::optional<std::filesystem::path> PosixPaths::home() { return env_path("HOME"); }

}  // namespace quillary::desktop
