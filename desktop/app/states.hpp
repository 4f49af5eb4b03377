#pragma once
// The managed states of the program, registered by the setup step in this order: Db, RevealState,
// DbPath, WatcherHandle, UpdaterState, SupportState. Commands and the watcher look them up by type.
// RevealState, UpdaterState and SupportState are the features' own (features/).
#include <filesystem>

#include <quillary/store.hpp>

#include "features/poison_mutex.hpp"
#include "features/reveal.hpp"
#include "features/support.hpp"
#include "features/updater.hpp"
#include "shell/wake_channel.hpp"

namespace quillary::desktop {

// The one database connection of the process. Every use holds the lock for one core call.
struct Db {
  explicit Db(Store s) : store(std::move(s)) {}
  PoisonMutex<Store> store;
};

struct DbPath {
  explicit DbPath(std::filesystem::path p) : path(std::move(p)) {}
  const std::filesystem::path path;
};

// The sending end of the watcher's wake channel. Closing it ends the watcher thread.
struct WatcherHandle {
  explicit WatcherHandle(WakeSender s) : sender(std::move(s)) {}
  PoisonMutex<WakeSender> sender;
};

}  // namespace quillary::desktop
