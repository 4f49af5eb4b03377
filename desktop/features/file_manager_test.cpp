// The file-manager reveal on a private session bus (dbus-daemon), with a stand-in FileManager1
// service, and its fallback to the default handler for folders (a .desktop file in a scratch
// XDG data folder).
#include "features/file_manager.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <thread>

#include "features/test_support.hpp"

// Spawned children get this process's environment, so they see the XDG folders and the bus address
// set by Desktop.
extern char** environ;

namespace quillary::desktop {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// Folder of helper files for the tests, fixed at build time.
const fs::path kTestdata = QUILLARY_FEATURES_TESTDATA;

// A child process whose first output line is read; stopped with the object.
class Child {
 public:
  // Spawns argv[0] through PATH, with stdout on a pipe and stderr sent to /dev/null, then blocks
  // until the first line arrives or the pipe closes. A failed pipe or spawn leaves first_line
  // empty.
  explicit Child(std::vector<std::string> argv) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent's write end is closed first, so fgets sees end of file if the child exits without
    // writing instead of blocking forever.
    out_ = ::fdopen(out[0], "r");
    char line[4096];
    if (out_ && std::fgets(line, sizeof line, out_)) {
      first_line_ = line;
      while (!first_line_.empty() && first_line_.back() == '\n') first_line_.pop_back();
    }
  }
  // Stops the child with SIGTERM and reaps it before closing the pipe. A failed spawn leaves pid_
  // at -1 and skips the kill.
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_) std::fclose(out_);
  }
  const std::string& first_line() const { return first_line_; }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  std::string first_line_;
};

// A scratch home with XDG folders of its own and a private session bus.
struct Desktop {
  ScratchDir dir;
  std::unique_ptr<Child> bus;
  Desktop() {
    // Points every XDG folder at the scratch home, so the MIME defaults and .desktop files GIO
    // sees come only from the test.
    for (const char* sub : {"data", "config", "system-data"}) fs::create_directories(dir / sub);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (dir / "system-data").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (dir / "config").c_str(), 1);
    // --print-address=1 writes the bus address to stdout, which Child reads as its first line.
    // That address then becomes the session bus for this process and for the children it spawns
    // later.
    bus = std::make_unique<Child>(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"});
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->first_line().c_str(), 1);
  }
  // The address is unset before the bus member stops the daemon, so a later test cannot reach a
  // bus that is gone.
  ~Desktop() { ::unsetenv("DBUS_SESSION_BUS_ADDRESS"); }
};

// Polls up to 500 times at 10 ms intervals (about 5 s) for a non-empty log, then waits 20 ms more
// so a write in progress can finish before the log is read.
std::string wait_for(const fs::path& log) {
  for (int i = 0; i < 500; ++i) {
    if (fs::exists(log) && fs::file_size(log) > 0) break;
    std::this_thread::sleep_for(10ms);
  }
  std::this_thread::sleep_for(20ms);
  return slurp(log);
}

TEST(FileManager, ShowItemsGetsTheCanonicalFileUri) {
  Desktop d;
  ASSERT_FALSE(d.bus->first_line().empty()) << "dbus-daemon did not start";
  const fs::path log = d.dir / "show-items.log";
  Child fm({"/usr/bin/python3", (kTestdata / "fake_file_manager.py").string(), log.string()});
  ASSERT_EQ(fm.first_line(), "ready");

  // A space and a non-ASCII letter in the path check that the URI sent over the bus is escaped
  // exactly as file_uri escapes it.
  const fs::path file = d.dir / "data folder" / "quillary é.db";
  spit(file, "db");
  const fs::path canonical = fs::canonical(file);
  ASSERT_TRUE(show_in_file_manager(canonical));
  EXPECT_EQ(wait_for(log), file_uri(canonical) + "\n");

  // Through reveal_path: the database of a reveal state.
  RevealState state(file);
  // reveal_path with the same file calls the revealer a second time, so the log must then hold the
  // URI twice.
  ASSERT_TRUE(reveal_path(state, file.string(), file_manager_revealer()));
  EXPECT_EQ(slurp(log), file_uri(canonical) + "\n" + file_uri(canonical) + "\n");
}

TEST(FileManager, WithoutAFileManagerTheFolderGoesToTheFolderHandler) {
  Desktop d;
  ASSERT_FALSE(d.bus->first_line().empty()) << "dbus-daemon did not start";
  const fs::path log = d.dir / "opened.log";
  const fs::path logger = d.dir / "folder-logger.sh";
  // A shell script that appends its first argument to the log serves as the folder handler.
  spit(logger, "#!/bin/sh\necho \"$1\" >> '" + log.string() + "'\n");
  fs::permissions(logger, fs::perms::owner_all);
  spit(d.dir / "data" / "applications" / "quillary-test-folders.desktop",
       "[Desktop Entry]\nType=Application\nName=Folder logger\nNoDisplay=true\nMimeType=inode/directory;\n"
       "Exec=" + logger.string() + " %u\n");
  // mimeapps.list in XDG_CONFIG_HOME makes that entry the default application for inode/directory.
  spit(d.dir / "config" / "mimeapps.list", "[Default Applications]\ninode/directory=quillary-test-folders.desktop\n");

  const fs::path file = d.dir / "exports" / "Quillary Export.json";
  spit(file, "{}");
  // Nothing owns FileManager1 on the private bus, so ShowItems fails and the folder fallback has
  // to run.
  auto r = show_in_file_manager(fs::canonical(file));
  ASSERT_TRUE(r) << r.error().message;
  const std::string opened = wait_for(log);
  const fs::path folder = fs::canonical(d.dir / "exports");
  // Either form is accepted: with %u the handler may receive the folder as a file URI or as a
  // plain path.
  EXPECT_TRUE(opened == file_uri(folder) + "\n" || opened == folder.string() + "\n") << opened;
}

TEST(FileManager, NeitherAFileManagerNorAFolderHandlerIsAnIoError) {
  Desktop d;
  spit(d.dir / "x.db", "db");
  // No FileManager1 service and no folder handler exist here, so both attempts fail and the io
  // error of the fallback comes back.
  auto r = show_in_file_manager(fs::canonical(d.dir / "x.db"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "io");
  EXPECT_FALSE(r.error().message.empty());
}

}  // namespace
}  // namespace quillary::desktop
