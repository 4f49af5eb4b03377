// The test build's scripted dialogs: the answers file, read again at every request, and the log of
// what each dialog was asked.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../app/test_support.hpp"
#include "test_build/test_build.hpp"

namespace quillary::desktop {
namespace {

using testing::TempDir;

void write(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

TEST(ScriptedDialogs, AnswersFromTheFileAsItStandsAtEachRequest) {
  TempDir dir;
  const auto answers = dir / "answers.json";
  ScriptedDialogs dialogs(answers);

  struct Case {
    std::string file;
    std::optional<std::string> save, folder;  // expected paths; none: cancelled
  };
  for (const auto& c : std::vector<Case>{
           {R"({"save": "/tmp/a.json", "folder": "/tmp/f"})", "/tmp/a.json", "/tmp/f"},
           {R"({"save": null})", std::nullopt, std::nullopt},
           {R"({})", std::nullopt, std::nullopt},
       }) {
    write(answers, c.file);
    auto save = dialogs.save_file("Quillary Export 2026-03-10.json", {{"JSON", {"json"}}});
    ASSERT_TRUE(save) << c.file;
    EXPECT_EQ(save->has_value(), c.save.has_value()) << c.file;
    if (c.save) {
      EXPECT_EQ(**save, *c.save);
    }
    auto folder = dialogs.pick_folder();
    ASSERT_TRUE(folder) << c.file;
    EXPECT_EQ(folder->has_value(), c.folder.has_value()) << c.file;
  }

  // A broken answers file is a failure of the dialog, never a silent cancel.
  for (const std::string text : {R"({"save": 5})", "[]", "not json"}) {
    write(answers, text);
    auto save = dialogs.save_file("x.json", {});
    ASSERT_FALSE(save) << text;
    EXPECT_EQ(save.error().code, "io");
  }
  std::filesystem::remove(answers);
  EXPECT_FALSE(dialogs.pick_folder());

  std::ifstream log(dir / "answers.json.requests");
  std::string first;
  std::getline(log, first);
  EXPECT_EQ(first, R"({"dialog":"save","filters":[{"extensions":["json"],"name":"JSON"}],"proposedName":"Quillary Export 2026-03-10.json"})");
}

}  // namespace
}  // namespace quillary::desktop
