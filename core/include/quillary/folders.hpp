#pragma once
// Where the planner's files live on Linux: the XDG base directories, found the same way by both
// programs.
//
//   home_folder()    $HOME when set and not empty, else the current user's entry in the system's
//                    user database (when it names a folder); none when neither gives one
//   data_folder()    $XDG_DATA_HOME when it is an absolute path, else <home>/.local/share;
//                    "." (the working directory) when there is no home folder either
//   config_folder()  $XDG_CONFIG_HOME when it is an absolute path, else <home>/.config; none
//                    when there is no home folder either
//
// A relative $XDG_DATA_HOME or $XDG_CONFIG_HOME is ignored, as the XDG rules ask.
#include <filesystem>
#include <optional>

namespace quillary {

std::optional<std::filesystem::path> home_folder();
std::filesystem::path data_folder();
std::optional<std::filesystem::path> config_folder();

}  // namespace quillary
