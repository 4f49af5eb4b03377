/*
 * Tests the relaunch steps from the waiting call upward: launch_and_wait against launchers that
 * never answer, drop their completion, answer twice or answer from another thread;
 * relaunch_arguments and current_arguments; spawn_launcher against the probe program, whose output
 * file shows which arguments and descriptors the child received; and app_relaunch, which may
 * request an exit only after a confirmed start. Several tests set RELAUNCH_PROBE_OUT, and one also
 * RELAUNCH_PROBE_FDS, in this process's environment, which the spawned child inherits, so the
 * probe knows where and what to write.
 */
#include "features/relaunch.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "features/test_support.hpp"

namespace quillary::desktop {
namespace {

using namespace testing;
using namespace std::chrono_literals;

TEST(Relaunch, ALauncherThatNeverAnswers) {
  // The launcher copies the completion into this variable, which outlives the call, so the
  // completion is neither answered nor dropped and only the 200 ms deadline can end the wait.
  LaunchCompletion kept;  // held, never called
  const auto start = std::chrono::steady_clock::now();
  auto r = launch_and_wait([&](LaunchCompletion c) { kept = c; }, 200ms);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "io");
  EXPECT_EQ(r.error().message, "LaunchServices did not answer");
  // The error comes only after the full deadline has passed, not earlier.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);

  // Dropping the completion unanswered ends the wait at once.
  const auto t0 = std::chrono::steady_clock::now();
  // Here the launcher's only copy dies when the lambda returns, so the wait ends as a non-answer
  // long before its 10 s deadline; the 5 s bound leaves room for a slow machine.
  auto dropped = launch_and_wait([](LaunchCompletion) {}, 10s);
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().message, "LaunchServices did not answer");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}

TEST(Relaunch, TheFirstAnswerCounts) {
  // The synchronous success is the first answer, so the later error text is ignored and the result
  // is success.
  EXPECT_TRUE(launch_and_wait([](LaunchCompletion c) {
    c(std::nullopt);
    c(std::string("too late"));
  }));
  auto refused = launch_and_wait([](LaunchCompletion c) {
    // The detached thread holds its own copy of the completion; after 20 ms the error text arrives
    // first, so the following success is ignored and the refusal comes back with code io.
    std::thread([c] {
      std::this_thread::sleep_for(20ms);
      c(std::string("The application cannot be opened"));
      c(std::nullopt);
    }).detach();
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "io");
  EXPECT_EQ(refused.error().message, "The application cannot be opened");
}

TEST(Relaunch, ArgumentsLoseOnlyTheAutomationSwitch) {
  // Each exact "--automation" is removed, however often it appears; "--automation=1" differs and
  // stays, and "/x y/q.db" stays a single element despite its space.
  EXPECT_EQ(relaunch_arguments({"--automation", "--db", "/x y/q.db", "--automation", "--automation=1"}),
            (std::vector<std::string>{"--db", "/x y/q.db", "--automation=1"}));
  // This test program was started without arguments, or with gtest's own.
  for (const auto& a : current_arguments()) EXPECT_TRUE(a.starts_with("--gtest")) << a;
}

TEST(Relaunch, SpawnsTheProgramAndConfirmsTheStart) {
  ScratchDir dir;
  const fs::path out = dir / "args.txt";
  ::setenv("RELAUNCH_PROBE_OUT", out.c_str(), 1);
  pid_t child = -1;
  // relaunch_arguments drops the switch, so the probe receives two arguments and writes them one a
  // line: "--x" and "a b".
  auto r = launch_and_wait(
      spawn_launcher(QUILLARY_RELAUNCH_PROBE, relaunch_arguments({"--automation", "--x", "a b"}), &child));
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_GT(child, 0);
  int status = 0;
  // The test reaps the child itself through the id that spawn_launcher stored; exit status 0 means
  // the probe's rename succeeded.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(slurp(out), "--x\na b\n");

  // With no program at that path, the error text is the system's message for ENOENT with its
  // number appended.
  auto missing = launch_and_wait(spawn_launcher(dir / "no-such-program", {}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "io");
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

TEST(Relaunch, TheNewProgramInheritsOnlyTheStandardDescriptors) {
  ScratchDir dir;
  const fs::path out = dir / "fds.txt";
  ::setenv("RELAUNCH_PROBE_OUT", out.c_str(), 1);
  ::setenv("RELAUNCH_PROBE_FDS", "1", 1);
  // A descriptor opened without close-on-exec, as some libraries leave theirs.
  const int leaky = ::open("/dev/null", O_RDONLY);
  // Descriptors 0 to 2 are taken, so this one is at least 3 and would appear in the probe's list
  // if it had been inherited.
  ASSERT_GE(leaky, 3);
  pid_t child = -1;
  auto r = launch_and_wait(spawn_launcher(QUILLARY_RELAUNCH_PROBE, {}, &child));
  ::close(leaky);
  ::unsetenv("RELAUNCH_PROBE_FDS");
  ASSERT_TRUE(r) << r.error().message;
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // An empty file means the probe saw nothing beyond the standard three descriptors, so the leaky
  // one was not passed on.
  EXPECT_EQ(slurp(out), "");
}

TEST(Relaunch, AppRelaunchExitsOnlyAfterASuccessfulStart) {
  std::vector<int> exits;
  auto request_exit = [&](int status) { exits.push_back(status); };
  // An executable path given as an error (ENOENT here) yields not_found before anything is
  // launched.
  auto no_exe = app_relaunch(std::unexpected(ENOENT), {}, request_exit);
  ASSERT_FALSE(no_exe);
  EXPECT_EQ(no_exe.error().code, "not_found");
  EXPECT_EQ(no_exe.error().message, "not running from an app bundle");
  // A path that does not exist fails the launch, and request_exit must still not have been called.
  auto failed = app_relaunch(fs::path("/nonexistent/Quillary"), {}, request_exit);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(exits.empty());

  ScratchDir dir;
  ::setenv("RELAUNCH_PROBE_OUT", (dir / "args.txt").c_str(), 1);
  auto ok = app_relaunch(fs::path(QUILLARY_RELAUNCH_PROBE), {"--automation", "--db", "x"}, request_exit);
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_TRUE(ok->is_null());
  // Exactly one exit request, with status 0, follows the confirmed start.
  EXPECT_EQ(exits, std::vector<int>{0});
  // The new instance runs in a session of its own; wait for its file.
  for (int i = 0; i < 500 && !fs::exists(dir / "args.txt"); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(slurp(dir / "args.txt"), "--db\nx\n");
}

}  // namespace
}  // namespace quillary::desktop
