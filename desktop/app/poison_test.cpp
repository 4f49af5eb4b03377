// The lock of the database and of the watcher's handle: a holder that fails poisons it for good,
// and what the commands and the watcher then do.
#include <gtest/gtest.h>

#include <stdexcept>

#include "states.hpp"
#include "test_support.hpp"
#include "watcher.hpp"

namespace quillary::desktop {
namespace {

TEST(PoisonMutex, AHolderThatThrowsPoisonsTheLockForGood) {
  PoisonMutex<int> m(1);
  try {
    auto g = m.lock();
    *g = 2;
    throw std::runtime_error("failed inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(m.lock().poisoned());
  EXPECT_TRUE(m.lock().poisoned()) << "the flag is never cleared";
  EXPECT_EQ(*m.lock(), 2) << "the lock itself was released";
}

TEST(PoisonMutex, ANormalReleaseAndAnExceptionAlreadyInFlightDoNotPoison) {
  PoisonMutex<int> m(0);
  { auto g = m.lock(); }
  EXPECT_FALSE(m.is_poisoned());
  // A guard taken and released while an unrelated exception propagates (a destructor during
  // unwinding) is not a holder that failed.
  struct UsesLockWhileUnwinding {
    PoisonMutex<int>& m;
    ~UsesLockWhileUnwinding() { auto g = m.lock(); }
  };
  try {
    UsesLockWhileUnwinding u{m};
    throw std::runtime_error("unrelated");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(m.is_poisoned());
}

TEST(PoisonMutex, ADispatcherCallThatThrowsLeavesEveryLaterCallInternal) {
  auto store = open_memory_store(LocalDateTime{2026, 3, 10, 9, 0, 0});
  ASSERT_TRUE(store);
  Db db(std::move(*store));
  EXPECT_TRUE(with_db(db, "settingsGet", std::nullopt));
  try {
    auto g = db.store.lock();
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
  }
  auto r = with_db(db, "settingsGet", std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "internal");
  EXPECT_EQ(r.error().message, "database lock poisoned");
  // The text form the data commands use refuses the same way.
  auto text = with_db_text(db, "settingsGet", std::nullopt);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().code, "internal");
  EXPECT_EQ(text.error().message, "database lock poisoned");
}

}  // namespace
}  // namespace quillary::desktop
