#pragma once
// Connecting the assistant server to Claude Desktop: the program's entry "quillary" inside the
// member "mcpServers" of Claude Desktop's configuration file. Only that entry is written; every
// other member keeps its exact text, the file is written only when the edit changes something, a
// one-time backup copy is taken before the first write, and the file is replaced by rename.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/error.hpp"

namespace quillary::desktop {

// The answer of the three commands; keys in this order on the wire.
struct ClaudeStatus {
  std::string mcp_path;                 // `mcpPath`: the assistant server chosen by the probe
  bool mcp_exists = false;              // `mcpExists`: it is a regular file (links followed)
  std::vector<std::string> args;        // `args`: written into the entry; always empty
  bool is_debug_build = false;          // `isDebugBuild`: always false
  std::string desktop_config_path;      // `desktopConfigPath`
  bool desktop_config_exists = false;   // `desktopConfigExists`: a regular file
  bool desktop_app_found = false;       // `desktopAppFound`: its folder is a directory
  bool desktop_connected = false;       // `desktopConnected`: the file lists the entry
};
nlohmann::ordered_json claude_status_to_json(const ClaudeStatus& s);

// What the probe looks at: the running executable (an error number when it is unknown), the
// user's configuration folder (none when there is no home folder to find it by), and whether the
// build-tree fallback for the server applies (development builds only: "../debug/quillary-mcp",
// then "../release/quillary-mcp" beside the executable's folder).
struct ClaudeEnv {
  std::expected<std::filesystem::path, int> executable;
  std::optional<std::filesystem::path> config_home;
  bool build_tree_fallback = false;
};
// The environment of this process (/proc/self/exe, the XDG configuration folder, no fallback).
ClaudeEnv claude_env();

// The configuration folder + "Claude/claude_desktop_config.json", where Claude Desktop looks on
// Linux ($XDG_CONFIG_HOME/Claude/..., by default ~/.config/Claude/...).
std::filesystem::path claude_config_path(const std::filesystem::path& config_home);
// The configuration path with ".quillary-backup" appended.
std::filesystem::path backup_copy_path(const std::filesystem::path& config);
// The entry as a value tree: {"command": mcpPath, "args": args}.
nlohmann::json claude_server_entry(const ClaudeStatus& s);
// The entry's raw text as it stands inside "mcpServers" (members at six blanks, brace at four).
Result<std::string> claude_entry_text(const ClaudeStatus& s);

// Failures: code "io", "cannot find the app: {system text}" or "cannot find the home folder".
// The configuration file never makes the probe fail: a missing, unreadable or invalid file only
// makes its flags false.
Result<ClaudeStatus> probe_desktop_connection(const ClaudeEnv& env);

// The three commands; each answers a fresh ClaudeStatus as JSON.
// Install and remove fail with "claude_not_installed" ("Claude Desktop does not seem to be
// installed (no folder {})"), "invalid_config" (the file or "mcpServers" is not one JSON object;
// the file is left unchanged), or "io" ("cannot read {path}: ...", "cannot back up {path}: ...",
// "cannot write {path}: ...", "internal JSON error: ..."), always naming the configuration file.
Result<nlohmann::ordered_json> claude_status(const ClaudeEnv& env);
Result<nlohmann::ordered_json> claude_install_desktop(const ClaudeEnv& env);
Result<nlohmann::ordered_json> claude_remove_desktop(const ClaudeEnv& env);

}  // namespace quillary::desktop
