#pragma once
// The program's 33 commands: the table the bridge routes by, the sixteen data commands that pass
// straight to the core's dispatcher under the database lock, and the bodies of the others.
//
// Where each runs: app_info, open_link and titlebar_double_click answer on the main thread; the
// data commands and the quick feature commands are tasks on the worker pool; commands that wait on
// the user or the system (dialogs, revealing in the file manager, relaunch, checking for and
// installing an update) run on the blocking pool.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app_handle.hpp"
#include "shell/bridge.hpp"
#include "shell/error.hpp"
#include "states.hpp"

namespace quillary::desktop {

// The command name and its dispatcher method, for the sixteen data commands.
struct DataCommand {
  std::string_view command;
  std::string_view method;
};
const std::vector<DataCommand>& data_commands();

// One dispatcher call holding the database lock: a poisoned lock fails with "internal",
// "database lock poisoned" without calling the dispatcher; no `args` passes JSON null.
Result<nlohmann::json> with_db(Db& db, std::string_view method, const std::optional<nlohmann::json>& args);
// The same call with the answer as the dispatcher writes it: compact JSON text, ready for the page.
Result<std::string> with_db_text(Db& db, std::string_view method, const std::optional<nlohmann::json>& args);

// Looks up the managed state a command needs. Its absence (only before the setup step has
// registered it, which a page's call never sees) rejects the call with code "internal",
// "{what} is not ready", and answers null.
template <class T>
std::shared_ptr<T> need_state(AppHandle& app, CommandCall& call, const char* what) {
  auto state = app.state().template get<T>();
  if (!state) call.responder->reject(Error{codes::internal, std::string(what) + " is not ready"});
  return state;
}

// The whole table, in the order of the program's documentation.
std::vector<CommandEntry> command_table(AppHandle& app);

// Bodies of the three main-thread commands.
void app_info_command(AppHandle& app, CommandCall& call);
void open_link_command(AppHandle& app, CommandCall& call);
void titlebar_double_click_command(AppHandle& app, CommandCall& call);

// The feature commands (exports to disk, reveal, assistant connection, support prompt, updater,
// relaunch), appended to `table`.
void add_feature_commands(std::vector<CommandEntry>& table, AppHandle& app);

}  // namespace quillary::desktop
