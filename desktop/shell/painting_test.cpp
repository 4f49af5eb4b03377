// The choice between GL and CPU painting: the machine's render nodes, the override, and the
// engine switches each way sets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "shell/painting.hpp"

namespace quillary::desktop {
namespace {

namespace fs = std::filesystem;

// The folder name holds the process id and the test name, so concurrent runs and tests don't share
// a folder; it is removed when the test ends.
struct DriDir {
  fs::path dir = fs::temp_directory_path() / ("qy-dri-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  DriDir() { fs::create_directories(dir); }
  ~DriDir() { fs::remove_all(dir); }
  // Writes a one-byte regular file, which is enough because has_render_node only looks at entry
  // names.
  void add(const std::string& name) { std::ofstream(dir / name).put('x'); }
};

TEST(Painting, RenderNodeIsARenderDEntryWithDigits) {
  DriDir dri;
  EXPECT_FALSE(has_render_node(dri.dir)) << "an empty folder";
  // Card nodes, look-alikes and a bare prefix are not render nodes.
  for (const char* name : {"card0", "renderD", "renderDx", "renderD12a", "xrenderD128", "by-path"}) dri.add(name);
  // None of the six names is "renderD" followed only by digits.
  EXPECT_FALSE(has_render_node(dri.dir));
  dri.add("renderD128");
  EXPECT_TRUE(has_render_node(dri.dir));
  // A missing folder gives false rather than an error.
  EXPECT_FALSE(has_render_node(dri.dir / "missing")) << "no folder, no render node";
}

TEST(Painting, OverrideBeforeTheMachine) {
  struct Case {
    std::optional<std::string_view> override_value;
    bool render_node;
    Painting expected;
  };
  // Each row gives the override, whether a render node exists, and the expected way; an override
  // wins only when it is exactly "gl" or "cpu".
  for (const Case& c : std::initializer_list<Case>{
           {std::nullopt, true, Painting::gl},
           {std::nullopt, false, Painting::cpu},
           {"gl", false, Painting::gl},
           {"cpu", true, Painting::cpu},
           // Unknown or empty values leave the choice to the machine.
           {"", false, Painting::cpu},
           {"GPU", true, Painting::gl},
           {"CPU", true, Painting::gl},
       }) {
    const auto choice = choose_painting(c.override_value, c.render_node);
    EXPECT_EQ(choice.painting, c.expected) << c.override_value.value_or("(unset)") << " render node " << c.render_node;
    // Every choice, including a fallback, must carry a reason for the log.
    EXPECT_FALSE(choice.reason.empty());
  }
  // The reason for an override names the variable and its value.
  EXPECT_EQ(choose_painting("cpu", true).reason, "QUILLARY_PAINTING=cpu");
}

TEST(Painting, CpuPaintingSwitchesOffEveryGlPathAndGlSetsNothing) {
  EXPECT_TRUE(painting_environment(Painting::gl).empty());
  const auto cpu = painting_environment(Painting::cpu);
  // The pairs are put in a map so the comparison ignores their order.
  const std::map<std::string, std::string> env(cpu.begin(), cpu.end());
  EXPECT_EQ(env, (std::map<std::string, std::string>{{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
                                                    {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}}));
}

}  // namespace
}  // namespace quillary::desktop
