// Start-up of the real program: failures before and during the setup step, and what a clean start
// writes on stderr. Starts needing a display run under their own virtual display: an Xvfb that
// picks a free display number itself (-displayfd), so that tests running at the same time never
// race for one number (xvfb-run -a can, and the loser's client then meets the winner's
// authorization and prints about it).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <fstream>
#include <sstream>
#include <thread>

#include <quillary/store.hpp>

#include "test_support.hpp"

namespace quillary::desktop {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

bool have_xvfb() { return ::access("/usr/bin/Xvfb", X_OK) == 0; }

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A virtual display of its own for as long as the object lives.
class PrivateDisplay {
 public:
  PrivateDisplay() {
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      int devnull = ::open("/dev/null", O_RDWR);
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      std::string fd = std::to_string(ready[1]);
      ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ready[1]);
    std::string number;
    char c;
    while (::read(ready[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    ::close(ready[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    name_ = ":" + number;
  }
  ~PrivateDisplay() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// One run of the program with a clean environment: HOME, XDG folders and QUILLARY_DB in `dir`.
class Program {
 public:
  Program(const TempDir& dir, std::vector<std::string> args, bool with_display, std::vector<std::string> extra_env = {}) {
    std::filesystem::create_directories(dir / "home");
    std::vector<std::string> env = {
        "PATH=/usr/bin:/bin",
        "HOME=" + (dir / "home").string(),
        "XDG_CONFIG_HOME=" + (dir / "home" / ".config").string(),
        "XDG_CACHE_HOME=" + (dir / "home" / ".cache").string(),
        "XDG_DATA_HOME=" + (dir / "home" / ".local" / "share").string(),
        "QUILLARY_DB=" + (dir / "quillary.db").string(),
        "NO_AT_BRIDGE=1",
        "LANG=C.UTF-8",
    };
    if (with_display) {
      display_.emplace();
      env.push_back("DISPLAY=" + display_->name());
    }
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<std::string> argv = {QUILLARY_BIN};
    argv.insert(argv.end(), args.begin(), args.end());

    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(err[1], 2);
      int devnull = ::open("/dev/null", O_RDWR);
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::setpgid(0, 0);
      std::vector<char*> a, e;
      for (auto& s : argv) a.push_back(s.data());
      a.push_back(nullptr);
      for (auto& s : env) e.push_back(s.data());
      e.push_back(nullptr);
      ::execve(a[0], a.data(), e.data());
      ::_exit(127);
    }
    ::close(err[1]);
    fd_ = err[0];
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~Program() {
    if (pid_ > 0 && !status_) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }

  // Reads stderr until `text` appears or `timeout` passes.
  bool wait_for(const std::string& text, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (stderr_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      pump(50);
    }
    return true;
  }

  void terminate() { ::kill(pid_, SIGTERM); }

  // Waits for the end and answers the exit status.
  int wait(std::chrono::milliseconds timeout = 30s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
      int st = 0;
      pid_t r = ::waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        break;
      }
      if (std::chrono::steady_clock::now() > end) {
        ADD_FAILURE() << "the program did not end; stderr so far:\n" << stderr_;
        return -1;
      }
      pump(20);
    }
    while (pump(0)) {
    }
    return *status_;
  }

  const std::string& err() const { return stderr_; }

 private:
  bool pump(int ms) {
    pollfd p{fd_, POLLIN, 0};
    ::poll(&p, 1, ms);
    char buf[4096];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) stderr_.append(buf, static_cast<std::size_t>(n));
    return n > 0;
  }

  std::optional<PrivateDisplay> display_;  // outlives the program: destroyed after it
  pid_t pid_ = -1;
  int fd_ = -1;
  std::optional<int> status_;
  std::string stderr_;
};

TEST(StartUp, WithoutADisplayTheProgramEndsBeforeTouchingTheDatabase) {
  TempDir dir;
  {
    Program p(dir, {}, false);
    EXPECT_EQ(p.wait(), 1);
    EXPECT_EQ(p.err(), "error while running Quillary: no display: neither DISPLAY nor WAYLAND_DISPLAY is set\n");
  }
  {
    Program p(dir, {}, false, {"DISPLAY=:65000"});
    EXPECT_EQ(p.wait(), 1);
    EXPECT_EQ(p.err(), "error while running Quillary: cannot open display :65000\n");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "quillary.db"));
}

TEST(StartUp, AnUnknownOptionIsRefused) {
  TempDir dir;
  Program p(dir, {"--frobnicate"}, false);
  EXPECT_EQ(p.wait(), 2);
  EXPECT_EQ(p.err(), "Quillary: unknown option --frobnicate\n");
}

TEST(StartUp, ADatabaseOfANewerSchemaEndsStartUpAndStaysUntouched) {
  if (!have_xvfb()) GTEST_SKIP() << "not on this machine: Xvfb is not installed";
  TempDir dir;
  const auto db = dir / "quillary.db";
  {
    auto store = open_store(db);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->exec("PRAGMA user_version = 2"));
  }
  const std::string before = read_file(db);
  Program p(dir, {}, true);
  EXPECT_EQ(p.wait(), 1);
  EXPECT_EQ(p.err(), "[quillary] database: " + db.string() +
                         "\nFailed to setup app: cannot open the Quillary database: schema_too_new: database schema v2 "
                         "is newer than this build (v1)\n");
  EXPECT_EQ(read_file(db), before);
  EXPECT_FALSE(std::filesystem::exists(dir / "home" / ".config" / "com.vorn.quillary" / ".window-state.json"))
      << "a failed start saves no window state";
}

TEST(StartUp, ACleanSecondStartOnTheSameDayWritesOneLine) {
  if (!have_xvfb()) GTEST_SKIP() << "not on this machine: Xvfb is not installed";
  TempDir dir;
  const std::string db_line = "[quillary] database: " + (dir / "quillary.db").string() + "\n";
  {
    Program first(dir, {}, true);
    ASSERT_TRUE(first.wait_for("[quillary] backup written: ", 20s)) << first.err();
    first.terminate();
    EXPECT_EQ(first.wait(), 0);
  }
  // The file is opened and backed up beside the window's start: a close that comes before the rest
  // of setup has run still keeps where the window was.
  EXPECT_TRUE(std::filesystem::exists(dir / "home" / ".config" / "com.vorn.quillary" / ".window-state.json"));
  Program second(dir, {}, true);
  ASSERT_TRUE(second.wait_for(db_line, 20s)) << second.err();
  std::this_thread::sleep_for(1500ms);  // the page loads; nothing more may be written
  second.terminate();
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(second.err(), db_line);
  EXPECT_TRUE(std::filesystem::exists(dir / "home" / ".config" / "com.vorn.quillary" / ".window-state.json"));
}

}  // namespace
}  // namespace quillary::desktop
