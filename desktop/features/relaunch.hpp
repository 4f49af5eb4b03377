#pragma once
// Relaunching the program: start a new instance of this executable with the same arguments
// (without --automation), wait until the system confirms the start (at most 10 s), then ask the
// running instance to exit with status 0. On any failure the running instance stays.
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/error.hpp"

namespace quillary::desktop {

// The launch's answer: none when the new instance started, else the system's error text. Only
// the first call counts; dropping every copy without a call counts as no answer.
using LaunchCompletion = std::function<void(std::optional<std::string> error)>;
// Starts the new instance and calls the completion (now or later, on any thread).
using Launcher = std::function<void(LaunchCompletion completion)>;

inline constexpr char kLaunchNoAnswer[] = "LaunchServices did not answer";
inline constexpr char kNoExecutable[] = "not running from an app bundle";
inline constexpr std::chrono::milliseconds kLaunchDeadline{10000};

// Runs the launcher and waits for its completion until `deadline` (monotonic clock). Failures:
// code "io", kLaunchNoAnswer (no answer in time, or the completion dropped unanswered), or the
// error text the completion sent.
Result<void> launch_and_wait(const Launcher& launcher, std::chrono::milliseconds deadline = kLaunchDeadline);

// The arguments for the new instance: `args` (without the program name) less every
// "--automation".
std::vector<std::string> relaunch_arguments(const std::vector<std::string>& args);
// This process's arguments after the program name (/proc/self/cmdline).
std::vector<std::string> current_arguments();

// A launcher that posix_spawns `exe` with `args` in a session of its own and confirms the start
// through a close-on-exec pipe (it reads end-of-file once the new program has replaced the child).
// The new program gets only the standard input, output and error of this process's descriptors.
// The child's id is stored in `spawned` when given.
Launcher spawn_launcher(std::filesystem::path exe, std::vector<std::string> args, pid_t* spawned = nullptr);

// `app_relaunch`: without an executable path "not_found" kNoExecutable; else launches it with
// this process's arguments (less --automation), and on success calls `request_exit(0)` and
// answers null.
Result<nlohmann::ordered_json> app_relaunch(const std::expected<std::filesystem::path, int>& exe,
                                            const std::vector<std::string>& args,
                                            const std::function<void(int status)>& request_exit,
                                            std::chrono::milliseconds deadline = kLaunchDeadline);

}  // namespace quillary::desktop
