#include "links.hpp"

namespace quillary::desktop {

std::expected<void, std::string> open_external_link(const std::string& link, Opener& opener) {
  auto colon = link.find(':');
  // A link without any colon, such as "https" or "", has no scheme and is refused before the
  // opener is called.
  if (colon == std::string::npos) return std::unexpected("not a web or mail link: " + link);
  std::string scheme = link.substr(0, colon);
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (scheme != "http" && scheme != "https" && scheme != "mailto") {
    return std::unexpected("not a web or mail link: " + link);
  }
  auto opened = opener.open_url(link);
  if (opened) return {};
  // The invalid_url answer gives a fixed text without the link. Any other answer from the opener
  // carries the link.
  if (opened.error() == Opener::OpenFailure::invalid_url) return std::unexpected(std::string("not a valid URL"));
  return std::unexpected("could not open " + link);
}

TitlebarAction choose_titlebar_action(const TitlebarPreference& pref) {
  if (pref.action) {
    if (*pref.action == "None") return TitlebarAction::none;
    if (*pref.action == "Minimize") return TitlebarAction::minimize;
    return TitlebarAction::toggle;
  }
  return pref.minimize_on_double_click ? TitlebarAction::minimize : TitlebarAction::toggle;
}

std::expected<void, std::string> run_titlebar_action(Window& window, TitlebarAction action) {
  Result<void> r;
  switch (action) {
    case TitlebarAction::none:
      return {};
    case TitlebarAction::minimize:
      r = window.minimize();
      break;
    case TitlebarAction::toggle: {
      auto maximized = window.is_maximized();
      // When the query fails, maximized holds an error, so the window is maximized rather than
      // unmaximized.
      r = (maximized && *maximized) ? window.unmaximize() : window.maximize();
      break;
    }
  }
  if (!r) return std::unexpected(r.error().message);
  return {};
}

}  // namespace quillary::desktop
