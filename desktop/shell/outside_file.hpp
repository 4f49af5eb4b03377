#pragma once
// Reading a whole file that the program does not own: Claude Desktop's configuration, the family
// folder's state file shared with other programs, the window's state file. Anything may stand at
// such a path, so the read never waits and never reads without bound:
//   - only a regular file is read (symbolic links followed); a named pipe, a socket or a device
//     is refused without being opened, so a pipe with no writer cannot hold a worker;
//   - the file is opened without blocking and checked again once open (it may have been swapped);
//   - at most `limit` bytes are taken: a larger file is refused.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace quillary::desktop {

// What an outside file may hold at most.
inline constexpr std::size_t OUTSIDE_FILE_LIMIT = std::size_t{16} << 20;

struct OutsideReadFailure {
  int err = 0;       // the system's error number (ENOENT: nothing there); 0 when the file was refused
  std::string text;  // "<system text> (os error N)", "not a regular file" or "larger than 16 MiB"
};

std::expected<std::string, OutsideReadFailure> read_outside_file(const std::filesystem::path& path,
                                                                 std::size_t limit = OUTSIDE_FILE_LIMIT);

}  // namespace quillary::desktop
