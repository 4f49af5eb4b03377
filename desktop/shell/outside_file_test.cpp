// Reading files the program does not own: only regular files, never waiting on what stands at the
// path, and never more than the bound.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "shell/outside_file.hpp"

namespace quillary::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Folder {
  fs::path path;
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "qy-outside-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path = pattern;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

TEST(OutsideFile, OnlyRegularFilesWithinTheBoundAreRead) {
  Folder dir;
  ASSERT_FALSE(dir.path.empty());
  write(dir.path / "plain", "{\"a\": 1}");
  write(dir.path / "at-bound", std::string(64, 'x'));
  write(dir.path / "over-bound", std::string(65, 'x'));
  fs::create_directory(dir.path / "folder");
  ASSERT_EQ(::mkfifo((dir.path / "pipe").c_str(), 0600), 0);
  fs::create_symlink(dir.path / "plain", dir.path / "link-to-plain");
  fs::create_symlink(dir.path / "pipe", dir.path / "link-to-pipe");
  struct Case {
    const char* name;
    std::optional<std::string> text;  // the contents read, or none when refused
    int err;
    std::string refusal;
  };
  const Case cases[] = {
      {"plain", "{\"a\": 1}", 0, ""},
      {"link-to-plain", "{\"a\": 1}", 0, ""},
      {"at-bound", std::string(64, 'x'), 0, ""},
      {"over-bound", std::nullopt, 0, "larger than 64 bytes"},
      {"folder", std::nullopt, 0, "not a regular file"},
      {"pipe", std::nullopt, 0, "not a regular file"},
      {"link-to-pipe", std::nullopt, 0, "not a regular file"},
      {"missing", std::nullopt, ENOENT, "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A reader that waited on the pipe would never come back: it is given a writer after a while,
    // so that the test fails rather than hangs.
    auto read = std::async(std::launch::async, [&] { return read_outside_file(dir.path / c.name, 64); });
    if (read.wait_for(10s) != std::future_status::ready) {
      const int fd = ::open((dir.path / "pipe").c_str(), O_WRONLY);
      if (fd >= 0) ::close(fd);
      ADD_FAILURE() << "the read waited on what stands at the path";
    }
    auto got = read.get();
    if (c.text) {
      ASSERT_TRUE(got) << got.error().text;
      EXPECT_EQ(*got, *c.text);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().err, c.err);
      EXPECT_EQ(got.error().text, c.refusal);
    }
  }
  // The default bound.
  EXPECT_EQ(read_outside_file(dir.path / "plain").value(), "{\"a\": 1}");
  write(dir.path / "large", std::string(OUTSIDE_FILE_LIMIT + 1, ' '));
  EXPECT_EQ(read_outside_file(dir.path / "large").error().text, "larger than 16 MiB");
}

}  // namespace
}  // namespace quillary::desktop
