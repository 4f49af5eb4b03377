#pragma once
// How a feature reaches the planner's one Store: a callable that runs a piece of work while
// holding the Db lock. The desktop program owns the Store behind a PoisonMutex; features never
// see the lock itself, so they cannot hold it across a dialog or a file write.
#include <functional>

#include <quillary/store.hpp>

#include "features/poison_mutex.hpp"
#include "shell/error.hpp"

namespace quillary::desktop {

// Runs `work` with the Store while holding the Db lock and answers success; when the lock is
// poisoned it releases it at once and fails with code "internal", message "database lock
// poisoned", and `work` does not run.
using StoreAccess = std::function<Result<void>(const std::function<void(quillary::Store&)>& work)>;

inline constexpr char kDbLockPoisoned[] = "database lock poisoned";

// The access for a Store kept in a PoisonMutex (which must outlive the returned callable).
inline StoreAccess store_access(PoisonMutex<quillary::Store>& db) {
  return [&db](const std::function<void(quillary::Store&)>& work) -> Result<void> {
    auto guard = db.lock();
    if (guard.poisoned()) return fail(codes::internal, kDbLockPoisoned);
    work(*guard);
    return {};
  };
}

}  // namespace quillary::desktop
