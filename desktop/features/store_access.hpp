#pragma once
// How the program reaches the planner's one Store: while holding the Db lock, for one piece of
// work. The desktop program owns the Store behind a PoisonMutex; features never see the lock
// itself, so they cannot hold it across a dialog or a file write.
//
// The one rule for a poisoned lock: it is released at once, the work does not run, and the answer
// is code "internal", message "database lock poisoned" (kDbLockPoisoned).
#include <functional>
#include <utility>

#include <quillary/store.hpp>

#include "features/poison_mutex.hpp"
#include "shell/error.hpp"

namespace quillary::desktop {

inline constexpr char kDbLockPoisoned[] = "database lock poisoned";

// Runs `work` with the Store while holding its lock and answers what `work` answers (a
// Result<T>); a poisoned lock answers the failure above.
template <class T, class Work>
Result<T> with_store(PoisonMutex<quillary::Store>& db, Work&& work) {
  auto guard = db.lock();
  if (guard.poisoned()) return fail(codes::internal, kDbLockPoisoned);
  return std::forward<Work>(work)(*guard);
}

// Runs `work` with the Store while holding the Db lock and answers success, or the failure of a
// poisoned lock.
using StoreAccess = std::function<Result<void>(const std::function<void(quillary::Store&)>& work)>;

// The access for a Store kept in a PoisonMutex (which must outlive the returned callable).
inline StoreAccess store_access(PoisonMutex<quillary::Store>& db) {
  return [&db](const std::function<void(quillary::Store&)>& work) -> Result<void> {
    return with_store<void>(db, [&work](quillary::Store& store) -> Result<void> {
      work(store);
      return {};
    });
  };
}

}  // namespace quillary::desktop
