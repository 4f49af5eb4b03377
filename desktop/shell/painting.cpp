/*
 * Decides whether the web view paints through GL or on the CPU. The choice comes from an override
 * value and from whether the DRI folder holds a render node. CPU painting also gets the engine
 * environment switches it needs.
 */
#include "shell/painting.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace quillary::desktop {

namespace {

bool is_render_node_name(std::string_view name) {
  constexpr std::string_view prefix = "renderD";
  // A bare "renderD" with no digits is refused.
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
  name.remove_prefix(prefix.size());
  // "renderD128" passes and "renderD12a" fails; the unsigned char keeps isdigit defined for every
  // byte.
  return std::ranges::all_of(name, [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

bool has_render_node(const std::filesystem::path& dri_dir) {
  std::error_code ec;
  // The error_code form lets a missing or unreadable folder give false instead of throwing.
  std::filesystem::directory_iterator it(dri_dir, ec);
  if (ec) return false;
  for (const auto& entry : it) {
    if (is_render_node_name(entry.path().filename().string())) return true;
  }
  return false;
}

PaintingChoice choose_painting(std::optional<std::string_view> override_value, bool render_node) {
  // An unset optional compares unequal, and the match is case-sensitive, so "GPU" or "" falls
  // through to the machine's choice.
  if (override_value == "gl") return {Painting::gl, std::string(kPaintingVar) + "=gl"};
  if (override_value == "cpu") return {Painting::cpu, std::string(kPaintingVar) + "=cpu"};
  if (render_node) return {Painting::gl, "a GPU render node"};
  return {Painting::cpu, "no GPU render node"};
}

std::vector<std::pair<std::string, std::string>> painting_environment(Painting painting) {
  if (painting == Painting::gl) return {};
  return {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}, {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}};
}

}  // namespace quillary::desktop
