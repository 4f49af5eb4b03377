#pragma once
// The setup step: runs once on the main thread when the window "main" exists and before the page
// loads, so every managed state exists when the first command arrives.
//
// In order: resolve the database path and log "[quillary] database: {path}"; open and migrate the
// database (failure ends start-up with "cannot open the Quillary database: {code}: {message}", and
// nothing is registered); housekeeping (failure logged, start-up goes on); the daily backup (it logs
// its own outcome); register Db, RevealState, DbPath; start the watcher thread; register
// WatcherHandle and UpdaterState (with its update facility when updates are configured and the
// executable is known); record the first day of use when support is configured (failure logged as
// "[quillary] support: {}"); register SupportState.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "features/https_fetch.hpp"
#include "features/support.hpp"
#include "features/updater.hpp"
#include "shell/app_handle.hpp"

namespace quillary {
class Store;
}

namespace quillary::desktop {

// What start-up decided before the loop ran. The support prompt's lock lives in SupportState.
struct SetupEnv {
  std::optional<UpdaterConfig> updater;
  std::optional<SupportConfig> support;
  LinkOpener link_opener;
};

// What the setup step needs beyond the application; the program passes the real ones.
struct SetupDeps {
  std::ostream* log = nullptr;                        // stderr
  std::function<std::filesystem::path()> db_path;     // the paths facility's database()
  // Starts the watcher thread running `body`; throws std::system_error when it cannot.
  std::function<std::thread(std::function<void()> body)> start_thread;
  // The update facility for a configuration and the program's executable (make_update_facility);
  // setup takes the executable from the application's paths facility.
  std::function<std::shared_ptr<UpdateFacility>(const UpdaterConfig&, const std::filesystem::path& executable)>
      update_facility;
  // Records the first day of use (record_first_day), logging a failure.
  std::function<void(SupportState&, std::ostream& log)> record_first_day;
};

// The real ones: the database where `paths` finds it (shared with the program's other users of
// the facility, and kept alive by the result); `https` carries the test build's download settings
// (none in the shipped program).
SetupDeps default_setup_deps(std::shared_ptr<Paths> paths, HttpsOptions https = {});

// The watcher thread, joined at shutdown after its channel is closed.
struct WatcherThread {
  std::thread thread;
  // Closes the wake channel (WatcherHandle's sending end) and waits for the thread to end.
  void stop(AppHandle& app);
};

// The planner's file opened, migrated, kept (housekeeping) and backed up: the part of setup that
// touches only the file and the log, so it may run on a thread of its own while the window and
// the page start. Logs the database line first, as setup does.
struct PreparedStore {
  std::filesystem::path path;
  std::shared_ptr<Store> store;
};
// Failure: the text that ends start-up.
std::expected<PreparedStore, std::string> prepare_store(const SetupDeps& deps);

// Failure: the text that ends start-up. The first form prepares the store itself.
std::expected<void, std::string> app_setup(AppHandle& app, SetupEnv env, const SetupDeps& deps,
                                           WatcherThread& watcher);
std::expected<void, std::string> app_setup(AppHandle& app, PreparedStore prepared, SetupEnv env,
                                           const SetupDeps& deps, WatcherThread& watcher);

}  // namespace quillary::desktop
