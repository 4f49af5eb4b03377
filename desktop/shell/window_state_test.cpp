// The saved window state: the file's form, tolerance of damaged files, and fitting a saved state
// onto the screen.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "shell/window_state.hpp"

namespace quillary::desktop {
namespace {

// Builds a state with the given size and optional position; every flag keeps its default.
WindowState state(int w, int h, std::optional<int> x = std::nullopt, std::optional<int> y = std::nullopt) {
  WindowState s;
  s.width = w;
  s.height = h;
  s.x = x;
  s.y = y;
  return s;
}

TEST(WindowState, RoundTripKeepsOtherWindowsAndMembers) {
  WindowState s = state(900, 600, 40, 30);
  s.maximized = true;
  // Starts from text with another window and a non-object member, to show both survive a render.
  std::string text = render_window_state(R"({"other": {"width": 1}, "junk": 5})", "main", s);
  EXPECT_EQ(parse_window_state(text, "main"), s);
  EXPECT_NE(text.find(R"("other")"), std::string::npos);
  EXPECT_NE(text.find(R"("junk": 5)"), std::string::npos);
  // Without a position there is no x or y.
  std::string no_pos = render_window_state("", "main", state(900, 600));
  EXPECT_EQ(no_pos.find("\"x\""), std::string::npos);
  EXPECT_EQ(parse_window_state(no_pos, "main")->x, std::nullopt);
}

// Each of these texts lacks a usable "main" entry: malformed JSON, a non-object root or member, a
// missing, zero, string or out-of-range width, or only another label.
TEST(WindowState, UnusableFilesAndMembersCountAsNoState) {
  for (const char* text : {"", "{", "[]", R"({"main": 5})", R"({"main": {"height": 600}})",
                           R"({"main": {"width": 0, "height": 600}})", R"({"main": {"width": "900", "height": 600}})",
                           R"({"main": {"width": 99999999999, "height": 600}})", R"({"other": {"width": 9, "height": 9}})"}) {
    EXPECT_EQ(parse_window_state(text, "main"), std::nullopt) << text;
  }
  // A bad flag or half a position is dropped alone.
  auto s = parse_window_state(R"({"main": {"width": 900, "height": 600, "x": 5, "maximized": "yes"}})", "main");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->x, std::nullopt);
  EXPECT_FALSE(s->maximized);
}

// All cases use minimum 760x520; each gives the saved state, the work area and the state expected
// after fitting.
TEST(WindowState, FittingOntoTheScreen) {
  const Area screen{0, 0, 1280, 800};
  struct Case {
    WindowState saved;
    std::optional<Area> area;
    WindowState expected;
  };
  // The case at y 790 keeps only 10 rows inside the 800-high area, under 32, so the position goes;
  // with no area, the far-off position stays.
  for (const auto& c : std::vector<Case>{
           {state(900, 600, 10, 20), screen, state(900, 600, 10, 20)},
           {state(300, 200), screen, state(760, 520)},
           {state(5000, 3000, 0, 0), screen, state(1280, 800, 0, 0)},
           {state(900, 600, 5000, 20), screen, state(900, 600)},
           {state(900, 600, -880, 20), screen, state(900, 600)},
           {state(900, 600, -800, 20), screen, state(900, 600, -800, 20)},
           {state(900, 600, 100, 790), screen, state(900, 600)},
           {state(900, 600, 100, 5000), std::nullopt, state(900, 600, 100, 5000)},
           {state(100, 100), Area{0, 0, 600, 400}, state(760, 520)},
       }) {
    EXPECT_EQ(fit_window_state(c.saved, 760, 520, c.area), c.expected)
        << c.saved.width << "x" << c.saved.height << " at " << c.saved.x.value_or(-1) << "," << c.saved.y.value_or(-1);
  }
}

// Saves two labels to a file whose folder does not exist yet, then checks that both load back.
TEST(WindowState, SavedFileIsPrivateAndReplacedWhole) {
  std::string dir_pattern = (std::filesystem::temp_directory_path() / "qy-ws-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so the string then names the created directory.
  ASSERT_TRUE(::mkdtemp(dir_pattern.data()));
  const std::filesystem::path dir = dir_pattern;
  const auto file = dir / "config" / std::string(WINDOW_STATE_FILE);
  EXPECT_EQ(load_window_state(file, "main"), std::nullopt);
  ASSERT_TRUE(save_window_state(file, "main", state(900, 600, 1, 2)));
  ASSERT_TRUE(save_window_state(file, "second", state(800, 700)));
  EXPECT_EQ(load_window_state(file, "main"), state(900, 600, 1, 2));
  EXPECT_EQ(load_window_state(file, "second"), state(800, 700));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Only the owner may read and write the saved file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::size_t files = 0;
  // Counts every entry in the config folder; the state file should be the only one.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(file.parent_path())) ++files;
  EXPECT_EQ(files, 1u) << "no temporary file is left behind";
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quillary::desktop
