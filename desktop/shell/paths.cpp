#include "paths.hpp"

#include <system_error>

#include <quillary/folders.hpp>
#include <quillary/store.hpp>

namespace quillary::desktop {

std::expected<std::filesystem::path, int> executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.value());
  return p;
}

std::filesystem::path resources_folder_for(const std::filesystem::path& exe) {
  return exe.parent_path() / "resources";
}

std::filesystem::path config_dir_for(const std::string& app_id) {
  return quillary::config_folder().value_or(".config") / app_id;
}

PosixPaths::PosixPaths(std::string app_id) : app_id_(std::move(app_id)), exe_(executable_path()) {}

Result<std::filesystem::path> PosixPaths::resources() {
  if (!exe_) {
    return fail(codes::io,
                "cannot find the program's executable: " + std::system_category().message(exe_.error()));
  }
  const auto dir = exe_->parent_path();
  std::error_code ec;
  for (const auto& candidate : {dir.parent_path() / "share" / "quillary", resources_folder_for(*exe_)}) {
    if (std::filesystem::is_directory(candidate, ec)) return candidate;
  }
  return fail(codes::not_found, "the program's resources are not beside " + exe_->string());
}

std::optional<std::filesystem::path> PosixPaths::config_folder() { return quillary::config_folder(); }

std::filesystem::path PosixPaths::data_folder() { return quillary::data_folder(); }

std::optional<std::filesystem::path> PosixPaths::home() { return quillary::home_from_environment(); }

std::filesystem::path PosixPaths::database() { return quillary::resolve_db_path(); }

}  // namespace quillary::desktop
