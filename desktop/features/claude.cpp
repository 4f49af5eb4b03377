/*
 * probe reads the Claude Desktop configuration file under the config home and locates the
 * quillary-mcp program near this executable. The result is a ClaudeStatus plus the real config
 * path. Install and remove edit that file as lists of raw JSON members, so other members keep
 * their text and order; only the "quillary" member of "mcpServers" is added, replaced or erased. A
 * non-blank file is backed up once before it is replaced through replace_file. Each successful
 * path ends with a fresh probe, so the answer shows the file as it now stands on disk.
 */
#include "features/claude.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <quillary/folders.hpp>
#include <quillary/json.hpp>
#include <quillary/text.hpp>

#include "features/fs_util.hpp"
#include "features/json_members.hpp"
#include "features/replace_file.hpp"
#include "shell/outside_file.hpp"

namespace quillary::desktop {

namespace fs = std::filesystem;

namespace {

constexpr char kEntryName[] = "quillary";
constexpr char kServersName[] = "mcpServers";

// stat follows symbolic links; anything that exists at the end of the chain counts.
bool exists_at(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}
bool names_regular_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
bool names_directory(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Error config_io_error(std::string_view action, const fs::path& path, std::string_view text) {
  return io_error(std::string(action) + " " + path_text(path) + ": " + std::string(text));
}

// Returns the first member with that name; later duplicates are not seen.
const JsonMember* first_named(const JsonMembers& members, std::string_view name) {
  for (const auto& m : members) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

// The probe's result together with the real paths behind its texts.
struct Probe {
  ClaudeStatus status;
  fs::path config;
};

// Fails only when the executable or home folder is unknown. An unreadable, non-UTF-8 or malformed
// config file just leaves desktop_connected unset here.
Result<Probe> probe(const ClaudeEnv& env) {
  if (!env.executable) return fail(codes::io, "cannot find the app: " + system_error_text(env.executable.error()));
  if (!env.config_home) return fail(codes::io, "cannot find the home folder");
  Probe p;
  p.config = claude_config_path(*env.config_home);

  if (auto text = read_outside_file(p.config); text && is_valid_utf8(*text)) {
    if (auto top = scan_json_object(*text, "the file")) {
      if (const JsonMember* servers = first_named(*top, kServersName)) {
        if (auto list = scan_json_object(servers->raw, "`mcpServers`")) {
          p.status.desktop_connected = first_named(*list, kEntryName) != nullptr;
        }
      }
    }
  }

  fs::path folder = env.executable->parent_path();
  // An executable named without a folder has an empty parent, so the current folder is used.
  if (folder.empty()) folder = ".";
  fs::path mcp = folder / "quillary-mcp";
  // For example, with the executable at /a/b/Quillary and no /a/b/quillary-mcp,
  // /a/debug/quillary-mcp and then /a/release/quillary-mcp are tried. claude_env turns this
  // fallback off.
  if (!exists_at(mcp) && env.build_tree_fallback && folder.has_parent_path()) {
    for (const char* kind : {"debug", "release"}) {
      fs::path candidate = folder.parent_path() / kind / "quillary-mcp";
      if (exists_at(candidate)) {
        mcp = candidate;
        break;
      }
    }
  }
  // When no candidate exists, mcp_path still names the file beside the executable.
  p.status.mcp_path = path_text(mcp);
  p.status.mcp_exists = names_regular_file(mcp);
  p.status.desktop_config_path = path_text(p.config);
  p.status.desktop_config_exists = names_regular_file(p.config);
  // The app counts as found when the config file's folder is a directory.
  p.status.desktop_app_found = names_directory(p.config.parent_path());
  return p;
}

Result<nlohmann::ordered_json> fresh_status(const ClaudeEnv& env) {
  auto p = probe(env);
  if (!p) return std::unexpected(p.error());
  return claude_status_to_json(p->status);
}

Error not_installed(const fs::path& config) {
  fs::path folder = config.parent_path();
  // Names the folder, or the config path itself when it has no parent.
  return Error{codes::claude_not_installed, "Claude Desktop does not seem to be installed (no folder " +
                                                path_text(folder.empty() ? config : folder) + ")"};
}

// The file's text, empty when it does not exist. Failure: "cannot read".
Result<std::string> read_config(const fs::path& config) {
  auto text = read_outside_file(config);
  if (!text) {
    // A missing file reads as empty, which install treats as an empty object.
    if (text.error().err == ENOENT) return std::string();
    return std::unexpected(config_io_error("cannot read", config, text.error().text));
  }
  if (!is_valid_utf8(*text)) {
    return std::unexpected(config_io_error("cannot read", config, "the file is not valid UTF-8 text"));
  }
  return std::move(*text);
}

// The one-time backup: created exclusively (something already at the backup path is left alone),
// the original's bytes, flushed, then the original's permission bits.
Result<void> take_backup(const fs::path& config, std::string_view original) {
  // lstat also counts a dangling link, so anything at the backup path, the earlier backup
  // included, is never overwritten.
  const fs::path backup = backup_copy_path(config);
  struct stat st {};
  if (::lstat(backup.c_str(), &st) == 0) return {};
  // The original's mode is needed for the fchmod below.
  if (::stat(config.c_str(), &st) != 0) return std::unexpected(config_io_error("cannot back up", config, system_error_text(errno)));
  // O_EXCL with O_NOFOLLOW creates a new file and never writes through a link; losing a creation
  // race (EEXIST) counts as a backup already taken.
  int fd = ::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return {};
    return std::unexpected(config_io_error("cannot back up", config, system_error_text(errno)));
  }
  int err = 0;
  if (auto w = write_all(fd, original); !w) err = w.error();
  if (err == 0) {
    if (auto f = flush_fd(fd); !f) err = f.error();
  }
  // Only the permission bits are copied, after the data has been flushed.
  if (err == 0 && ::fchmod(fd, st.st_mode & 07777) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  // Any failure removes the partial backup, so a later attempt can create it again.
  if (err != 0) {
    ::unlink(backup.c_str());
    return std::unexpected(config_io_error("cannot back up", config, system_error_text(err)));
  }
  return {};
}

// Backup (when the old text is not blank), then the replacement.
Result<void> write_config(const fs::path& config, std::string_view old_text, std::string_view new_text) {
  // A blank old text, such as a missing file, has nothing to back up.
  if (!is_blank(old_text)) {
    if (auto b = take_backup(config, old_text); !b) return b;
  }
  ReplaceOptions options;  // a new configuration file is 0600: it may come to hold other servers' keys
  if (auto w = replace_file(config, new_text, options); !w) {
    return std::unexpected(config_io_error("cannot write", config, w.error().message));
  }
  return {};
}

}  // namespace

nlohmann::ordered_json claude_status_to_json(const ClaudeStatus& s) {
  nlohmann::ordered_json j;
  j["mcpPath"] = s.mcp_path;
  j["mcpExists"] = s.mcp_exists;
  j["args"] = s.args;
  j["isDebugBuild"] = s.is_debug_build;
  j["desktopConfigPath"] = s.desktop_config_path;
  j["desktopConfigExists"] = s.desktop_config_exists;
  j["desktopAppFound"] = s.desktop_app_found;
  j["desktopConnected"] = s.desktop_connected;
  return j;
}

// The build-tree fallback is off for the program.
ClaudeEnv claude_env() { return ClaudeEnv{executable_path(), config_folder(), false}; }

fs::path claude_config_path(const fs::path& config_home) {
  return config_home / "Claude" / "claude_desktop_config.json";
}

// The suffix goes on the full file name, for example claude_desktop_config.json.quillary-backup.
fs::path backup_copy_path(const fs::path& config) {
  fs::path p = config;
  p += ".quillary-backup";
  return p;
}

// The value an existing entry is compared with, as plain JSON.
nlohmann::json claude_server_entry(const ClaudeStatus& s) {
  return nlohmann::json{{"command", s.mcp_path}, {"args", s.args}};
}

Result<std::string> claude_entry_text(const ClaudeStatus& s) {
  nlohmann::ordered_json entry;
  entry["command"] = s.mcp_path;
  entry["args"] = s.args;
  // Indented two spaces, with invalid UTF-8 replaced. Each newline then gains four spaces, so the
  // inner lines and the closing brace move right to sit inside the mcpServers object.
  const std::string pretty = entry.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::string out;
  for (char c : pretty) {
    out.push_back(c);
    if (c == '\n') out += "    ";
  }
  return as_raw_json(std::move(out));
}

Result<ClaudeStatus> probe_desktop_connection(const ClaudeEnv& env) {
  auto p = probe(env);
  if (!p) return std::unexpected(p.error());
  return p->status;
}

Result<nlohmann::ordered_json> claude_status(const ClaudeEnv& env) { return fresh_status(env); }

Result<nlohmann::ordered_json> claude_install_desktop(const ClaudeEnv& env) {
  auto p = probe(env);
  if (!p) return std::unexpected(p.error());
  const fs::path& config = p->config;
  // The config's folder must already exist; the file itself need not.
  if (!config.has_parent_path() || !names_directory(config.parent_path())) return std::unexpected(not_installed(config));

  auto text = read_config(config);
  if (!text) return std::unexpected(text.error());

  JsonMembers top;
  JsonMembers servers;
  bool has_servers = false;
  // A blank file leaves both lists empty, so the result is an object holding only mcpServers with
  // this one entry.
  if (!is_blank(*text)) {
    auto scanned = scan_json_object(*text, "the file");
    if (!scanned) return std::unexpected(scanned.error());
    top = std::move(*scanned);
    if (const JsonMember* s = first_named(top, kServersName)) {
      has_servers = true;
      auto list = scan_json_object(s->raw, "`mcpServers`");
      if (!list) return std::unexpected(list.error());
      servers = std::move(*list);
    }
  }

  auto entry = claude_entry_text(p->status);
  if (!entry) return std::unexpected(entry.error());

  JsonMember* existing = nullptr;
  for (auto& m : servers) {
    if (m.name == kEntryName) {
      existing = &m;
      break;
    }
  }
  if (existing != nullptr) {
    // The comparison is between JSON values, so an entry that differs only in formatting is not
    // rewritten and no backup is taken.
    auto current = parse_json(existing->raw, kMaxConfigDepth + 2);
    if (current && *current == claude_server_entry(p->status)) return fresh_status(env);
    // Replaced in place, keeping its position among the other servers.
    existing->raw = *entry;
  } else {
    servers.push_back(JsonMember{kEntryName, *entry});
  }

  auto servers_text = as_raw_json(render_json_members(servers, 1));
  if (!servers_text) return std::unexpected(servers_text.error());
  if (has_servers) {
    for (auto& m : top) {
      if (m.name == kServersName) {
        m.raw = *servers_text;
        break;
      }
    }
  } else {
    top.push_back(JsonMember{kServersName, *servers_text});
  }
  // The file ends with a newline.
  const std::string new_text = render_json_members(top, 0) + "\n";
  if (auto w = write_config(config, *text, new_text); !w) return std::unexpected(w.error());
  return fresh_status(env);
}

Result<nlohmann::ordered_json> claude_remove_desktop(const ClaudeEnv& env) {
  auto p = probe(env);
  if (!p) return std::unexpected(p.error());
  const fs::path& config = p->config;
  const bool folder_ok = config.has_parent_path() && names_directory(config.parent_path());
  // A missing file with its folder present has nothing to remove; without the folder, Claude
  // Desktop is reported as not installed.
  if (!exists_at(config)) {
    if (folder_ok) return fresh_status(env);
    return std::unexpected(not_installed(config));
  }
  if (!folder_ok) return std::unexpected(not_installed(config));

  auto text = read_config(config);
  if (!text) return std::unexpected(text.error());
  // A blank file holds nothing to remove and is not rewritten.
  if (is_blank(*text)) return fresh_status(env);
  auto top = scan_json_object(*text, "the file");
  if (!top) return std::unexpected(top.error());
  JsonMember* servers_member = nullptr;
  for (auto& m : *top) {
    if (m.name == kServersName) {
      servers_member = &m;
      break;
    }
  }
  if (servers_member == nullptr) return fresh_status(env);
  auto servers = scan_json_object(servers_member->raw, "`mcpServers`");
  if (!servers) return std::unexpected(servers.error());
  if (first_named(*servers, kEntryName) == nullptr) return fresh_status(env);
  // Erases every member with that name, including duplicates first_named would not see.
  std::erase_if(*servers, [](const JsonMember& m) { return m.name == kEntryName; });

  auto servers_text = as_raw_json(render_json_members(*servers, 1));
  if (!servers_text) return std::unexpected(servers_text.error());
  servers_member->raw = *servers_text;
  const std::string new_text = render_json_members(*top, 0) + "\n";
  if (auto w = write_config(config, *text, new_text); !w) return std::unexpected(w.error());
  return fresh_status(env);
}

}  // namespace quillary::desktop
