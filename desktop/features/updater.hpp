#pragma once
// The updater's command side: whether updates are configured, the pending update found by the
// last check, the exclusive install with thinned "update-progress" events. The update facility
// behind it (feed, download, signature, install) is an interface; update_facility.hpp has the
// real one.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "features/poison_mutex.hpp"
#include "shell/error.hpp"

namespace quillary::desktop {

// The one release endpoint and the public key (both trimmed).
struct UpdaterConfig {
  std::string endpoint;
  std::string pubkey;
};

// The check made once at start-up on the configuration's `plugins` map: `updater` must be an
// object with a non-empty trimmed string `pubkey` and an array `endpoints` in which exactly one
// element is a string that is not blank (other elements are skipped); that endpoint, trimmed,
// must read "https://{host}/updates/quillary/latest.json" with a host that is not empty and holds
// none of "#", ":", "?", "@". Anything else: none (updates off for the life of the process).
std::optional<UpdaterConfig> updater_configured(const nlohmann::json& plugins);

// An update found by a check: its version, where its archive is, and the archive's signature.
struct AvailableUpdate {
  std::string version;
  std::string url;
  std::string signature;
};

// Called for every chunk received: its length and the download's full size when announced.
using ChunkProgress = std::function<void(uint64_t chunk, std::optional<uint64_t> total)>;

// The update facility. Failures are texts (network, feed, version, signature, install).
class UpdateFacility {
 public:
  virtual ~UpdateFacility() = default;
  // No update (none), an update, or an error.
  virtual std::expected<std::optional<AvailableUpdate>, std::string> check() = 0;
  // Downloads, verifies and installs; the program is left as it was on any failure.
  virtual std::expected<void, std::string> download_and_install(const AvailableUpdate& update,
                                                                const ChunkProgress& progress) = 0;
};

// Thins the progress of one download to the events the page gets: with a known, non-zero total
// one per whole percent (plus the chunk that completes the total), otherwise one per 256 KiB.
class ProgressThinner {
 public:
  // The "update-progress" payload {"done", "total"} to send for this chunk, or none.
  std::optional<nlohmann::ordered_json> on_chunk(uint64_t chunk, std::optional<uint64_t> total);

 private:
  uint64_t done_ = 0;
  std::optional<uint64_t> last_step_;
};

struct UpdaterState {
  std::optional<UpdaterConfig> config;
  std::shared_ptr<UpdateFacility> facility;  // present exactly when configured
  PoisonMutex<std::optional<AvailableUpdate>> pending;
  PoisonMutex<bool> installing;
};

inline constexpr char kUpdaterNotConfigured[] = "the updater is not configured (docs/updater.md)";

// Sends one "update-progress" payload to the window "main"; failures are ignored.
using ProgressEmitter = std::function<void(const nlohmann::ordered_json& payload)>;

// {"configured"}; never fails.
nlohmann::ordered_json update_status(UpdaterState& state);
// {"available", "version"|null}; the slot takes the result (an empty check clears it). Off:
// "not_implemented"; a facility error: "io" with its text, the slot left as it was.
Result<nlohmann::ordered_json> update_check(UpdaterState& state);
// {"version"} of the installed update. Off: "not_implemented"; nothing pending:
// "not_found" "no update to install: check first"; another install running: "io" "an update is
// already being installed"; a poisoned installing lock: "io" "poisoned lock: another task failed
// inside"; a facility error: "io" with its text. The pending update stays pending.
Result<nlohmann::ordered_json> update_install(UpdaterState& state, const ProgressEmitter& emit);

}  // namespace quillary::desktop
