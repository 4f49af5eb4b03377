/*
 * Builds the bridge's command table and runs the data commands. data_commands pairs each command
 * name with the dispatcher method it forwards to. command_table wraps each pair into a task entry
 * that reads the optional "args" argument, looks up the Db state and calls with_db_text; it then
 * appends the three main-thread commands and the feature commands. with_db and with_db_text share
 * dispatch_under_lock, which runs the dispatcher through with_store on the Db's store and converts
 * a core error into the desktop's error record.
 */
#include "commands.hpp"

#include <quillary/dispatch.hpp>

#include "features/store_access.hpp"

namespace quillary::desktop {

const std::vector<DataCommand>& data_commands() {
  // Built once on the first call, as a function-local static; command_table registers the commands
  // in this order.
  static const std::vector<DataCommand> table = {
      {"day_get", "dayGet"},           {"days_summary", "daysSummary"},
      {"tasks_list", "tasksList"},     {"routines_list", "routinesList"},
      {"search", "search"},            {"activity_list", "activityList"},
      {"settings_get", "settingsGet"}, {"settings_set", "settingsSet"},
      {"apply", "apply"},              {"note_save", "noteSave"},
      {"undo", "undo"},                {"redo", "redo"},
      {"backup_now", "backupNow"},     {"data_version", "dataVersion"},
      {"export_json", "exportJson"},   {"export_markdown", "exportMarkdown"},
  };
  return table;
}

namespace {

// One dispatcher call under the Db lock, its failure as the desktop's error record.
template <class T, class Dispatch>
Result<T> dispatch_under_lock(Db& db, Dispatch&& dispatch_call) {
  // The dispatcher runs inside with_store on the Db's store. A core failure is converted with
  // from_core; a success is moved out as the result.
  return with_store<T>(db.store, [&](Store& store) -> Result<T> {
    auto result = dispatch_call(store);
    if (!result) return std::unexpected(from_core(result.error()));
    return std::move(*result);
  });
}

// A missing args becomes JSON null, not an empty object, so the dispatcher always receives a
// value.
nlohmann::json params_of(const std::optional<nlohmann::json>& args) { return args ? *args : nlohmann::json(nullptr); }

}  // namespace

Result<nlohmann::json> with_db(Db& db, std::string_view method, const std::optional<nlohmann::json>& args) {
  return dispatch_under_lock<nlohmann::json>(db, [&](Store& store) { return dispatch(store, method, params_of(args)); });
}

Result<std::string> with_db_text(Db& db, std::string_view method, const std::optional<nlohmann::json>& args) {
  return dispatch_under_lock<std::string>(db,
                                          [&](Store& store) { return dispatch_text(store, method, params_of(args)); });
}

namespace {

void data_command(AppHandle& app, std::string_view method, CommandCall& call) {
  // A malformed args argument rejects the call with its text before the database is looked up.
  auto args = read_optional_arg(call, "args");
  if (!args) {
    call.responder->reject_text(args.error());
    return;
  }
  auto db = need_state<Db>(app, call, "the database");
  // need_state has already rejected the call when the Db is absent, so there is nothing left to
  // answer.
  if (!db) return;
  auto result = with_db_text(*db, method, *args);
  // The dispatcher's text goes to the page as it is; a failure rejects with the converted error
  // record.
  if (result) call.responder->resolve_text(std::move(*result));
  else call.responder->reject(result.error());
}

}  // namespace

std::vector<CommandEntry> command_table(AppHandle& app) {
  std::vector<CommandEntry> table;
  for (const auto& dc : data_commands()) {
    // The lambda keeps a reference to `app`, so the AppHandle must outlive the table. `method` is
    // a string_view into the static table's literals.
    table.push_back({std::string(dc.command), Runs::task,
                     [&app, method = dc.method](CommandCall& call) { data_command(app, method, call); }});
  }
  // These three run on the main thread, unlike the data commands, which run as tasks.
  table.push_back({"app_info", Runs::main, [&app](CommandCall& call) { app_info_command(app, call); }});
  table.push_back({"open_link", Runs::main, [&app](CommandCall& call) { open_link_command(app, call); }});
  table.push_back({"titlebar_double_click", Runs::main,
                   [&app](CommandCall& call) { titlebar_double_click_command(app, call); }});
  // The feature commands come last, after the data and main-thread commands.
  add_feature_commands(table, app);
  return table;
}

}  // namespace quillary::desktop
