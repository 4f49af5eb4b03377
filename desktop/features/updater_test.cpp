/*
 * Tests updater_configured, ProgressThinner and the three updater commands against FakeFacility,
 * an UpdateFacility whose check and install answers the test sets. FakeFacility can hold
 * download_and_install on a condition variable until release() is called. That lets one install
 * stay in progress while the test thread attempts a second. Updater bundles a configured
 * UpdaterState with the fake and an emitter that records every progress payload.
 */
#include "features/updater.hpp"

#include <condition_variable>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace quillary::desktop {
namespace {

TEST(UpdaterConfigured, EndpointAndKeyRules) {
  // Builds a plugins map from the given endpoints and key. requireSignedVersion sits beside them,
  // but updater_configured does not read it.
  const auto plugins = [](nlohmann::json endpoints, nlohmann::json key = "S2V5") {
    return nlohmann::json{{"updater", {{"endpoints", endpoints}, {"pubkey", key}, {"requireSignedVersion", true}}}};
  };
  const std::string good = "https://updates.vorn.example/updates/quillary/latest.json";
  struct Case {
    const char* what;
    nlohmann::json plugins;
    bool on;
  };
  // Every accepted case must yield the same trimmed endpoint and key. The shipped configuration,
  // with an empty endpoint list and an empty key, must leave updates off.
  const Case cases[] = {
      {"one valid endpoint and a key", plugins({good}), true},
      {"surrounding blanks are trimmed", plugins({" " + good + "\n"}, " S2V5 "), true},
      {"junk elements are skipped", plugins({"", " ", 5, nullptr, good}), true},
      {"shipped", nlohmann::json::parse(R"({"updater":{"endpoints":[],"pubkey":"","requireSignedVersion":true}})"), false},
      {"no key", plugins({good}, ""), false},
      {"blank key", plugins({good}, " \t"), false},
      {"key not a string", plugins({good}, 5), false},
      {"two endpoints", plugins({good, good}), false},
      {"endpoints not an array", plugins(good), false},
      {"a port", plugins({"https://updates.vorn.example:8443/updates/quillary/latest.json"}), false},
      {"user information", plugins({"https://me@updates.vorn.example/updates/quillary/latest.json"}), false},
      {"a query", plugins({good + "?x=1"}), false},
      {"a fragment", plugins({good + "#top"}), false},
      {"plain http", plugins({"http://updates.vorn.example/updates/quillary/latest.json"}), false},
      {"scheme in capitals", plugins({"HTTPS://updates.vorn.example/updates/quillary/latest.json"}), false},
      {"another path", plugins({"https://updates.vorn.example/updates/other/latest.json"}), false},
      {"a deeper path", plugins({"https://updates.vorn.example/x/updates/quillary/latest.json"}), false},
      {"no host", plugins({"https:///updates/quillary/latest.json"}), false},
      {"section not an object", nlohmann::json{{"updater", "x"}}, false},
      {"no section", nlohmann::json::object(), false},
  };
  for (const Case& c : cases) {
    auto cfg = updater_configured(c.plugins);
    EXPECT_EQ(cfg.has_value(), c.on) << c.what;
    if (cfg) {
      EXPECT_EQ(cfg->endpoint, good);
      EXPECT_EQ(cfg->pubkey, "S2V5");
    }
  }
}

// Feeds size bytes to the thinner in chunks of chunk bytes, the last one possibly shorter, and
// collects the payloads it sends.
std::vector<nlohmann::ordered_json> feed(ProgressThinner& t, uint64_t size, uint64_t chunk,
                                         std::optional<uint64_t> total) {
  std::vector<nlohmann::ordered_json> events;
  for (uint64_t done = 0; done < size; done += chunk) {
    if (auto e = t.on_chunk(std::min(chunk, size - done), total)) events.push_back(*e);
  }
  return events;
}

TEST(ProgressThinner, OneEventPerNewPercentAndTheLastChunk) {
  ProgressThinner t;
  // 1000 bytes in chunks of 7 against total 1000. Each new whole percent sends once, starting with
  // step 0 at done 7, and the final chunk sends step 100 at done 1000, giving 101 events.
  auto events = feed(t, 1000, 7, 1000);
  ASSERT_EQ(events.size(), 101u);
  EXPECT_EQ(events.front().dump(), R"({"done":7,"total":1000})");
  EXPECT_EQ(events.back().dump(), R"({"done":1000,"total":1000})");
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i]["done"].get<uint64_t>() * 100 / 1000, i) << "each percent once, in order";
  }
}

