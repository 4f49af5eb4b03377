// The feature commands: exports to disk, reveal, the assistant connection, the support prompt, the
// updater and relaunch. Their routing, argument reading and pools are final; their bodies are not
// built yet and answer {"code":"not_implemented","message":"{command} is not built yet"}.
#include "commands.hpp"

namespace quillary::desktop {

namespace {

enum class Reads { nothing, args, path };

void not_built(CommandCall& call) {
  call.responder->reject(Error{codes::not_implemented, call.name + " is not built yet"});
}

// Reads the command's arguments (refusing bad ones with the bridge's texts), then answers that the
// body is not built yet.
CommandEntry pending(std::string name, Runs runs, Reads reads) {
  return {std::move(name), runs, [reads](CommandCall& call) {
            if (reads == Reads::args) {
              if (auto a = read_optional_arg(call, "args"); !a) {
                call.responder->reject_text(a.error());
                return;
              }
            } else if (reads == Reads::path) {
              if (auto p = read_required_text(call, "path"); !p) {
                call.responder->reject_text(p.error());
                return;
              }
            }
            not_built(call);
          }};
}

}  // namespace

void add_feature_commands(std::vector<CommandEntry>& table, AppHandle&) {
  table.push_back(pending("export_json_to_file", Runs::blocking, Reads::nothing));
  table.push_back(pending("export_markdown_to_folder", Runs::blocking, Reads::nothing));
  table.push_back(pending("reveal_path", Runs::blocking, Reads::path));
  table.push_back(pending("reveal_notices", Runs::blocking, Reads::nothing));
  table.push_back(pending("claude_status", Runs::task, Reads::nothing));
  table.push_back(pending("claude_install_desktop", Runs::task, Reads::nothing));
  table.push_back(pending("claude_remove_desktop", Runs::task, Reads::nothing));
  table.push_back(pending("support_status", Runs::task, Reads::args));
  table.push_back(pending("support_dismiss", Runs::task, Reads::args));
  table.push_back(pending("support_open", Runs::task, Reads::args));
  table.push_back(pending("update_status", Runs::task, Reads::args));
  table.push_back(pending("update_check", Runs::blocking, Reads::args));
  table.push_back(pending("update_install", Runs::blocking, Reads::args));
  table.push_back(pending("app_relaunch", Runs::blocking, Reads::nothing));
}

}  // namespace quillary::desktop
