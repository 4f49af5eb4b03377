#pragma once
// Golden files for tests: a file's whole text, and a comparison of a produced text with its golden
// file that QUILLARY_WRITE_GOLDEN=1 turns into rewriting the file (only when a form is meant to
// change; the diff then shows what changed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace quillary::testing {

// The whole text of the file at `p` (empty when it cannot be read).
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Expects `text` to equal the golden file at `golden`, after rewriting it when asked to.
inline void expect_golden_text(const std::string& text, const std::filesystem::path& golden) {
  if (const char* w = std::getenv("QUILLARY_WRITE_GOLDEN"); w && std::string_view(w) == "1") {
    std::ofstream(golden, std::ios::binary) << text;
  }
  EXPECT_EQ(text, read_file(golden)) << "golden file " << golden.filename();
}

}  // namespace quillary::testing
