// The setup step against real planner files: what it logs, what it registers and in which order,
// and how it fails.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <quillary/store.hpp>

#include "setup.hpp"
#include "states.hpp"
#include "test_support.hpp"

namespace quillary::desktop {
namespace {

using testing::FakeApp;
using testing::TempDir;

// Splits the text on newlines. A trailing newline adds no empty last element, so a log of two
// finished lines gives size 2.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Reads the whole file as bytes, or gives an empty string when it cannot be opened. Tests compare
// these bytes before and after a run.
std::string file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Uses the real deps with the database path and the log redirected, and the update facility
// replaced by a counting fake. start_thread and record_first_day stay the real ones.
struct SetupRun {
  std::ostringstream log;
  SetupDeps deps = default_setup_deps(std::make_shared<testing::FakePaths>());
  int facilities_made = 0;

  explicit SetupRun(std::filesystem::path db) {
    deps.log = &log;
    deps.db_path = [db] { return db; };
    // Counts calls so a test can tell whether setup asked for a facility. Each call returns a
    // facility that never finds an update.
    deps.update_facility = [this](const UpdaterConfig&, const std::filesystem::path&) -> std::shared_ptr<UpdateFacility> {
      ++facilities_made;
      return std::make_shared<NoUpdates>();
    };
  }

  struct NoUpdates : UpdateFacility {
    std::expected<std::optional<AvailableUpdate>, std::string> check() override { return std::nullopt; }
    std::expected<void, std::string> download_and_install(const AvailableUpdate&, const ChunkProgress&) override {
      return {};
    }
  };

  // Uses the first app_setup form, so every run also opens, migrates, keeps and backs up the file
  // itself.
  std::expected<void, std::string> run(FakeApp& app, WatcherThread& watcher, SetupEnv env = {}) {
    return app_setup(app, std::move(env), deps, watcher);
  }
};

TEST(AppSetup, RegistersTheStatesInOrderAndStartsTheWatcher) {
  TempDir dir;
  FakeApp app;
  WatcherThread watcher;
  SetupRun s(dir / "planner" / "quillary.db");
  ASSERT_TRUE(s.run(app, watcher));
  // The expected order follows app_setup's sequence. An empty SetupEnv leaves both the updater and
  // support configurations empty.
  EXPECT_EQ(app.state().registration_order(),
            (std::vector<std::type_index>{typeid(Db), typeid(RevealState), typeid(DbPath), typeid(WatcherHandle),
                                          typeid(UpdaterState), typeid(SupportState)}));
  EXPECT_EQ(app.state().get<DbPath>()->path, dir / "planner" / "quillary.db");
  EXPECT_EQ(app.state().get<RevealState>()->db_path, dir / "planner" / "quillary.db");
  EXPECT_FALSE(app.state().get<UpdaterState>()->config);
  EXPECT_FALSE(app.state().get<SupportState>()->config);
  EXPECT_TRUE(watcher.thread.joinable());
  auto log = lines(s.log.str());
  // Expects exactly two lines: the database path, and the backup written on the first start of the
  // day.
  ASSERT_EQ(log.size(), 2u) << s.log.str();
  EXPECT_EQ(log[0], "[quillary] database: " + (dir / "planner" / "quillary.db").string());
  EXPECT_TRUE(log[1].starts_with("[quillary] backup written: ")) << log[1];
  EXPECT_EQ(s.facilities_made, 0) << "no update configuration: no facility";
  watcher.stop(app);
  EXPECT_FALSE(watcher.thread.joinable());
}

TEST(AppSetup, ASecondStartOnTheSameDayWritesOneLine) {
  TempDir dir;
  const auto db = dir / "quillary.db";
  {
    FakeApp app;
    WatcherThread watcher;
    SetupRun s(db);
    ASSERT_TRUE(s.run(app, watcher));
    watcher.stop(app);
  }
  FakeApp app;
  WatcherThread watcher;
  SetupRun s(db);
  ASSERT_TRUE(s.run(app, watcher));
  // The second run finds that day's backup already written and logs nothing for it, so only the
  // database line remains.
  EXPECT_EQ(s.log.str(), "[quillary] database: " + db.string() + "\n");
  watcher.stop(app);
}

TEST(AppSetup, ANewerSchemaEndsStartUpWithNothingRegisteredAndTheFileUntouched) {
  TempDir dir;
  const auto db = dir / "quillary.db";
  {
    auto store = open_store(db);
    ASSERT_TRUE(store);
    // user_version 2 marks a schema newer than this build's v1. open_store refuses it before
    // anything is registered, the bytes stay unchanged, and only the database line is logged.
    ASSERT_TRUE(store->exec("PRAGMA user_version = 2"));
  }
  const std::string before = file_bytes(db);
  FakeApp app;
  WatcherThread watcher;
  SetupRun s(db);
  auto r = s.run(app, watcher);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "cannot open the Quillary database: schema_too_new: database schema v2 is newer than this build (v1)");
  EXPECT_TRUE(app.state().registration_order().empty());
  EXPECT_FALSE(watcher.thread.joinable());
  EXPECT_EQ(file_bytes(db), before);
  EXPECT_EQ(lines(s.log.str()).size(), 1u);
}

TEST(AppSetup, AWatcherThreadThatCannotStartEndsStartUp) {
  TempDir dir;
  FakeApp app;
  WatcherThread watcher;
  SetupRun s(dir / "quillary.db");
  // Throwing system_error imitates a thread that cannot be created. Setup must report it and leave
  // WatcherHandle unregistered.
  s.deps.start_thread = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  auto r = s.run(app, watcher);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cannot start the database watcher thread");
  EXPECT_EQ(app.state().get<WatcherHandle>(), nullptr);
}

TEST(AppSetup, InMemoryPlannersOpenAndTheBackupFailureIsLogged) {
  FakeApp app;
  WatcherThread watcher;
  // ":memory:" opens but has no file to back up, so the second line is the backup failure, and
  // DbPath keeps the literal path.
  SetupRun s(":memory:");
  ASSERT_TRUE(s.run(app, watcher));
  auto log = lines(s.log.str());
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "[quillary] database: :memory:");
  EXPECT_TRUE(log[1].starts_with("[quillary] automatic backup failed: no_db_file: ")) << log[1];
  EXPECT_EQ(app.state().get<DbPath>()->path, ":memory:");
  watcher.stop(app);
}