TEST(ProgressThinner, WithoutASizeOneEventPer256KiB) {
  for (std::optional<uint64_t> total : {std::optional<uint64_t>(), std::optional<uint64_t>(0)}) {
    ProgressThinner t;
    // With no total or a zero total the step is done / 262144. Done 100000 is step 0 and sends
    // first; 300000 is step 1, 600000 is step 2 and 800000 is step 3. Every other chunk repeats a
    // step.
    auto events = feed(t, 1000000, 100000, total);
    std::vector<uint64_t> done;
    for (auto& e : events) done.push_back(e["done"]);
    EXPECT_EQ(done, (std::vector<uint64_t>{100000, 300000, 600000, 800000}));
    if (!total) {
      EXPECT_TRUE(events[0]["total"].is_null());
    }
  }
  // A huge download does not overflow the percent arithmetic.
  ProgressThinner big;
  // Here 2^62 * 100 does not fit in 64 bits. The first chunk reaches step 100. One more byte still
  // gives step 100, and done no longer equals the total, so nothing is sent.
  const uint64_t huge = uint64_t{1} << 62;
  ASSERT_TRUE(big.on_chunk(huge, huge));
  EXPECT_FALSE(big.on_chunk(1, huge));
}

// A facility whose answers the test sets; installs can be held until released.
class FakeFacility : public UpdateFacility {
 public:
  // By default the check succeeds and finds no update.
  std::expected<std::optional<AvailableUpdate>, std::string> next_check = std::optional<AvailableUpdate>();
  std::expected<void, std::string> install_result;
  std::vector<uint64_t> chunks;
  // While hold is true, download_and_install waits until release() clears it.
  bool hold = false;
  int installs = 0;

  std::expected<std::optional<AvailableUpdate>, std::string> check() override { return next_check; }
  std::expected<void, std::string> download_and_install(const AvailableUpdate&, const ChunkProgress& progress) override {
    {
      std::unique_lock<std::mutex> l(m_);
      ++installs;
      started_.notify_all();
      // The install is counted and announced before the wait, so wait_started can see it has begun
      // while it is still held.
      released_.wait(l, [&] { return !hold; });
    }
    // Every chunk is reported against a total of 1000.
    for (uint64_t c : chunks) progress(c, 1000);
    return install_result;
  }
  void wait_started(int n) {
    std::unique_lock<std::mutex> l(m_);
    started_.wait(l, [&] { return installs >= n; });
  }
  void release() {
    std::lock_guard<std::mutex> l(m_);
    hold = false;
    released_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable started_, released_;
};

struct Updater {
  std::shared_ptr<FakeFacility> fake = std::make_shared<FakeFacility>();
  UpdaterState state;
  std::vector<nlohmann::ordered_json> events;
  // The emitter captures this and appends each payload to this Updater's events.
  ProgressEmitter emit = [this](const nlohmann::ordered_json& e) { events.push_back(e); };
  Updater() {
    state.config = UpdaterConfig{"https://u.example/updates/quillary/latest.json", "S2V5"};
    state.facility = fake;
  }
};

// The update the fake's check returns; the fake never inspects its url or signature.
const AvailableUpdate kUpdate{"0.6.0", "https://u.example/q-0.6.0.tar.gz", "sig"};

TEST(UpdaterCommands, ShippedConfigurationIsNotConfigured) {
  UpdaterState shipped;
  EXPECT_EQ(update_status(shipped).dump(), R"({"configured":false})");
  // A default UpdaterState has no config, so both commands fail with not_implemented before the
  // facility is reached.
  for (auto r : {update_check(shipped), update_install(shipped, {})}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "not_implemented");
    EXPECT_EQ(r.error().message, "the updater is not configured (docs/updater.md)");
  }
}

