#pragma once
// The managed states of the program, registered by the setup step in this order: Db, RevealState,
// DbPath, WatcherHandle, UpdaterState, SupportState. Commands and the watcher look them up by type.
#include <filesystem>
#include <vector>

#include <quillary/store.hpp>

#include "feature_states.hpp"
#include "shell/poison_mutex.hpp"
#include "shell/wake_channel.hpp"

namespace quillary::desktop {

// The one database connection of the process. Every use holds the lock for one core call.
struct Db {
  explicit Db(Store s) : store(std::move(s)) {}
  PoisonMutex<Store> store;
};

// What `reveal_path` may show: the database file, its backups, and what exports wrote in this run.
struct RevealState {
  explicit RevealState(std::filesystem::path db) : db_path(std::move(db)) {}
  const std::filesystem::path db_path;
  PoisonMutex<std::vector<std::filesystem::path>> exported;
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
