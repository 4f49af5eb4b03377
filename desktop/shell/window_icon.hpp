#pragma once
// The default icon of every window the program opens: an image carried inside the program.
#include <span>

namespace quillary::desktop {

struct WindowIcon {
  int width = 0;
  int height = 0;
  // `height` rows of `width` pixels, each red, green, blue and alpha (straight alpha).
  std::span<const unsigned char> rgba;
};

// The application icon at 32 x 32, generated from desktop/icons/quillary-32.png when the program
// is built.
const WindowIcon& builtin_window_icon();

}  // namespace quillary::desktop