TEST(AppSetup, WithSupportConfiguredTheFirstDayIsRecordedOnceAndAFailureOnlyLogged) {
  TempDir dir;
  const auto family = dir / "family";
  // Configures both features with the given family folder. The updater is configured too, so that
  // the facility count and the pubkey can be checked.
  auto configured = [&](std::filesystem::path folder) {
    SetupEnv env;
    env.support = SupportConfig{"https://example.org/support", std::move(folder)};
    env.updater = UpdaterConfig{"https://example.org/updates/quillary/latest.json", "key"};
    return env;
  };
  {
    FakeApp app;
    WatcherThread watcher;
    SetupRun s(dir / "quillary.db");
    ASSERT_TRUE(s.run(app, watcher, configured(family)));
    EXPECT_TRUE(std::filesystem::exists(family / "state.json"));
    EXPECT_EQ(app.state().get<SupportState>()->config->url, "https://example.org/support");
    EXPECT_EQ(app.state().get<UpdaterState>()->config->pubkey, "key");
    EXPECT_NE(app.state().get<UpdaterState>()->facility, nullptr);
    EXPECT_EQ(s.facilities_made, 1);
    watcher.stop(app);
  }
  // A valid first day is there: the file is left alone.
  const std::string recorded = file_bytes(family / "state.json");
  // Setting the write time to the file clock's zero lets the next run show that it did not rewrite
  // the file, not only that the bytes still match.
  std::filesystem::last_write_time(family / "state.json", std::filesystem::file_time_type{});
  {
    FakeApp app;
    WatcherThread watcher;
    SetupRun s(dir / "quillary.db");
    ASSERT_TRUE(s.run(app, watcher, configured(family)));
    EXPECT_EQ(file_bytes(family / "state.json"), recorded);
    EXPECT_EQ(std::filesystem::last_write_time(family / "state.json"), std::filesystem::file_time_type{});
    watcher.stop(app);
  }
  // A family folder that cannot be made (a file stands in its way): one log line, start-up goes on.
  std::ofstream(dir / "blocked") << "x";
  FakeApp app;
  WatcherThread watcher;
  SetupRun s(dir / "quillary.db");
  ASSERT_TRUE(s.run(app, watcher, configured(dir / "blocked" / "family")));
  auto log = lines(s.log.str());
  ASSERT_EQ(log.size(), 2u) << s.log.str();
  EXPECT_TRUE(log[1].starts_with("[quillary] support: ")) << log[1];
  EXPECT_NE(app.state().get<SupportState>(), nullptr);
  watcher.stop(app);
}

TEST(AppSetup, AnUpdateConfigurationWithoutAFacilityLeavesUpdatesOff) {
  TempDir dir;
  FakeApp app;
  WatcherThread watcher;
  SetupRun s(dir / "quillary.db");
  // A factory that returns null stands for no facility available. Setup then clears the update
  // configuration.
  s.deps.update_facility = [](const UpdaterConfig&, const std::filesystem::path&) -> std::shared_ptr<UpdateFacility> {
    return nullptr;
  };
  SetupEnv env;
  env.updater = UpdaterConfig{"https://example.org/updates/quillary/latest.json", "key"};
  ASSERT_TRUE(s.run(app, watcher, std::move(env)));
  EXPECT_FALSE(app.state().get<UpdaterState>()->config);
  watcher.stop(app);
}

}  // namespace
}  // namespace quillary::desktop
