#pragma once
// Replacing a whole file safely: the content goes to a hidden temporary file in the same folder
// (created 0600, a unique name per write), is flushed, and is renamed over the target; the folder
// is flushed after the rename. The temporary file is removed whenever a step fails, and the old
// target is then left as it was.
#include <filesystem>
#include <string_view>

#include "error.hpp"

namespace quillary::desktop {

// Failure: code "io", "{action} {path}: {system error}".
Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view content);

}  // namespace quillary::desktop
