/*
 * Derives an address's web origin by splitting off the scheme and authority by hand, and uses that
 * text to decide whether a page is answered or a frame may navigate. Both checks rest on
 * origin_of, and its "null" result is never allowed.
 */
#include "origin.hpp"

#include <algorithm>

namespace quillary::desktop {

namespace {
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_scheme_char(char c) {
  return is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}
std::string lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}
}  // namespace

std::string origin_of(std::string_view uri) {
  auto colon = uri.find(':');
  // The scheme must be non-empty and start with a letter; "null" is what origin_allowed rejects.
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(uri[0])) return "null";
  std::string_view scheme = uri.substr(0, colon);
  if (!std::all_of(scheme.begin(), scheme.end(), is_scheme_char)) return "null";
  std::string_view rest = uri.substr(colon + 1);
  // With no "//" there is no authority, so "about:blank" and "data:..." both give "null".
  if (rest.substr(0, 2) != "//") return "null";
  rest.remove_prefix(2);
  // The authority runs up to the first '/', '?' or '#', or to the end when none occurs.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return "null";
  return lowered(scheme) + "://" + lowered(authority);
}

bool origin_allowed(std::string_view uri, std::span<const std::string> allowed) {
  const std::string origin = origin_of(uri);
  // Rejected here, so an allowed list that holds "null" still matches nothing.
  if (origin == "null") return false;
  return std::find(allowed.begin(), allowed.end(), origin) != allowed.end();
}

bool navigation_allowed(std::string_view uri, std::span<const std::string> allowed) {
  // origin_of gives "null" for these, so they are let through by exact text; "about:blank#x" is
  // not.
  if (uri == "about:blank" || uri == "about:srcdoc") return true;
  return origin_allowed(uri, allowed);
}

}  // namespace quillary::desktop
