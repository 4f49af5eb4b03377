// The feature commands: exports to disk, reveal, the assistant connection, the support prompt, the
// updater and relaunch. Each looks up the managed states it needs, reads its arguments (refusing
// bad ones with the bridge's texts) and hands the rest to its body in features/.
//
// The running executable comes from the paths facility, which read it when the program started:
// an installed update replaces the program's folder while the old version still runs, and the
// relaunch and the assistant connection must name the program's own path, not the replaced copy
// that is about to vanish.
#include "commands.hpp"
#include "features/claude.hpp"
#include "features/exports.hpp"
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

// Reads the ignored optional argument `args` of the support and update commands.
bool read_ignored_args(CommandCall& call) {
  if (auto a = read_optional_arg(call, "args"); !a) {
    call.responder->reject_text(a.error());
    return false;
  }
  return true;
}

// The body of a support or update command: reads the ignored `args`, looks up the command's
// state and runs `body(call, state)`.
template <class T, class Body>
std::function<void(CommandCall&)> state_command(AppHandle& app, const char* what, Body body) {
  return [&app, what, body = std::move(body)](CommandCall& call) {
    if (!read_ignored_args(call)) return;
    if (auto state = need_state<T>(app, call, what)) body(call, *state);
  };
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

}  // namespace

void add_feature_commands(std::vector<CommandEntry>& table, AppHandle& app) {
  // ---- Exports and reveal ----
  table.push_back({"export_json_to_file", Runs::blocking, [&app](CommandCall& call) {
                     auto db = need_state<Db>(app, call, "the database");
                     auto reveal = db ? need_state<RevealState>(app, call, "the export list") : nullptr;
                     if (!reveal) return;
                     settle(call, export_json_to_file(store_access(db->store), save_dialog(app), *reveal));
                   }});
  table.push_back({"export_markdown_to_folder", Runs::blocking, [&app](CommandCall& call) {
                     auto db = need_state<Db>(app, call, "the database");
                     auto reveal = db ? need_state<RevealState>(app, call, "the export list") : nullptr;
                     if (!reveal) return;
                     settle(call, export_markdown_to_folder(store_access(db->store), folder_dialog(app), *reveal));
                   }});
  table.push_back({"reveal_path", Runs::blocking, [&app](CommandCall& call) {
                     auto path = read_required_text(call, "path");
                     if (!path) {
                       call.responder->reject_text(path.error());
                       return;
                     }
                     auto reveal = need_state<RevealState>(app, call, "the export list");
                     if (!reveal) return;
                     settle(call, reveal_path(*reveal, *path, revealer(app)));
                   }});
  table.push_back({"reveal_notices", Runs::blocking, [&app](CommandCall& call) {
                     settle(call, reveal_notices(app.paths().resources(), revealer(app)));
                   }});

  // ---- Assistant connection ----
  table.push_back({"claude_status", Runs::task,
                   [&app](CommandCall& call) { settle(call, claude_status(claude_env(app.paths()))); }});
  table.push_back({"claude_install_desktop", Runs::task,
                   [&app](CommandCall& call) { settle(call, claude_install_desktop(claude_env(app.paths()))); }});
  table.push_back({"claude_remove_desktop", Runs::task,
                   [&app](CommandCall& call) { settle(call, claude_remove_desktop(claude_env(app.paths()))); }});

  // ---- Support prompt ----
  static constexpr char support[] = "the support state";
  table.push_back({"support_status", Runs::task, state_command<SupportState>(app, support, [](auto& call, auto& s) {
                     call.responder->resolve(support_status(s));
                   })});
  table.push_back({"support_dismiss", Runs::task, state_command<SupportState>(app, support, [](auto& call, auto& s) {
                     settle(call, support_dismiss(s));
                   })});
  table.push_back({"support_open", Runs::task, state_command<SupportState>(app, support, [](auto& call, auto& s) {
                     settle(call, support_open(s));
                   })});

  // ---- Updater ----
  static constexpr char updater[] = "the updater";
  table.push_back({"update_status", Runs::task, state_command<UpdaterState>(app, updater, [](auto& call, auto& s) {
                     call.responder->resolve(update_status(s));
                   })});
  table.push_back({"update_check", Runs::blocking, state_command<UpdaterState>(app, updater, [](auto& call, auto& s) {
                     settle(call, update_check(s));
                   })});
  table.push_back({"update_install", Runs::blocking,
                   state_command<UpdaterState>(app, updater, [&app](auto& call, auto& s) {
                     settle(call, update_install(s, progress_emitter(app)));
                   })});

  // ---- Relaunch ----
  table.push_back({"app_relaunch", Runs::blocking, [&app](CommandCall& call) {
                     settle(call, app_relaunch(app.paths().exe(), current_arguments(),
                                               [&app](int status) { app.request_exit(status); }));
                   }});
}

}  // namespace quillary::desktop
