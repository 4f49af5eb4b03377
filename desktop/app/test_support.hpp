/*
 * FakeApp gathers one fake behind each AppHandle facility, except the task runtime and state
 * registry, which are real. Main-thread posts run at once on the caller's thread, while tasks go
 * to four real worker threads. ProgramBridge routes page commands through the program's command
 * table and shell commands to run_shell_command. call_bridge turns the bridge's answer callback
 * into a blocking Answer. The fakes keep what they were asked in public fields, and tests set
 * their answers the same way, locking `mutex` where a fake has one.
 */
#pragma once
// Fakes for the program's tests: an application handle with a real task runtime and state
// registry, a window whose snapshot the test sets, recording facilities, and a way to call a
// command through the bridge and wait for its answer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <quillary/json.hpp>

#include "commands.hpp"
#include "shell/app_handle.hpp"
#include "shell/bridge.hpp"
#include "shell/origin.hpp"
#include "shell/shell_commands.hpp"

namespace quillary::desktop::testing {

// post runs fn synchronously under a recursive mutex. Posts from different threads are therefore
// serialized, and a post made from inside fn on the same thread can take the lock again without
// deadlock.
class InlineMainThread : public MainThread {
 public:
  bool post(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    fn();
    return true;
  }
  bool on_main() const override { return true; }

 private:
  std::recursive_mutex mutex_;
};

// Each query returns its atomic flag unless the matching *_fails flag is set. The watcher thread
// may read these while the test thread changes them.
class FakeWindow : public Window {
 public:
  explicit FakeWindow(std::string label = "main") : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  Result<bool> is_visible() const override { return query(visible_fails, visible); }
  Result<bool> is_minimized() const override { return query(minimized_fails, minimized); }
  Result<bool> is_maximized() const override { return query(maximized_fails, maximized); }
  Result<void> maximize() override { return act("maximize", [&] { maximized = true; }); }
  Result<void> unmaximize() override { return act("unmaximize", [&] { maximized = false; }); }
  Result<void> minimize() override { return act("minimize", [&] { minimized = true; }); }
  Result<void> set_theme(std::optional<Theme> t) override {
    return act("set_theme", [&] { theme = t; });
  }
  void emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(std::string(event), payload);
  }

  // Atomic because a watcher thread reads them while the test sets them.
  std::atomic<bool> visible{true}, minimized{false}, maximized{false};
  std::atomic<bool> visible_fails{false}, minimized_fails{false}, maximized_fails{false};
  std::optional<std::string> action_failure;  // every action fails with this text
  std::optional<Theme> theme;
  // Filled by act in call order, including actions that then failed.
  std::vector<std::string> actions;
  std::mutex mutex;
  // Written by emit under `mutex`, so readers lock `mutex` before looking at it.
  std::vector<std::pair<std::string, nlohmann::json>> events;

 private:
  static Result<bool> query(const std::atomic<bool>& fails, const std::atomic<bool>& value) {
    if (fails) return fail(codes::internal, "query failed");
    return value.load();
  }
  // The name is recorded before the failure check, so a failed action still appears in `actions`
  // but its effect f (for example maximized = true) does not run.
  template <class F>
  Result<void> act(const char* name, F&& f) {
    actions.emplace_back(name);
    if (action_failure) return fail(codes::internal, *action_failure);
    f();
    return {};
  }
  std::string label_;
};

class FakeOpener : public Opener {
 public:
  // Records the URL even when it then fails with `failure`.
  std::expected<void, OpenFailure> open_url(const std::string& url) override {
    opened.push_back(url);
    if (failure) return std::unexpected(*failure);
    return {};
  }
  Result<void> reveal(const std::filesystem::path& p) override {
    revealed.push_back(p);
    return {};
  }
  std::optional<OpenFailure> failure;
  std::vector<std::string> opened;
  std::vector<std::filesystem::path> revealed;
};

class FakePrefs : public SystemPrefs {
 public:
  TitlebarPreference titlebar_double_click() override { return pref; }
  TitlebarPreference pref;
};

// Answers every dialog with the path set for its kind, or as cancelled when none is set; records
// what the save dialogs proposed.
class FakeDialogs : public Dialogs {
 public:
  // Each request appends its proposed name and filters at the same index, so proposed_names[k] and
  // save_filters[k] belong to one request.
  Result<std::optional<std::filesystem::path>> save_file(const std::string& proposed,
                                                         const std::vector<FileFilter>& filters) override {
    std::lock_guard lock(mutex);
    proposed_names.push_back(proposed);
    save_filters.push_back(filters);
    return save_answer;
  }
  Result<std::optional<std::filesystem::path>> pick_folder() override {
    std::lock_guard lock(mutex);
    ++folder_requests;
    return folder_answer;
  }
  std::mutex mutex;
  std::optional<std::filesystem::path> save_answer, folder_answer;
  std::vector<std::string> proposed_names;
  std::vector<std::vector<FileFilter>> save_filters;
  int folder_requests = 0;
};

