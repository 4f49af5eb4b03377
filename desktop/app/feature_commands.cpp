// The feature commands: exports to disk, reveal, the assistant connection, the support prompt, the
// updater and relaunch. Each looks up the managed states it needs, reads its arguments (refusing
// bad ones with the bridge's texts) and hands the rest to its body in features/.
//
// The running executable is taken once, when the table is built: an installed update replaces
// the program's folder while the old version still runs, and the relaunch and the assistant
// connection must name the program's own path, not the replaced copy that is about to vanish.
#include <cerrno>

#include "commands.hpp"
#include "features/claude.hpp"
#include "features/exports.hpp"
#include "features/fs_util.hpp"
#include "features/relaunch.hpp"
#include "features/reveal.hpp"
#include "features/store_access.hpp"
#include "features/support.hpp"
#include "features/updater.hpp"

namespace quillary::desktop {

namespace {

using Answer = Result<nlohmann::ordered_json>;

void settle(CommandCall& call, const Answer& answer) {
  if (answer) call.responder->resolve(*answer);
  else call.responder->reject(answer.error());
}

// Looks a managed state up; its absence (only before the setup step, which cannot happen for a
// page's call) is answered as an internal failure.
template <class T>
std::shared_ptr<T> need(AppHandle& app, CommandCall& call, const char* what) {
  auto state = app.state().template get<T>();
  if (!state) call.responder->reject(Error{codes::internal, std::string(what) + " is not ready"});
  return state;
}

// Reads the ignored optional argument `args` of the support and update commands.
bool read_ignored_args(CommandCall& call) {
  if (auto a = read_optional_arg(call, "args"); !a) {
    call.responder->reject_text(a.error());
    return false;
  }
  return true;
}

// The dialogs of the exports, answered by the window's dialog facility.
SaveDialog save_dialog(AppHandle& app) {
  return [&app](const SaveDialogRequest& r) {
    return app.dialogs().save_file(r.proposed_name, {FileFilter{r.filter_name, r.extensions}});
  };
}
FolderDialog folder_dialog(AppHandle& app) {
  return [&app] { return app.dialogs().pick_folder(); };
}

Revealer revealer(AppHandle& app) {
  return [&app](const std::filesystem::path& canonical) { return app.opener().reveal(canonical); };
}

// "update-progress" to the window "main"; nothing when it is gone.
ProgressEmitter progress_emitter(AppHandle& app) {
  return [&app](const nlohmann::ordered_json& payload) {
    if (auto window = app.window(MAIN_WINDOW)) window->emit("update-progress", nlohmann::json::parse(payload.dump()));
  };
}

// What the commands need of the running executable, taken once.
struct ProgramFiles {
  std::expected<std::filesystem::path, int> executable;
};

ProgramFiles program_files(AppHandle& app) {
  if (auto exe = app.paths().exe()) return {*exe};
  auto fallback = executable_path();
  if (fallback) return {*fallback};
  return {std::unexpected(fallback.error())};
}

ClaudeEnv claude_env_for(const ProgramFiles& files) {
  ClaudeEnv env = claude_env();
  env.executable = files.executable;
  return env;
}

}  // namespace

void add_feature_commands(std::vector<CommandEntry>& table, AppHandle& app) {
  auto files = std::make_shared<const ProgramFiles>(program_files(app));

  // ---- Exports and reveal ----
  table.push_back({"export_json_to_file", Runs::blocking, [&app](CommandCall& call) {
                     auto db = need<Db>(app, call, "the database");
                     auto reveal = db ? need<RevealState>(app, call, "the export list") : nullptr;
                     if (!reveal) return;
                     settle(call, export_json_to_file(store_access(db->store), save_dialog(app), *reveal));
                   }});
  table.push_back({"export_markdown_to_folder", Runs::blocking, [&app](CommandCall& call) {
                     auto db = need<Db>(app, call, "the database");
                     auto reveal = db ? need<RevealState>(app, call, "the export list") : nullptr;
                     if (!reveal) return;
                     settle(call, export_markdown_to_folder(store_access(db->store), folder_dialog(app), *reveal));
                   }});
  table.push_back({"reveal_path", Runs::blocking, [&app](CommandCall& call) {
                     auto path = read_required_text(call, "path");
                     if (!path) {
                       call.responder->reject_text(path.error());
                       return;
                     }
                     auto reveal = need<RevealState>(app, call, "the export list");
                     if (!reveal) return;
                     settle(call, reveal_path(*reveal, *path, revealer(app)));
                   }});
  table.push_back({"reveal_notices", Runs::blocking, [&app](CommandCall& call) {
                     settle(call, reveal_notices(app.paths().resources(), revealer(app)));
                   }});

  // ---- Assistant connection ----
  table.push_back({"claude_status", Runs::task,
                   [files](CommandCall& call) { settle(call, claude_status(claude_env_for(*files))); }});
  table.push_back({"claude_install_desktop", Runs::task,
                   [files](CommandCall& call) { settle(call, claude_install_desktop(claude_env_for(*files))); }});
  table.push_back({"claude_remove_desktop", Runs::task,
                   [files](CommandCall& call) { settle(call, claude_remove_desktop(claude_env_for(*files))); }});

  // ---- Support prompt ----
  table.push_back({"support_status", Runs::task, [&app](CommandCall& call) {
                     if (!read_ignored_args(call)) return;
                     if (auto s = need<SupportState>(app, call, "the support state")) call.responder->resolve(support_status(*s));
                   }});
  table.push_back({"support_dismiss", Runs::task, [&app](CommandCall& call) {
                     if (!read_ignored_args(call)) return;
                     if (auto s = need<SupportState>(app, call, "the support state")) settle(call, support_dismiss(*s));
                   }});
  table.push_back({"support_open", Runs::task, [&app](CommandCall& call) {
                     if (!read_ignored_args(call)) return;
                     if (auto s = need<SupportState>(app, call, "the support state")) settle(call, support_open(*s));
                   }});

  // ---- Updater ----
  table.push_back({"update_status", Runs::task, [&app](CommandCall& call) {
                     if (!read_ignored_args(call)) return;
                     if (auto s = need<UpdaterState>(app, call, "the updater")) call.responder->resolve(update_status(*s));
                   }});
  table.push_back({"update_check", Runs::blocking, [&app](CommandCall& call) {
                     if (!read_ignored_args(call)) return;
                     if (auto s = need<UpdaterState>(app, call, "the updater")) settle(call, update_check(*s));
                   }});
  table.push_back({"update_install", Runs::blocking, [&app](CommandCall& call) {
                     if (!read_ignored_args(call)) return;
                     if (auto s = need<UpdaterState>(app, call, "the updater")) {
                       settle(call, update_install(*s, progress_emitter(app)));
                     }
                   }});

  // ---- Relaunch ----
  table.push_back({"app_relaunch", Runs::blocking, [&app, files](CommandCall& call) {
                     settle(call, app_relaunch(files->executable, current_arguments(),
                                               [&app](int status) { app.request_exit(status); }));
                   }});
}

}  // namespace quillary::desktop
