/*
 * Implements the updater commands on top of an UpdateFacility: parsing the configuration, thinning
 * progress, and the status, check and install commands. update_check stores its result in the
 * shared pending slot and update_install reads that slot, so an install needs an earlier
 * successful check. The installing flag is set under its lock and cleared by a scope guard, so
 * only one install runs at a time. Progress chunks from the facility pass through a
 * ProgressThinner before they reach the emitter.
 */
#include "features/updater.hpp"

#include <limits>

#include <quillary/text.hpp>

namespace quillary::desktop {

std::optional<UpdaterConfig> updater_configured(const nlohmann::json& plugins) {
  if (!plugins.is_object()) return std::nullopt;
  auto section = plugins.find("updater");
  if (section == plugins.end() || !section->is_object()) return std::nullopt;
  std::string pubkey;
  // A missing or non-string pubkey leaves the key empty, which the check at the end treats as not
  // configured.
  if (auto k = section->find("pubkey"); k != section->end() && k->is_string()) {
    pubkey = std::string(trim(k->get_ref<const std::string&>()));
  }
  auto list = section->find("endpoints");
  if (list == section->end() || !list->is_array()) return std::nullopt;
  std::vector<std::string> endpoints;
  for (const auto& e : *list) {
    // Non-string and blank elements are dropped before counting, so ["", good] counts as one
    // endpoint.
    if (!e.is_string()) continue;
    std::string_view t = trim(e.get_ref<const std::string&>());
    if (!t.empty()) endpoints.emplace_back(t);
  }
  if (endpoints.size() != 1 || pubkey.empty()) return std::nullopt;

  const std::string& endpoint = endpoints[0];
  constexpr std::string_view scheme = "https://";
  if (!std::string_view(endpoint).starts_with(scheme)) return std::nullopt;
  const std::string_view rest = std::string_view(endpoint).substr(scheme.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = rest.substr(0, slash);
  // Refusing ':', '@', '?' and '#' in the host excludes ports, user information, and a query or
  // fragment placed before the first slash.
  if (host.empty() || host.find_first_of("#:?@") != std::string_view::npos) return std::nullopt;
  // The path must match exactly, so a query or fragment after latest.json, or a deeper path, is
  // refused.
  if (rest.substr(slash + 1) != "updates/quillary/latest.json") return std::nullopt;
  return UpdaterConfig{endpoint, pubkey};
}

std::optional<nlohmann::ordered_json> ProgressThinner::on_chunk(uint64_t chunk, std::optional<uint64_t> total) {
  // done_ saturates at the maximum instead of wrapping around.
  done_ = chunk > std::numeric_limits<uint64_t>::max() - done_ ? std::numeric_limits<uint64_t>::max() : done_ + chunk;
  uint64_t step;
  if (total && *total != 0) {
    // With total 1000, done 7 gives step 0 and done 14 gives step 1. The 128-bit product keeps
    // done_ * 100 from overflowing, and a product beyond 64 bits saturates before the division.
    const unsigned __int128 scaled = static_cast<unsigned __int128>(done_) * 100;
    const uint64_t saturated = scaled > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max()
                                                                             : static_cast<uint64_t>(scaled);
    step = saturated / *total;
  } else {
    // Without a usable total, the step is the number of whole 262144-byte (256 KiB) blocks
    // received.
    step = done_ / 262144;
  }
  // The first chunk always sends. The chunk that reaches a known total also sends, even if its
  // step repeats.
  const bool send = !last_step_ || step != *last_step_ || (total && done_ == *total);
  last_step_ = step;
  if (!send) return std::nullopt;
  nlohmann::ordered_json payload;
  payload["done"] = done_;
  payload["total"] = total ? nlohmann::ordered_json(*total) : nlohmann::ordered_json(nullptr);
  return payload;
}

nlohmann::ordered_json update_status(UpdaterState& state) {
  nlohmann::ordered_json j;
  j["configured"] = state.config.has_value();
  return j;
}

Result<nlohmann::ordered_json> update_check(UpdaterState& state) {
  if (!state.config || !state.facility) return fail(codes::not_implemented, kUpdaterNotConfigured);
  auto found = state.facility->check();
  if (!found) return fail(codes::io, found.error());
  {
    auto slot = state.pending.lock();
    // A poisoned slot is skipped: the check result is still returned but not stored.
    if (!slot.poisoned()) *slot = *found;
  }
  nlohmann::ordered_json j;
  j["available"] = found->has_value();
  j["version"] = *found ? nlohmann::ordered_json((*found)->version) : nlohmann::ordered_json(nullptr);
  return j;
}

Result<nlohmann::ordered_json> update_install(UpdaterState& state, const ProgressEmitter& emit) {
  if (!state.config || !state.facility) return fail(codes::not_implemented, kUpdaterNotConfigured);
  std::optional<AvailableUpdate> update;
  {
    auto slot = state.pending.lock();
    // A poisoned slot reads as no pending update, which leads to not_found.
    if (!slot.poisoned()) update = *slot;
  }
  if (!update) return fail(codes::not_found, "no update to install: check first");
  {
    auto flag = state.installing.lock();
    if (flag.poisoned()) return fail(codes::io, "poisoned lock: another task failed inside");
    // Testing and setting the flag under one lock means two concurrent installs cannot both pass.
    if (*flag) return fail(codes::io, "an update is already being installed");
    *flag = true;
  }
  // The flag is cleared whatever the outcome, also when the facility throws.
  struct ClearFlag {
    UpdaterState& s;
    ~ClearFlag() {
      auto flag = s.installing.lock();
      *flag = false;
    }
  } clear{state};

  ProgressThinner thinner;
  auto installed = state.facility->download_and_install(*update, [&](uint64_t chunk, std::optional<uint64_t> total) {
    // Only the payloads the thinner returns are emitted, and only when emit is set.
    if (auto payload = thinner.on_chunk(chunk, total); payload && emit) emit(*payload);
  });
  // The pending update is left in the slot on both success and failure.
  if (!installed) return fail(codes::io, installed.error());
  nlohmann::ordered_json j;
  j["version"] = update->version;
  return j;
}

}  // namespace quillary::desktop
