/*
 * Tests replace_file's guarantees through its after_write hook and the state of the folder
 * afterwards: a failure after the write or at the rename leaves the old target and no temporary
 * file; the temporary file never has group or other bits while the target ends with the expected
 * mode; a link at the target is replaced rather than followed; paths without a file name are
 * refused; and concurrent writers leave one whole content. leftovers lists the folder without the
 * target, so any temporary file left behind shows up in it.
 */
#include "features/replace_file.hpp"

#include <sys/stat.h>

#include <thread>

#include "features/fs_util.hpp"
#include "features/test_support.hpp"

namespace quillary::desktop {
namespace {

using namespace testing;

// Entries of the folder other than the target: the temporary files a write left behind.
std::vector<std::string> leftovers(const fs::path& dir, const std::string& target) {
  std::vector<std::string> out;
  for (auto& name : listing(dir)) {
    if (name != target) out.push_back(name);
  }
  return out;
}

TEST(ReplaceFile, AFailureAfterTheWriteLeavesTheOldFileAndNoTemporaryFile) {
  ScratchDir dir;
  const auto target = dir / "config.json";
  spit(target, "old bytes\n");
  ::chmod(target.c_str(), 0640);

  ReplaceOptions options;
  fs::path seen_temp;
  // The hook sees the fully written temporary file and then fails; replace_file must return that
  // error, remove the temporary file and keep the old content and its 0640 mode.
  options.after_write = [&](const fs::path& temp) -> Result<void> {
    seen_temp = temp;
    EXPECT_EQ(slurp(temp), "new bytes");
    return fail(codes::io, "disk on fire");
  };
  auto r = replace_file(target, "new bytes", options);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "io");
  EXPECT_EQ(r.error().message, "disk on fire");
  EXPECT_EQ(slurp(target), "old bytes\n");
  EXPECT_EQ(mode_of(target), 0640u);
  EXPECT_FALSE(fs::exists(seen_temp));
  EXPECT_TRUE(leftovers(dir.path(), "config.json").empty());
}

TEST(ReplaceFile, AFailedRenameRemovesTheTemporaryFile) {
  ScratchDir dir;
  // A non-empty folder at the target: the rename fails after the data is written.
  spit(dir / "busy" / "inside", "x");
  // Renaming a regular file over a non-empty folder fails only at the last step, so this exercises
  // the cleanup after a complete write.
  auto r = replace_file(dir / "busy", "data");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "io");
  // Only the form of the message is checked, since the exact error number depends on the system's
  // rename.
  EXPECT_NE(r.error().message.find("(os error "), std::string::npos) << r.error().message;
  EXPECT_EQ(leftovers(dir.path(), "busy"), std::vector<std::string>{});
  EXPECT_EQ(slurp(dir / "busy" / "inside"), "x");
}

TEST(ReplaceFile, TheTemporaryFileIsNeverWiderThan0600AndTheTargetKeepsItsMode) {
  const unsigned mask = current_umask();
  struct Case {
    const char* what;
    std::optional<unsigned> existing;  // the target's mode before, none when absent
    ReplaceOptions options;
    unsigned expected;
  };
  ReplaceOptions export_like;
  export_like.new_file_mode = 0666;
  export_like.new_file_mode_less_umask = true;
  ReplaceOptions state_like;
  state_like.style = TempNameStyle::plain_tmp;
  // Existing targets keep their own bits, including the read-only 0400; new files get the options'
  // mode, 0600 by default and 0666 less the umask for the export case.
  const Case cases[] = {
      {"0600 target", 0600, {}, 0600},
      {"0640 target", 0640, {}, 0640},
      {"0644 target", 0644, {}, 0644},
      {"0400 target", 0400, {}, 0400},
      {"new configuration file", std::nullopt, {}, 0600},
      {"new state file", std::nullopt, state_like, 0600},
      {"new export", std::nullopt, export_like, 0666 & ~mask},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const auto target = dir / "file.json";
    if (c.existing) {
      spit(target, "before");
      ::chmod(target.c_str(), *c.existing);
    }
    ReplaceOptions options = c.options;
    unsigned temp_mode = 0;
    std::string temp_name;
    options.after_write = [&](const fs::path& temp) -> Result<void> {
      temp_mode = mode_of(temp);
      temp_name = temp.filename().string();
      return {};
    };
    ASSERT_TRUE(replace_file(target, "after", options));
    // 0177 covers the owner's execute bit and every group and other bit, so only 0600 or narrower
    // passes.
    EXPECT_EQ(temp_mode & 0177, 0u) << std::oct << temp_mode;
    EXPECT_EQ(mode_of(target), c.expected) << std::oct << mode_of(target);
    EXPECT_EQ(slurp(target), "after");
    const std::string suffix = c.options.style == TempNameStyle::plain_tmp ? ".tmp" : ".quillary-tmp";
    // The temporary name starts with a dot, the target's name and this process's id, and ends with
    // the suffix of the chosen style.
    EXPECT_TRUE(temp_name.starts_with(".file.json." + std::to_string(::getpid()) + ".")) << temp_name;
    EXPECT_TRUE(temp_name.ends_with(suffix)) << temp_name;
    EXPECT_TRUE(leftovers(dir.path(), "file.json").empty());
  }
}

TEST(ReplaceFile, ALinkAtTheTargetIsReplacedByARegularFileWithTheLinkedFilesMode) {
  ScratchDir dir;
  spit(dir / "real.json", "real");
  ::chmod((dir / "real.json").c_str(), 0640);
  // link.json points at real.json with mode 0640; afterwards link.json must be a regular file with
  // 0640 while real.json keeps its old bytes.
  fs::create_symlink(dir / "real.json", dir / "link.json");
  ASSERT_TRUE(replace_file(dir / "link.json", "new"));
  EXPECT_FALSE(fs::is_symlink(dir / "link.json"));
  EXPECT_EQ(slurp(dir / "link.json"), "new");
  EXPECT_EQ(mode_of(dir / "link.json"), 0640u);
  EXPECT_EQ(slurp(dir / "real.json"), "real");
}

TEST(ReplaceFile, APathWithoutFileNameIsRefused) {
  // "" and "some/dir/" have an empty file name, while "." and ".." are refused by name.
  for (const char* p : {"", "some/dir/", "..", "."}) {
    auto r = replace_file(p, "x");
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().code, "io");
    EXPECT_EQ(r.error().message, "no file name");
  }
}

TEST(ReplaceFile, ConcurrentWritersOfOneTargetNeverMixTheirBytes) {
  ScratchDir dir;
  const auto target = dir / "export.json";
  // Strings of 1 MiB make a torn or mixed write visible: the final file must equal one of them in
  // full.
  const std::string a(1 << 20, 'a');
  const std::string b(1 << 20, 'b');
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      // Eight threads each writing five times give 40 replacements of one target; odd i writes the
      // 'a' string and even i the 'b' string.
      for (int k = 0; k < 5; ++k) EXPECT_TRUE(replace_file(target, i % 2 ? a : b));
    });
  }
  for (auto& t : threads) t.join();
  const std::string final_text = slurp(target);
  EXPECT_TRUE(final_text == a || final_text == b);
  EXPECT_TRUE(leftovers(dir.path(), "export.json").empty());
}

}  // namespace
}  // namespace quillary::desktop
