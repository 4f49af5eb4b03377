#pragma once
// The setup step: runs once on the main thread when the window "main" exists and before the page
// loads, so every managed state exists when the first command arrives.
//
// In order: resolve the database path and log "[quillary] database: {path}"; open and migrate the
// database (failure ends start-up with "cannot open the Quillary database: {code}: {message}", and
// nothing is registered); housekeeping (failure logged, start-up goes on); the daily backup (it logs
// its own outcome); register Db, RevealState, DbPath; start the watcher thread; register
// WatcherHandle and UpdaterState; record the first day of use when support is configured (failure
// logged as "[quillary] support: {}"); register SupportState.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "feature_states.hpp"
#include "shell/app_handle.hpp"

namespace quillary::desktop {

struct SetupEnv {
  std::optional<UpdaterConfig> updater;
  std::optional<SupportConfig> support;
  LinkOpener link_opener;
  std::shared_ptr<SupportLock> support_lock = std::make_shared<SupportLock>();
};

// What the setup step needs beyond the application; the program passes the real ones.
struct SetupDeps {
  std::ostream* log = nullptr;                        // stderr
  std::function<std::filesystem::path()> db_path;     // resolve_db_path
  std::function<std::int64_t()> today;                // days since 1970-01-01 (UTC), 0 before 1970
  // Starts the watcher thread running `body`; throws std::system_error when it cannot.
  std::function<std::thread(std::function<void()> body)> start_thread;
  std::function<std::optional<std::string>(const SupportConfig&, std::int64_t)> record_first_day;
};

SetupDeps default_setup_deps();

// The watcher thread, joined at shutdown after its channel is closed.
struct WatcherThread {
  std::thread thread;
  // Closes the wake channel (WatcherHandle's sending end) and waits for the thread to end.
  void stop(AppHandle& app);
};

// Failure: the text that ends start-up.
std::expected<void, std::string> app_setup(AppHandle& app, SetupEnv env, const SetupDeps& deps,
                                           WatcherThread& watcher);

// Whole days since 1970-01-01 of the system clock in UTC; 0 before 1970.
std::int64_t utc_day_number();

}  // namespace quillary::desktop