// exe answers exe_path, resources is always not_found, the config folder is a fixed path that does
// not exist, and home is always unknown.
class FakePaths : public Paths {
 public:
  Result<std::filesystem::path> exe() override { return exe_path; }
  Result<std::filesystem::path> resources() override { return fail(codes::not_found, "none"); }
  std::filesystem::path app_config_dir() override { return "/nonexistent"; }
  std::optional<std::filesystem::path> home() override { return std::nullopt; }
  std::filesystem::path exe_path = "/opt/quillary/bin/Quillary";
};

// Four task threads. The destructor shuts the runtime down in its body, before any member is
// destroyed, so no task still running can reach a destroyed fake.
class FakeApp : public AppHandle {
 public:
  FakeApp() : tasks_(4), window_(std::make_shared<FakeWindow>()) {}
  ~FakeApp() override { tasks_.shutdown(); }

  MainThread& main_thread() override { return main_; }
  TaskRuntime& tasks() override { return tasks_; }
  StateRegistry& state() override { return state_; }
  // Only the single fake, and only under its own label ("main" by default) while window_present is
  // true; anything else gets nullptr, as a closed window would.
  std::shared_ptr<Window> window(std::string_view label) override {
    return (window_present && label == window_->label()) ? window_ : nullptr;
  }
  // Reaches the fake window even when window_present is false.
  void emit_all(std::string_view event, const nlohmann::json& payload) override { window_->emit(event, payload); }
  // Records the status; nothing exits.
  void request_exit(int status) override { exit_requests.push_back(status); }
  Opener& opener() override { return opener_; }
  Dialogs& dialogs() override { return dialogs_; }
  SystemPrefs& prefs() override { return prefs_; }
  Paths& paths() override { return paths_; }

  FakeWindow& fake_window() { return *window_; }
  FakeOpener& fake_opener() { return opener_; }
  FakePrefs& fake_prefs() { return prefs_; }
  FakeDialogs& fake_dialogs() { return dialogs_; }
  FakePaths& fake_paths() { return paths_; }

  std::atomic<bool> window_present{true};
  std::vector<int> exit_requests;

 private:
  InlineMainThread main_;
  TaskRuntime tasks_;
  StateRegistry state_;
  std::shared_ptr<FakeWindow> window_;
  FakeOpener opener_;
  FakePrefs prefs_;
  FakeDialogs dialogs_;
  FakePaths paths_;
};

// The answer a call received: ok with its value, or not ok with the rejection value.
struct Answer {
  bool ok = false;
  nlohmann::json value;
  std::string text;  // the value's compact JSON, as the page would receive it
};

// Sends one bridge message (as the page's bridge script would) and waits for the answer.
inline Answer call_bridge(const Bridge& bridge, const nlohmann::json& message,
                          Caller caller = {"main", std::string(APP_START_URL), std::string(APP_ORIGIN)}) {
  // The promise is shared with the callback, so an answer arriving after the timeout below still
  // has a live promise to set.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  bridge.receive(message.dump(), caller, [promise](bool ok, std::string json) {
    Answer a;
    a.ok = ok;
    a.text = json;
    // text keeps the exact bytes; value is parsed from them so tests can compare JSON values.
    a.value = nlohmann::json::parse(json);
    promise->set_value(std::move(a));
  });
  // After ten seconds without an answer, the test is marked failed and a default Answer (not ok,
  // null value) is returned.
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "no answer to " << message.dump();
    return {};
  }
  return future.get();
}

// The program's bridge over `app`, with its command table.
struct ProgramBridge {
  // router is declared before bridge, so it is built first. The bridge's command lambda reaches it
  // through this; a shell command gets the call's window, or nullptr when it has none.
  explicit ProgramBridge(AppHandle& app)
      : router(command_table(app), app.tasks()),
        bridge({std::string(APP_ORIGIN)}, [this](CommandCall&& c) { return router.route(std::move(c)); },
               [&app](CommandCall&& c) {
                 auto w = app.window(c.window_label);
                 run_shell_command(c, w.get());
               }) {}

  // Each form builds the message the page script would send: {"cmd": name}, plus "payload" or a
  // "bytes" array of integers.
  Answer call(const std::string& name) { return call_bridge(bridge, {{"cmd", name}}); }
  Answer call(const std::string& name, const nlohmann::json& payload) {
    return call_bridge(bridge, {{"cmd", name}, {"payload", payload}});
  }
  Answer call_bytes(const std::string& name, std::vector<int> bytes) {
    return call_bridge(bridge, {{"cmd", name}, {"bytes", bytes}});
  }

  CommandRouter router;
  Bridge bridge;
};

// A folder removed with everything in it when the test ends.
class TempDir {
 public:
  // mkdtemp replaces the XXXXXX in place and creates the folder, so path_ takes the rewritten
  // pattern; on failure the constructor throws.
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillary-desktop-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  // Errors are ignored so a failed removal cannot throw from a destructor.
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace quillary::desktop::testing
