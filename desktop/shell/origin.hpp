#pragma once
// Web origins of page addresses, for the bridge's rule that only the app's own pages are answered
// and for the window's navigation lock.
#include <span>
#include <string>
#include <string_view>

namespace quillary::desktop {

// The scheme and host under which the program serves its page.
inline constexpr std::string_view APP_SCHEME = "quillary";
inline constexpr std::string_view APP_ORIGIN = "quillary://localhost";
inline constexpr std::string_view APP_START_URL = "quillary://localhost/";

// "scheme://host[:port]" of an absolute address, scheme and host in small letters, user
// information dropped; "null" for an address without an authority (about:, data:, blob:, a bad text).
std::string origin_of(std::string_view uri);

// True when `uri`'s origin is one of `allowed` (exact comparison of origin texts).
bool origin_allowed(std::string_view uri, std::span<const std::string> allowed);

// True for the addresses a frame may show without leaving the app: one of the allowed origins,
// or the empty documents "about:blank" and "about:srcdoc" (which load nothing).
bool navigation_allowed(std::string_view uri, std::span<const std::string> allowed);

}  // namespace quillary::desktop
