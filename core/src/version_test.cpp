/*
 * Checks that version() returns the QUILLARY_VERSION string the build defines.
 */
#include "quillary/version.hpp"

#include <gtest/gtest.h>

TEST(Version, MatchesTheBuild) { EXPECT_EQ(quillary::version(), QUILLARY_VERSION); }
