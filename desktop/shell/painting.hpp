#pragma once
// How the web view paints: through GL (the engine's accelerated compositing and GPU painting) or
// on the CPU without any GL (no compositing, CPU painting).
//
// A machine without a GPU render node (/dev/dri/renderD*) runs every GL call of the web process in
// Mesa's software rasterizer. The GL path buys nothing there, and over a long session the web
// process keeps growing inside that rasterizer (tens of MB per few hundred day switches), so such
// a machine paints on the CPU. A machine with a render node keeps the engine's GL path.
//
// QUILLARY_PAINTING overrides the machine's choice: "gl" or "cpu" (tests and people who know
// better); any other value is ignored.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillary::desktop {

inline constexpr const char* kPaintingVar = "QUILLARY_PAINTING";

enum class Painting { gl, cpu };

struct PaintingChoice {
  Painting painting = Painting::gl;
  // Why, in a few words for the log: "no GPU render node", "QUILLARY_PAINTING=cpu", ...
  std::string reason;
};

// True when `dri_dir` holds an entry named renderD followed by digits (a GPU render node). A
// missing or unreadable folder holds none.
bool has_render_node(const std::filesystem::path& dri_dir);

// The override when it names a way ("gl", "cpu"), else the machine's: GL with a render node, the
// CPU without one.
PaintingChoice choose_painting(std::optional<std::string_view> override_value, bool render_node);

// The engine's environment switches for a way of painting, to be set before the toolkit starts
// (the web process inherits them), each only where the user has not set it already. GL painting
// needs none. CPU painting: no GPU painting (WEBKIT_SKIA_ENABLE_CPU_RENDERING) and no compositing
// (WEBKIT_DISABLE_COMPOSITING_MODE; the web view's hardware-acceleration policy says the same).
std::vector<std::pair<std::string, std::string>> painting_environment(Painting painting);

}  // namespace quillary::desktop
