/*
 * Reads and writes the per-window entries of the saved state file, and fits a loaded state onto
 * the current work area. `parse_window_state` and `render_window_state` work on text only, and
 * `load_window_state` and `save_window_state` wrap them with file access. A save rereads the file
 * first, so the entries of other labels and any unknown top-level members survive.
 * `fit_window_state` is applied separately by the caller, after loading.
 */
#include "window_state.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

#include <quillary/json.hpp>

#include "atomic_file.hpp"
#include "outside_file.hpp"

namespace quillary::desktop {

namespace {

// Gives none for a missing or non-integer member, and for a value outside half of int's range on
// either side, so a width of 99999999999 counts as absent.
std::optional<int> int_member(const nlohmann::json& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number_integer()) return std::nullopt;
  auto v = it->get<long long>();
  if (v < std::numeric_limits<int>::min() / 2 || v > std::numeric_limits<int>::max() / 2) return std::nullopt;
  return static_cast<int>(v);
}

// A member that is missing or not a JSON boolean takes `fallback`, so "maximized": "yes" reads as
// false here.
bool bool_member(const nlohmann::json& o, std::string_view key, bool fallback) {
  auto it = o.find(key);
  return it != o.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

}  // namespace

// The root must be an object whose `label` member is itself an object with positive integer width
// and height; otherwise there is no state, while a bad x, y or flag only loses that value.
std::optional<WindowState> parse_window_state(std::string_view text, std::string_view label) {
  auto parsed = parse_json(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto it = parsed->find(label);
  if (it == parsed->end() || !it->is_object()) return std::nullopt;
  const auto& o = *it;
  auto w = int_member(o, "width"), h = int_member(o, "height");
  if (!w || !h || *w <= 0 || *h <= 0) return std::nullopt;
  WindowState s;
  s.width = *w;
  s.height = *h;
  s.x = int_member(o, "x");
  s.y = int_member(o, "y");
  // A position needs both coordinates: {"x": 5} without y clears both, so the window manager
  // places the window.
  if (!s.x || !s.y) s.x = s.y = std::nullopt;
  s.maximized = bool_member(o, "maximized", false);
  s.fullscreen = bool_member(o, "fullscreen", false);
  s.visible = bool_member(o, "visible", true);
  s.decorated = bool_member(o, "decorated", true);
  return s;
}

// Uses ordered_json so the other members keep their order in the file; text that is empty,
// unparsable or not an object starts a fresh root.
std::string render_window_state(std::string_view text, std::string_view label, const WindowState& state) {
  nlohmann::ordered_json root = nlohmann::ordered_json::object();
  if (auto parsed = parse_ordered_json(text); parsed && parsed->is_object()) root = std::move(*parsed);
  nlohmann::ordered_json o;
  o["width"] = state.width;
  o["height"] = state.height;
  if (state.x && state.y) {
    o["x"] = *state.x;
    o["y"] = *state.y;
  }
  o["maximized"] = state.maximized;
  o["fullscreen"] = state.fullscreen;
  o["visible"] = state.visible;
  o["decorated"] = state.decorated;
  // Replaces the label's member whole, so keys inside it other than the eight written here are not
  // kept.
  root[std::string(label)] = std::move(o);
  // Indents by two spaces, replaces invalid UTF-8 instead of throwing, and ends the text with a
  // newline.
  return root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Example with minimum 760x520: saved 300x200 becomes 760x520; saved 5000x3000 on a 1280x800 area
// becomes 1280x800; on a 600x400 area the minimum wins, giving 760x520.
WindowState fit_window_state(WindowState s, int min_width, int min_height, std::optional<Area> area) {
  s.width = std::max(s.width, min_width);
  s.height = std::max(s.height, min_height);
  if (!area || area->width <= 0 || area->height <= 0) return s;
  s.width = std::max(min_width, std::min(s.width, area->width));
  s.height = std::max(min_height, std::min(s.height, area->height));
  if (s.x && s.y) {
    // Intersects the window with the area in long so x + width cannot overflow int; with x = -880
    // and width 900 the overlap runs from 0 to 20, under 64, so the position is dropped, while x =
    // -800 leaves 100 and keeps it.
    const long left = std::max<long>(*s.x, area->x);
    const long right = std::min<long>(static_cast<long>(*s.x) + s.width, static_cast<long>(area->x) + area->width);
    const long top = std::max<long>(*s.y, area->y);
    const long bottom = std::min<long>(static_cast<long>(*s.y) + s.height, static_cast<long>(area->y) + area->height);
    if (right - left < 64 || bottom - top < 32) s.x = s.y = std::nullopt;
  }
  return s;
}

namespace {
// The state file's text; empty when it cannot be read (it is then written anew).
std::string read_text(const std::filesystem::path& file) { return read_outside_file(file).value_or(std::string()); }
}  // namespace

// An unreadable file becomes empty text, which the parser turns into no state.
std::optional<WindowState> load_window_state(const std::filesystem::path& file, std::string_view label) {
  return parse_window_state(read_text(file), label);
}

// Creates the folder, then merges `state` into the file's current text before the atomic write, so
// saving one label keeps the others.
Result<void> save_window_state(const std::filesystem::path& file, std::string_view label, const WindowState& state) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return fail(codes::io, "cannot create " + file.parent_path().string() + ": " + ec.message());
  return write_file_atomically(file, render_window_state(read_text(file), label, state));
}

}  // namespace quillary::desktop
