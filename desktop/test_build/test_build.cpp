/*
 * Reads the test build's settings from the environment and answers the save and folder dialogs
 * from a JSON file that is read again at every request. The dialogs' request log and the pid file
 * both go through append_line, which opens the file, appends one line and closes it again, so no
 * file handle is held between calls. ScriptedDialogs::answer logs each request before it reads the
 * answers, so the log holds the request even when the answer then fails.
 */
#include "test_build.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include <quillary/json.hpp>

#include "features/fs_util.hpp"
#include "features/test_hooks.hpp"

namespace quillary::desktop {

namespace {

// Serialises every append_line call of this process, so two threads (a dialog and a milestone,
// say) never write to a file at the same time.
std::mutex log_mutex;

void append_line(const std::filesystem::path& file, const std::string& line) {
  std::lock_guard lock(log_mutex);
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  // A file that cannot be opened drops the line silently; the dialog or milestone goes on without
  // it.
  if (fd < 0) return;
  (void)write_all(fd, line + "\n");
  ::close(fd);
}

}  // namespace

Result<std::optional<std::filesystem::path>> ScriptedDialogs::answer(const char* kind, const nlohmann::json& request) {
  std::filesystem::path requests = answers_;
  requests += ".requests";
  append_line(requests, dump_json(request));

  auto text = read_whole_file(answers_);
  if (!text) return fail(codes::io, "cannot read the dialog answers " + answers_.string() + ": " + system_error_text(text.error()));
  auto parsed = parse_json(*text);
  if (!parsed || !parsed->is_object()) return fail(codes::io, answers_.string() + " holds no JSON object");
  auto it = parsed->find(kind);
  // A missing or null member is the cancel answer: an empty optional, not a failure.
  if (it == parsed->end() || it->is_null()) return std::optional<std::filesystem::path>();
  // A number or other non-text answer fails with "io" rather than cancelling, so a broken answers
  // file shows up in the test.
  if (!it->is_string()) return fail(codes::io, std::string("the dialog answer \"") + kind + "\" is not a path");
  return std::optional<std::filesystem::path>(it->get<std::string>());
}

Result<std::optional<std::filesystem::path>> ScriptedDialogs::save_file(const std::string& proposed_name,
                                                                        const std::vector<FileFilter>& filters) {
  nlohmann::json request{{"dialog", "save"}, {"proposedName", proposed_name}, {"filters", nlohmann::json::array()}};
  // Each filter becomes {"name", "extensions"}, kept in the order given.
  for (const auto& f : filters) request["filters"].push_back({{"name", f.name}, {"extensions", f.extensions}});
  return answer("save", request);
}

Result<std::optional<std::filesystem::path>> ScriptedDialogs::pick_folder() {
  return answer("folder", {{"dialog", "folder"}});
}

void TestBuild::note(std::string_view event) const {
  // With no pid file named in the environment, milestones are not recorded.
  if (pid_file.empty()) return;
  append_line(pid_file, std::to_string(::getpid()) + " " + std::string(event));
}

Result<TestBuild> test_build_from_env() {
  TestBuild t;
  auto plugins = plugins_from_test_env();
  if (!plugins) return std::unexpected(plugins.error());
  t.plugins = std::move(*plugins);
  if (const char* file = std::getenv("QUILLARY_TEST_DIALOGS"); file && *file) {
    t.dialogs = std::make_shared<ScriptedDialogs>(file);
  }
  t.https = https_options_from_test_env();
  if (const char* file = std::getenv("QUILLARY_TEST_PID_FILE"); file && *file) t.pid_file = file;
  if (const char* ms = std::getenv("QUILLARY_TEST_PREPARE_DELAY_MS"); ms && *ms) {
    char* end = nullptr;
    const long value = std::strtol(ms, &end, 10);
    // Trailing text, a negative value or one above a minute is refused: "1500" gives 1500 ms,
    // while "15s" stops at 's' and fails. An overflowing value comes back as LONG_MAX from strtol,
    // which is above 60000 and so refused.
    if (*end != '\0' || value < 0 || value > 60'000) {
      return fail(codes::invalid_config, "QUILLARY_TEST_PREPARE_DELAY_MS is not a number of ms up to 60000: " +
                                            std::string(ms));
    }
    t.prepare_delay = std::chrono::milliseconds(value);
  }
  return t;
}

}  // namespace quillary::desktop
