// The program's command line, its usage and version texts, and the identity they print.
#include "command_line.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <quillary/version.hpp>

#include "config.hpp"

namespace quillary::desktop {
namespace {

using Action = ProgramOptions::Action;

// Each case gives either the expected action and automation flag or, with no action, the argument
// expected as the error.
TEST(CommandLine, OptionsAndTheirErrors) {
  struct Case {
    std::vector<std::string_view> args;
    std::optional<Action> action;  // none: refused
    bool automation = false;
    std::string refused = {};
  };
  const std::vector<Case> cases = {
      {{}, Action::run},
      {{"--automation"}, Action::run, true},
      {{"--help"}, Action::help},
      {{"-h"}, Action::help},
      {{"--version"}, Action::version},
      {{"-V"}, Action::version},
      {{"--automation", "--version"}, Action::version, true},
      // The first of --help and --version decides; what follows it is not read.
      {{"--help", "--frobnicate"}, Action::help},
      {{"--version", "--help"}, Action::version},
      {{"--frobnicate"}, std::nullopt, false, "--frobnicate"},
      {{"--automation", "--help=yes"}, std::nullopt, false, "--help=yes"},
      {{"-v"}, std::nullopt, false, "-v"},
      {{""}, std::nullopt, false, ""},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Arguments are bracketed in failure messages, so an empty argument shows as [] rather than
    // nothing.
    for (auto a : c.args) shown += "[" + std::string(a) + "]";
    const auto parsed = parse_program_options(c.args);
    // A refused case compares only the error text; its automation field is not checked.
    if (!c.action) {
      ASSERT_FALSE(parsed) << shown;
      EXPECT_EQ(parsed.error(), c.refused) << shown;
      continue;
    }
    ASSERT_TRUE(parsed) << shown << ": " << parsed.error();
    EXPECT_EQ(parsed->action, *c.action) << shown;
    EXPECT_EQ(parsed->automation, c.automation) << shown;
  }
}

// The line must be the product name from the app context, a space, the VERSION macro and a
// trailing newline.
TEST(CommandLine, TheVersionLineIsThePackageInformation) {
  const AppContext context = build_app_context();
  EXPECT_EQ(version_line(context.product_name, context.version), "Quillary " + std::string(VERSION) + "\n");
}

TEST(CommandLine, TheUsageNamesTheOptionsTheEnvironmentAndWhereThePlannerLives) {
  // Sample folders; the expected backups line is the planner file's parent folder plus "backups".
  const std::string text = usage_text("Quillary", "0.5.0", {"/home/u/.local/share/com.vorn.quillary/quillary.db",
                                                            "/home/u/.config/com.vorn.quillary"});
  EXPECT_TRUE(text.starts_with("Quillary 0.5.0: a local day planner with daily notes\n")) << text;
  for (const char* expected : {"--help", "--version", "--automation", "QUILLARY_DB", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                               "HOME", "quillary-mcp",
                               "Planner:  /home/u/.local/share/com.vorn.quillary/quillary.db\n",
                               "Backups:  /home/u/.local/share/com.vorn.quillary/backups",
                               "Window state and web storage:  /home/u/.config/com.vorn.quillary\n"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
  }
  const std::string memory = usage_text("Quillary", "0.5.0", {":memory:", "/c"});
  // The planner line ":memory:" must be followed directly by the no-backups line, with no backups
  // folder built from it.
  EXPECT_NE(memory.find("Planner:  :memory:\n    Backups:  none (the planner is in memory)\n"), std::string::npos) << memory;
}

TEST(WindowIcon, TheProgramCarriesA32By32RgbaIcon) {
  const AppContext context = build_app_context();
  ASSERT_NE(context.default_window_icon, nullptr);
  const WindowIcon& icon = *context.default_window_icon;
  EXPECT_EQ(icon.width, 32);
  EXPECT_EQ(icon.height, 32);
  // 32 × 32 pixels of four bytes each gives 4096 bytes.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Pixel (x, y) starts at byte (y * 32 + x) * 4 and its alpha is the fourth byte. For (4, 16)
  // that is (512 + 4) * 4 + 3 = 2067.
  auto alpha = [&icon](int x, int y) { return icon.rgba[static_cast<std::size_t>((y * 32 + x) * 4 + 3)]; };
  // A rounded tile: clear in the corners, solid in the middle.
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(alpha(x, y), 0) << x << "," << y;
  EXPECT_EQ(alpha(16, 16), 255);
  // Four pixels in from the left edge on the middle row must already be opaque, so the clear
  // rounding stays within the corners.
  EXPECT_EQ(alpha(4, 16), 255);
}

}  // namespace
}  // namespace quillary::desktop
