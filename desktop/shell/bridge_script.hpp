#pragma once
// The bridge's two scripts, which the window injects into every frame at document start: the
// page's half (bridge.js), in the page's own script world, and the relay (bridge_relay.js), in the
// bridge's world BRIDGE_WORLD, the only world that has the program's message channel. Also the
// script text that delivers one event to the page's half.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillary::desktop {

inline constexpr char BRIDGE_WORLD[] = "quillary-bridge";

std::string_view bridge_script();
std::string_view bridge_relay_script();

// JavaScript that hands `payload` to the page's listeners of `event`.
std::string event_dispatch_script(std::string_view event, const nlohmann::json& payload);

}  // namespace quillary::desktop
