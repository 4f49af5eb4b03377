/*
 * Builds the real setup dependencies and runs the setup step in two parts. prepare_store touches
 * only the database file and the log, so it can run off the main thread. app_setup then registers
 * the managed states on the application in a fixed order and starts the watcher thread.
 * WatcherThread::stop ends that thread by closing the channel through the WatcherHandle registered
 * here, and then joins it.
 */
#include "setup.hpp"

#include <chrono>
#include <iostream>
#include <pthread.h>
#include <system_error>

#include <quillary/housekeeping.hpp>
#include <quillary/store.hpp>

#include "features/update_facility.hpp"
#include "shell/startup_trace.hpp"
#include "states.hpp"
#include "watcher.hpp"

namespace quillary::desktop {

SetupDeps default_setup_deps(std::shared_ptr<Paths> paths, HttpsOptions https) {
  SetupDeps d;
  d.log = &std::cerr;
  // The lambda owns a share of the paths facility, so the facility stays alive as long as these
  // deps do.
  d.db_path = [paths = std::move(paths)] { return paths->database(); };
  d.start_thread = [](std::function<void()> body) {
    std::thread t(std::move(body));
    // Linux allows 15 characters; a naming failure does not matter.
    pthread_setname_np(t.native_handle(), "quillary-db-wat");
    return t;
  };
  // The download settings are moved into the lambda once, and each call passes them on to
  // make_update_facility.
  d.update_facility = [https = std::move(https)](const UpdaterConfig& config, const std::filesystem::path& exe) {
    return make_update_facility(config, exe, https);
  };
  d.record_first_day = [](SupportState& state, std::ostream& log) { record_first_day(state, log); };
  return d;
}

void WatcherThread::stop(AppHandle& app) {
  // The sending end is reset before joining; without that step the join below could wait on a
  // watcher that still has an open channel. With no registered handle, only the join runs.
  if (auto handle = app.state().get<WatcherHandle>()) handle->sender.lock()->reset();
  if (thread.joinable()) thread.join();
}

std::expected<PreparedStore, std::string> prepare_store(const SetupDeps& deps) {
  std::ostream& log = *deps.log;
  const std::filesystem::path path = deps.db_path();
  log << "[quillary] database: " << path.native() << '\n' << std::flush;

  auto store = open_store(path);
  if (!store) return std::unexpected("cannot open the Quillary database: " + format_core_error(store.error()));
  startup_mark("database open");
  // A housekeeping failure is only logged, and start-up goes on with the opened store.
  if (auto h = housekeeping(*store); !h) {
    log << "[quillary] housekeeping failed: " << format_core_error(h.error()) << '\n' << std::flush;
  }
  daily_backup(*store, log);
  log << std::flush;
  startup_mark("housekeeping and backup done");
  // The store is held by a shared_ptr so the prepared result can move from the preparing thread to
  // setup, where it is moved into Db.
  return PreparedStore{path, std::make_shared<Store>(std::move(*store))};
}

std::expected<void, std::string> app_setup(AppHandle& app, SetupEnv env, const SetupDeps& deps,
                                           WatcherThread& watcher) {
  auto prepared = prepare_store(deps);
  if (!prepared) return std::unexpected(prepared.error());
  return app_setup(app, std::move(*prepared), std::move(env), deps, watcher);
}

std::expected<void, std::string> app_setup(AppHandle& app, PreparedStore prepared, SetupEnv env,
                                           const SetupDeps& deps, WatcherThread& watcher) {
  std::ostream& log = *deps.log;
  const std::filesystem::path path = prepared.path;
  auto& state = app.state();
  state.put(std::make_shared<Db>(std::move(*prepared.store)));
  state.put(std::make_shared<RevealState>(path));
  state.put(std::make_shared<DbPath>(path));

  auto [sender, receiver] = make_wake_channel();
  try {
    // The receiver sits in a shared_ptr because std::function needs a copyable callable. The
    // thread holds app by reference, so app must outlive it until stop joins.
    watcher.thread = deps.start_thread(
        [&app, rx = std::make_shared<WakeReceiver>(std::move(receiver))]() mutable {
          run_db_watcher(app, std::move(*rx));
        });
  } catch (const std::system_error&) {
    return std::unexpected(std::string("cannot start the database watcher thread"));
  }
  state.put(std::make_shared<WatcherHandle>(std::move(sender)));
  auto updater = std::make_shared<UpdaterState>();
  updater->config = env.updater;
  if (updater->config && deps.update_facility) {
    if (auto exe = app.paths().exe()) updater->facility = deps.update_facility(*updater->config, *exe);
  }
  // A missing executable path or a null facility clears the configuration, so a present config
  // always comes with a facility.
  if (!updater->facility) updater->config.reset();  // no facility for it: updates stay off
  state.put(updater);

  auto support = std::make_shared<SupportState>();
  support->config = std::move(env.support);
  support->open_link = std::move(env.link_opener);
  // The first day is recorded before SupportState is registered. A failure is only logged by the
  // callee and never ends setup.
  if (support->config && deps.record_first_day) {
    deps.record_first_day(*support, log);
    log << std::flush;
  }
  state.put(support);
  return {};
}

}  // namespace quillary::desktop