TEST(UpdaterCommands, CheckFillsAndClearsThePendingUpdate) {
  Updater u;
  EXPECT_EQ(update_status(u.state).dump(), R"({"configured":true})");
  auto none = update_install(u.state, u.emit);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, "not_found");
  EXPECT_EQ(none.error().message, "no update to install: check first");

  u.fake->next_check = std::optional(kUpdate);
  EXPECT_EQ(update_check(u.state)->dump(), R"({"available":true,"version":"0.6.0"})");
  // A failing check leaves the pending update alone.
  u.fake->next_check = std::unexpected(std::string("feed unreachable"));
  auto failed = update_check(u.state);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "io");
  EXPECT_EQ(failed.error().message, "feed unreachable");
  EXPECT_TRUE(u.state.pending.lock()->has_value());

  // Two 500-byte chunks against total 1000 give step 5 at done 500, then step 10 at done 1000 with
  // the total reached, so two events.
  u.fake->chunks = {500, 500};
  auto installed = update_install(u.state, u.emit);
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->dump(), R"({"version":"0.6.0"})");
  EXPECT_EQ(u.events.size(), 2u);
  EXPECT_TRUE(u.state.pending.lock()->has_value()) << "an install leaves the update pending";

  u.fake->next_check = std::optional<AvailableUpdate>();
  EXPECT_EQ(update_check(u.state)->dump(), R"({"available":false,"version":null})");
  // The empty check cleared the slot, so this install finds nothing pending.
  EXPECT_FALSE(update_install(u.state, u.emit));
}

TEST(UpdaterCommands, TwoInstallsAtOnce) {
  Updater u;
  u.fake->next_check = std::optional(kUpdate);
  ASSERT_TRUE(update_check(u.state));
  u.fake->hold = true;
  // The first install runs on another thread and blocks inside the fake while holding the
  // installing flag.
  auto first = std::async(std::launch::async, [&] { return update_install(u.state, {}); });
  // The flag is set before the facility is called, so once the fake has started, the second
  // attempt must see it.
  u.fake->wait_started(1);
  auto second = update_install(u.state, {});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code, "io");
  EXPECT_EQ(second.error().message, "an update is already being installed");
  u.fake->release();
  ASSERT_TRUE(first.get());
  // Once the first has ended a new install may start; a failed one clears the flag too.
  u.fake->install_result = std::unexpected(std::string("update signature is not valid"));
  auto failed = update_install(u.state, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "update signature is not valid");
  u.fake->install_result = {};
  EXPECT_TRUE(update_install(u.state, {}));
  // Three installs reached the fake; the refused one never did.
  EXPECT_EQ(u.fake->installs, 3);
}

TEST(UpdaterCommands, PoisonedLocks) {
  Updater u;
  u.fake->next_check = std::optional(kUpdate);
  ASSERT_TRUE(update_check(u.state));
  // With installing poisoned, install fails with io before the facility is called.
  u.state.installing.poison();
  auto r = update_install(u.state, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "io");
  EXPECT_EQ(r.error().message, "poisoned lock: another task failed inside");

  Updater v;
  v.fake->next_check = std::optional(kUpdate);
  // With pending poisoned, check still reports its result but stores nothing, so install finds no
  // pending update.
  v.state.pending.poison();
  EXPECT_EQ(update_check(v.state)->dump(), R"({"available":true,"version":"0.6.0"})");
  auto none = update_install(v.state, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, "not_found");
}

}  // namespace
}  // namespace quillary::desktop
