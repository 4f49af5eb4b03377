#include "setup.hpp"

#include <chrono>
#include <iostream>
#include <pthread.h>
#include <system_error>

#include <quillary/housekeeping.hpp>
#include <quillary/store.hpp>

#include "features.hpp"
#include "states.hpp"
#include "watcher.hpp"

namespace quillary::desktop {

std::int64_t utc_day_number() {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return secs < 0 ? 0 : secs / 86400;
}

SetupDeps default_setup_deps() {
  SetupDeps d;
  d.log = &std::cerr;
  d.db_path = [] { return resolve_db_path(); };
  d.today = [] { return utc_day_number(); };
  d.start_thread = [](std::function<void()> body) {
    std::thread t(std::move(body));
    // Linux allows 15 characters; a naming failure does not matter.
    pthread_setname_np(t.native_handle(), "quillary-db-wat");
    return t;
  };
  d.record_first_day = [](const SupportConfig& c, std::int64_t today) { return record_first_day_of_use(c, today); };
  return d;
}

void WatcherThread::stop(AppHandle& app) {
  if (auto handle = app.state().get<WatcherHandle>()) handle->sender.lock_ignoring_poison()->reset();
  if (thread.joinable()) thread.join();
}

std::expected<void, std::string> app_setup(AppHandle& app, SetupEnv env, const SetupDeps& deps,
                                           WatcherThread& watcher) {
  std::ostream& log = *deps.log;
  const std::filesystem::path path = deps.db_path();
  log << "[quillary] database: " << path.native() << '\n' << std::flush;

  auto store = open_store(path);
  if (!store) return std::unexpected("cannot open the Quillary database: " + format_core_error(store.error()));
  if (auto h = housekeeping(*store); !h) {
    log << "[quillary] housekeeping failed: " << format_core_error(h.error()) << '\n' << std::flush;
  }
  daily_backup(*store, log);
  log << std::flush;

  auto& state = app.state();
  state.put(std::make_shared<Db>(std::move(*store)));
  state.put(std::make_shared<RevealState>(path));
  state.put(std::make_shared<DbPath>(path));

  auto [sender, receiver] = make_wake_channel();
  try {
    watcher.thread = deps.start_thread(
        [&app, rx = std::make_shared<WakeReceiver>(std::move(receiver))]() mutable {
          run_db_watcher(app, std::move(*rx));
        });
  } catch (const std::system_error&) {
    return std::unexpected(std::string("cannot start the database watcher thread"));
  }
  state.put(std::make_shared<WatcherHandle>(std::move(sender)));
  state.put(std::make_shared<UpdaterState>(env.updater));

  if (env.support && deps.record_first_day) {
    auto guard = env.support_lock->lock_ignoring_poison();
    if (auto failure = deps.record_first_day(*env.support, deps.today())) {
      log << "[quillary] support: " << *failure << '\n' << std::flush;
    }
  }
  state.put(std::make_shared<SupportState>(std::move(env.support), std::move(env.link_opener),
                                           std::move(env.support_lock)));
  return {};
}

}  // namespace quillary::desktop
