/*
 * Starts a new instance of the program and asks this one to exit only after the new one has
 * started. app_relaunch removes --automation from the arguments, builds a spawn_launcher and
 * passes it to launch_and_wait. That function hands the launcher a completion callback and waits
 * on a Channel until the callback reports or the deadline passes; only on success is
 * request_exit(0) called. spawn_launcher detects a successful exec through a close-on-exec pipe,
 * whose read end sees end of file when the child replaces its image. Sender makes sure the waiter
 * wakes even if the completion is dropped without being called.
 */
#include "features/relaunch.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "features/fs_util.hpp"

extern char** environ;

namespace quillary::desktop {

namespace {

// State shared by launch_and_wait and the completion. Its fields, and the Sender's used flag, are
// read and written under m, and changes wake the waiter through cv.
struct Channel {
  std::mutex m;
  std::condition_variable cv;
  bool answered = false;  // the first call came
  bool closed = false;    // dropped without a call
  std::optional<std::string> error;
};

// The sending end: shared by every copy of the completion; its destruction closes the channel.
struct Sender {
  explicit Sender(std::shared_ptr<Channel> c) : ch(std::move(c)) {}
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  std::shared_ptr<Channel> ch;
  bool used = false;
  // Only the first call is recorded; later calls through any copy of the completion are ignored.
  void send(std::optional<std::string> error) {
    std::lock_guard<std::mutex> l(ch->m);
    if (used) return;
    used = true;
    ch->answered = true;
    ch->error = std::move(error);
    ch->cv.notify_all();
  }
  // Runs when the last copy of the completion is destroyed. If it was never called, the channel is
  // marked closed, so the waiter stops at once instead of sleeping until the deadline.
  ~Sender() {
    std::lock_guard<std::mutex> l(ch->m);
    if (!used) ch->closed = true;
    ch->cv.notify_all();
  }
};

// Closes, in the new instance only, every descriptor of this process beyond the standard three
// that would otherwise survive the exec (libraries open some without close-on-exec); they would
// pile up with every relaunch. `keep` are left alone (the confirmation pipe is close-on-exec).
void close_inherited_descriptors(posix_spawn_file_actions_t& actions, std::initializer_list<int> keep) {
  // Each numeric entry of /proc/self/fd names an open descriptor. The directory's own descriptor
  // is skipped, because it is closed right after the scan.
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return;
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // Names that are not numbers, such as "." and "..", fail the strtol check. Descriptors 0 to 2
    // stay as the child's standard streams.
    if (end == entry->d_name || *end != '\0' || fd < 3 || fd == own) continue;
    if (std::find(keep.begin(), keep.end(), fd) != keep.end()) continue;
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    // Only descriptors without FD_CLOEXEC get an explicit close; the others close at exec anyway.
    if (flags >= 0 && !(flags & FD_CLOEXEC)) posix_spawn_file_actions_addclose(&actions, static_cast<int>(fd));
  }
  ::closedir(dir);
}

}  // namespace

Result<void> launch_and_wait(const Launcher& launcher, std::chrono::milliseconds deadline) {
  auto ch = std::make_shared<Channel>();
  // The deadline is fixed before the launcher runs, so time spent inside a synchronous launcher
  // counts against it.
  const auto until = std::chrono::steady_clock::now() + deadline;
  {
    // The block drops the local shared_ptr, so the Sender lives only as long as the copies the
    // launcher keeps. A launcher that keeps none closes the channel as soon as it returns.
    auto sender = std::make_shared<Sender>(ch);
    launcher([sender](std::optional<std::string> error) { sender->send(std::move(error)); });
  }
  std::unique_lock<std::mutex> l(ch->m);
  // The predicate guards against spurious wakeups. The wait ends when the channel is answered or
  // closed, or when the time is up.
  ch->cv.wait_until(l, until, [&] { return ch->answered || ch->closed; });
  // An unanswered channel means the completion was dropped without a call or the deadline passed;
  // both cases give the same io message.
  if (!ch->answered) return fail(codes::io, kLaunchNoAnswer);
  if (ch->error) return fail(codes::io, *ch->error);
  return {};
}

std::vector<std::string> relaunch_arguments(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  // Only entries exactly equal to "--automation" are removed. For example {"--automation", "a.db"}
  // becomes {"a.db"}.
  std::copy_if(args.begin(), args.end(), std::back_inserter(out), [](const std::string& a) { return a != "--automation"; });
  return out;
}

std::vector<std::string> current_arguments() {
  std::vector<std::string> out;
  // /proc/self/cmdline holds the arguments separated by NUL bytes. The first one is the program
  // name and is skipped; if the read fails, the list is empty.
  auto text = read_whole_file("/proc/self/cmdline");
  if (!text) return out;
  std::size_t start = 0;
  bool first = true;
  while (start < text->size()) {
    std::size_t end = text->find('\0', start);
    // A last argument without a trailing NUL still counts. For example "prog\0-x\0" gives {"-x"}.
    if (end == std::string::npos) end = text->size();
    if (!first) out.push_back(text->substr(start, end - start));
    first = false;
    start = end + 1;
  }
  return out;
}

Launcher spawn_launcher(std::filesystem::path exe, std::vector<std::string> args, pid_t* spawned) {
  return [exe = std::move(exe), args = std::move(args), spawned](LaunchCompletion done) {
    int pipe_fds[2];
    // The pipe is close-on-exec, so the child's write end disappears exactly when the new program
    // starts.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
      done(system_error_text(errno));
      return;
    }
    std::vector<char*> argv;
    std::string name = exe.string();
    argv.push_back(name.data());
    // The arguments are copied so argv can point at mutable buffers without touching the captured
    // strings, which leaves the launcher callable more than once.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with no blocked signals and with SIGPIPE and SIGCHLD at their defaults,
    // whatever this process set. SETSID puts it in a new session of its own.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    close_inherited_descriptors(actions, {pipe_fds[0], pipe_fds[1]});
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, exe.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(pipe_fds[1]);
    // posix_spawn returns its error number instead of setting errno.
    if (rc != 0) {
      ::close(pipe_fds[0]);
      done(system_error_text(rc));
      return;
    }
    if (spawned) *spawned = pid;
    // The child's copy of the write end closes when it executes the new program: end of file.
    char byte;
    ssize_t n;
    do {
      n = ::read(pipe_fds[0], &byte, 1);
    } while (n < 0 && errno == EINTR);
    ::close(pipe_fds[0]);
    // A read of 0 bytes is end of file, meaning the exec succeeded. Any other outcome is reported
    // as a failed start.
    if (n != 0) {
      done(std::string("the new instance did not start"));
      return;
    }
    done(std::nullopt);
  };
}

Result<nlohmann::ordered_json> app_relaunch(const std::expected<std::filesystem::path, int>& exe,
                                            const std::vector<std::string>& args,
                                            const std::function<void(int status)>& request_exit,
                                            std::chrono::milliseconds deadline) {
  // Without a known executable path there is nothing to start, so this fails with not_found before
  // spawning.
  if (!exe) return fail(codes::not_found, kNoExecutable);
  if (auto started = launch_and_wait(spawn_launcher(*exe, relaunch_arguments(args)), deadline); !started) {
    return std::unexpected(started.error());
  }
  // Exit is requested only after the new instance has confirmed its start. The caller then
  // receives null as the JSON result.
  request_exit(0);
  return nullptr;
}

}  // namespace quillary::desktop
