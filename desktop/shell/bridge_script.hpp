#pragma once
// The bridge script the window injects into the app's pages at document start (bridge.js), and
// the script text that delivers one event to it.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillary::desktop {

std::string_view bridge_script();

// JavaScript that hands `payload` to the page's listeners of `event`.
std::string event_dispatch_script(std::string_view event, const nlohmann::json& payload);

}  // namespace quillary::desktop
