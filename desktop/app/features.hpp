#pragma once
// What start-up needs of the optional features: whether the updater and the support prompt are
// configured, and recording the first day of use for the support prompt.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "feature_states.hpp"

namespace quillary::desktop {

// The update configuration from the configuration's `plugins` map, when it names exactly one
// usable endpoint and a public key.
std::optional<UpdaterConfig> updater_configured(const nlohmann::json& plugins);

// The support configuration from `plugins` and the environment, when the support address is usable.
std::optional<SupportConfig> support_configured(const nlohmann::json& plugins);

// Records `today` (days since 1970-01-01, UTC) as the first day of use in the family state file
// when it holds no valid first day. Failure: the file system's error text.
std::optional<std::string> record_first_day_of_use(const SupportConfig& config, std::int64_t today);

}  // namespace quillary::desktop
