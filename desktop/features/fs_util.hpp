#pragma once
// Small file-system helpers shared by the desktop features: system errors as the desktop error
// record, the running executable, and whole-file reads.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/error.hpp"

namespace quillary::desktop {

// The system's text for an error number, as every `io` message carries it:
// "<description> (os error N)".
std::string system_error_text(int err);
// That text as a desktop failure with code "io" (through the core's conversion).
Error io_error(int err);
// Code "io" with a given text.
Error io_error(std::string message);

// The path of the running executable as the system reports it (/proc/self/exe); failure: the
// system's error number.
std::expected<std::filesystem::path, int> executable_path();

// A path as text for the page: its bytes read as UTF-8, every invalid sequence replaced by U+FFFD.
std::string path_text(const std::filesystem::path& p);

// Reads a whole file. Failure: the system's error number (ENOENT when it does not exist).
std::expected<std::string, int> read_whole_file(const std::filesystem::path& p);

// Writes all of `bytes` to `fd`, continuing short writes and retrying interrupted ones.
// Failure: the error number.
std::expected<void, int> write_all(int fd, std::string_view bytes);
// fsync, retried while interrupted. Failure: the error number.
std::expected<void, int> flush_fd(int fd);
// Opens the folder and fsyncs it, so a rename inside it survives a power loss; errors ignored.
void flush_folder(const std::filesystem::path& folder);

// The process's file-creation mask, read without changing it.
unsigned current_umask();

}  // namespace quillary::desktop
