#pragma once
// The saved state of the program's windows: the file ".window-state.json" in the program's
// configuration folder, one member per window label:
//
//   {"main": {"width": 1120, "height": 720, "x": 80, "y": 60, "maximized": false,
//             "fullscreen": false, "visible": true, "decorated": true}}
//
// Width and height are the window's normal size (not its maximized or full-screen size); x and y
// its normal position, absent where the platform reports none. A file that cannot be read or
// parsed counts as no saved state, and a member with an unusable value is ignored alone.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

namespace quillary::desktop {

inline constexpr std::string_view WINDOW_STATE_FILE = ".window-state.json";

struct WindowState {
  int width = 0;
  int height = 0;
  std::optional<int> x;
  std::optional<int> y;
  bool maximized = false;
  bool fullscreen = false;
  bool visible = true;
  bool decorated = true;

  friend bool operator==(const WindowState&, const WindowState&) = default;
};

struct Area {
  int x = 0, y = 0, width = 0, height = 0;
};

// The saved state of `label` in a file's text, or none.
std::optional<WindowState> parse_window_state(std::string_view text, std::string_view label);
// `text` (the current file, may be empty or unusable) with `label`'s member set to `state`.
std::string render_window_state(std::string_view text, std::string_view label, const WindowState& state);

// Makes a saved state usable on this screen: the size at least the minimum and at most the work
// area; a position that would leave less than 64 x 32 pixels of the window inside the work area is
// dropped (the window manager places it). Without a work area only the minimum applies.
WindowState fit_window_state(WindowState state, int min_width, int min_height, std::optional<Area> work_area);

std::optional<WindowState> load_window_state(const std::filesystem::path& file, std::string_view label);
Result<void> save_window_state(const std::filesystem::path& file, std::string_view label, const WindowState& state);

}  // namespace quillary::desktop
