#pragma once
// Showing a file in the user's file manager: the freedesktop FileManager1 service on the session
// bus selects the item in its folder (ShowItems with the item's file:// URI); when no file manager
// answers there, the folder that holds the item is opened with the default handler for folders.
#include <filesystem>

#include "features/reveal.hpp"
#include "shell/error.hpp"

namespace quillary::desktop {

// Shows `canonical` (an absolute path without links). Failure: code "io" with the text of the
// last attempt (opening the folder).
Result<void> show_in_file_manager(const std::filesystem::path& canonical);

// The revealer of reveal_path and reveal_notices.
Revealer file_manager_revealer();

}  // namespace quillary::desktop
