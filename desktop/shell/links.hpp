#pragma once
// Opening web and mail links, and the title-bar double-click action.
#include <expected>
#include <string>

#include "facilities.hpp"
#include "window.hpp"

namespace quillary::desktop {

// Hands `link` to the system when its scheme (the text before the first ":", ASCII letters made
// small, nothing trimmed) is http, https or mailto. Failures, as plain texts:
//   "not a web or mail link: {link}", "not a valid URL", "could not open {link}".
std::expected<void, std::string> open_external_link(const std::string& link, Opener& opener);

enum class TitlebarAction { none, minimize, toggle };

// "None" does nothing, "Minimize" minimizes, any other text toggles (exact, case-sensitive);
// without a text the older flag chooses minimize, else toggle.
TitlebarAction choose_titlebar_action(const TitlebarPreference& pref);

// Main thread. Toggle: unmaximize a maximized window, else maximize (a failed query counts as not
// maximized). Failure: the window operation's error text.
std::expected<void, std::string> run_titlebar_action(Window& window, TitlebarAction action);

}  // namespace quillary::desktop
