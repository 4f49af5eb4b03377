/*
 * Tests parse_paint_report. A well-formed report is read exactly, and each refused input breaks
 * one rule: not an object, a missing member, a member that is not a number, an origin not above
 * zero, a negative paint, or a paint more than a day after the origin.
 */
#include "shell/startup_trace.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quillary::desktop {
namespace {

TEST(PaintReport, ReadsTheOriginAndThePaintTime) {
  auto report = parse_paint_report(nlohmann::json::parse(R"({"origin": 1765700000123.5, "paint": 412.25})"));
  ASSERT_TRUE(report);
  EXPECT_DOUBLE_EQ(report->origin_ms, 1765700000123.5);
  EXPECT_DOUBLE_EQ(report->paint_ms, 412.25);
}

TEST(PaintReport, RefusesWhatIsNotAReport) {
  for (const char* text : {
           R"(null)",
           R"([1765700000123, 400])",
           R"({"origin": 1765700000123})",
           R"({"paint": 400})",
           R"({"origin": "1765700000123", "paint": 400})",
           R"({"origin": 1765700000123, "paint": true})",
           R"({"origin": 0, "paint": 400})",
           R"({"origin": -5, "paint": 400})",
           R"({"origin": 1765700000123, "paint": -1})",
           R"({"origin": 1765700000123, "paint": 86400001})",
       }) {
    // Streaming text names the failing input in the message.
    EXPECT_FALSE(parse_paint_report(nlohmann::json::parse(text))) << text;
  }
}

}  // namespace
}  // namespace quillary::desktop
