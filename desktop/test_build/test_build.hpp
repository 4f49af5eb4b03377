#pragma once
// What the program's test build (never shipped) takes from its environment, so that window tests
// can drive what otherwise needs a person or the outside world:
//
//   QUILLARY_TEST_DIALOGS     a JSON file {"save": path|null, "folder": path|null} answering the
//                             save and folder dialogs (null or a missing member: cancelled); every
//                             request is appended as one JSON line to "{file}.requests"
//   QUILLARY_TEST_PLUGINS     a JSON file whose object replaces the built-in `plugins`
//   QUILLARY_TEST_CA_FILE,
//   QUILLARY_TEST_CONNECT_TO  the updater's certificate authority and host mapping
//                             (features/test_hooks.hpp)
//   QUILLARY_TEST_PID_FILE    a file that receives one line per event of this process:
//                             "{pid} start" after the setup step, "{pid} page" at the page's first
//                             command, "{pid} exit {status}" when the program ends
//   QUILLARY_TEST_PREPARE_DELAY_MS  ms the opening of the planner's file waits before it starts
//                             (0-60000), so that a test sees the page ask before the planner is open
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "features/https_fetch.hpp"
#include "shell/error.hpp"
#include "shell/facilities.hpp"

namespace quillary::desktop {

// Dialogs answered from the file named at construction, read again at every request.
class ScriptedDialogs : public Dialogs {
 public:
  explicit ScriptedDialogs(std::filesystem::path answers) : answers_(std::move(answers)) {}
  Result<std::optional<std::filesystem::path>> save_file(const std::string& proposed_name,
                                                         const std::vector<FileFilter>& filters) override;
  Result<std::optional<std::filesystem::path>> pick_folder() override;

 private:
  Result<std::optional<std::filesystem::path>> answer(const char* kind, const nlohmann::json& request);
  std::filesystem::path answers_;
};

struct TestBuild {
  std::optional<nlohmann::json> plugins;
  std::shared_ptr<Dialogs> dialogs;
  HttpsOptions https;
  std::filesystem::path pid_file;
  std::chrono::milliseconds prepare_delay{0};

  // Appends "{pid} {event}" to the pid file, when there is one.
  void note(std::string_view event) const;
};

// Failure: a plugins file that cannot be read or holds no object (code "io", naming the file).
Result<TestBuild> test_build_from_env();

}  // namespace quillary::desktop
