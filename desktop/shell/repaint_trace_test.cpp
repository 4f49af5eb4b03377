/*
 * Checks the line format: the time to one decimal, then each rectangle in the given order; with no
 * rectangles only the time remains.
 */
#include "shell/repaint_trace.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quillary::desktop {
namespace {

TEST(RepaintTrace, OneLinePerDrawWithEveryRectangle) {
  std::vector<RepaintRect> rects{{1099, 56, 21, 579}, {284, 635, 716, 20}, {0.5, 0, 1.25, 19}};
  EXPECT_EQ(repaint_line(65430585.84, rects), "65430585.8 1099,56 21x579 284,635 716x20 0.5,0 1.25x19");
  EXPECT_EQ(repaint_line(12, {}), "12.0");
}

}  // namespace
}  // namespace quillary::desktop
