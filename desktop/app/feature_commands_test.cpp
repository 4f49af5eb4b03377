// The feature commands through the bridge, as the page calls them: each reaches its body with the
// right managed state and facility (dialogs, opener, window "main", exit request), and its answer
// or error record reaches the page unchanged. The bodies themselves are tested in features/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <quillary/dispatch.hpp>
#include <quillary/store.hpp>

#include "features/test_support.hpp"
#include "states.hpp"
#include "test_support.hpp"

namespace quillary::desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Answer;
using testing::FakeApp;
using testing::ProgramBridge;
using testing::ScopedEnv;
using testing::TempDir;

// Reads a whole file in binary mode, so a trailing newline is kept exactly.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A program with a planner of one task on 2026-03-10, whose database path lies in a scratch folder.
struct Program {
  // Declared first, so the scratch folder is destroyed last, after the app and bridge that hold
  // paths inside it.
  TempDir dir;
  FakeApp app;
  std::unique_ptr<ProgramBridge> bridge;

  Program() {
    auto store = open_memory_store(LocalDateTime{2026, 3, 10, 9, 0, 0});
    EXPECT_TRUE(store);
    auto db = std::make_shared<Db>(std::move(*store));
    {
      // The task is added through the core dispatcher under the store lock before the store is
      // shared; it has no scheduled day.
      auto s = db->store.lock();
      auto added = dispatch(*s, "apply",
                            {{"ops", {{{"type", "task.add"}, {"task", {{"title", "Water the plants"}}}}}}});
      EXPECT_TRUE(added);
    }
    fs::create_directories(dir / "planner");
    app.state().put(db);
    // The database path given to RevealState is revealable from the start, without any export.
    app.state().put(std::make_shared<RevealState>(dir / "planner" / "quillary.db"));
    app.state().put(std::make_shared<DbPath>(dir / "planner" / "quillary.db"));
  }
  // The table is built when the program's setup step ends; tests set the fakes up before.
  ProgramBridge& b() {
    if (!bridge) bridge = std::make_unique<ProgramBridge>(app);
    return *bridge;
  }
  // Every call goes through b(), so the first call builds the table with whatever fakes and states
  // are set by then.
  Answer call(const std::string& name, const json& payload = json::object()) { return b().call(name, payload); }
};

// The guard is destroyed while the exception unwinds, which leaves the store's lock poisoned; the
// catch only stops the exception.
void poison(Db& db) {
  try {
    auto g = db.store.lock();
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
}

TEST(ExportCommands, JsonExportAsksWhereWritesTheFileAndLetsThePageRevealIt) {
  Program p;
  auto& dialogs = p.app.fake_dialogs();
  fs::create_directories(p.dir / "out");
  const fs::path target = p.dir / "out" / "mine.json";
  // The fake save dialog answers this path; clearing it later stands for a cancelled dialog.
  dialogs.save_answer = target;

  Answer a = p.call("export_json_to_file");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.value, target.string());
  // The proposed name carries the store's clock day, and exactly one filter offering json is
  // passed to the dialog.
  EXPECT_EQ(dialogs.proposed_names, std::vector<std::string>{"Quillary Export 2026-03-10.json"});
  ASSERT_EQ(dialogs.save_filters.size(), 1u);
  ASSERT_EQ(dialogs.save_filters[0].size(), 1u);
  EXPECT_EQ(dialogs.save_filters[0][0].name, "JSON");
  EXPECT_EQ(dialogs.save_filters[0][0].extensions, std::vector<std::string>{"json"});
  const std::string bytes = slurp(target);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.back(), '\n');
  const json doc = json::parse(bytes);
  EXPECT_EQ(doc["app"], "Quillary");
  EXPECT_EQ(doc["tasks"][0]["title"], "Water the plants");

  // What this run exported may be revealed; the opener gets the canonical path.
  EXPECT_EQ(p.call("reveal_path", {{"path", target.string()}}).text, "null");
  // The opener gets the canonical path, so the expectation canonicalizes the same file.
  EXPECT_EQ(p.app.fake_opener().revealed, std::vector<fs::path>{fs::canonical(target)});
  // Anything else is refused before the opener is asked.
  Answer refused = p.call("reveal_path", {{"path", "/etc/passwd"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, R"j({"code":"not_allowed","message":"/etc/passwd is not a Quillary file"})j");
  EXPECT_EQ(p.app.fake_opener().revealed.size(), 1u);

  // Cancelled: null, nothing written.
  dialogs.save_answer.reset();
  // The earlier file is removed so that an empty out folder afterwards shows the cancelled call
  // wrote nothing.
  fs::remove(target);
  Answer cancelled = p.call("export_json_to_file");
  EXPECT_TRUE(cancelled.ok);
  EXPECT_EQ(cancelled.text, "null");
  EXPECT_TRUE(fs::is_empty(p.dir / "out"));
}

TEST(ExportCommands, MarkdownExportFillsAFreshFolderInsideTheChosenOne) {
  Program p;
  fs::create_directories(p.dir / "chosen");
  p.app.fake_dialogs().folder_answer = p.dir / "chosen";
  Answer a = p.call("export_markdown_to_folder");
  ASSERT_TRUE(a.ok) << a.text;
  // The export writes into a new subfolder of the chosen one, not into the chosen folder itself.
  const fs::path folder = p.dir / "chosen" / "Quillary Export";
  EXPECT_EQ(a.value, folder.string());
  // The one task has no scheduled day, so it lands in unscheduled.md.
  EXPECT_EQ(slurp(folder / "unscheduled.md").find("Water the plants") != std::string::npos, true);
  // A second export takes the next free name.
  EXPECT_EQ(p.call("export_markdown_to_folder").value, (p.dir / "chosen" / "Quillary Export 2026-03-10").string());
  // Files inside an exported folder can be revealed, not only the folder the answer named.
  EXPECT_EQ(p.call("reveal_path", {{"path", (folder / "unscheduled.md").string()}}).text, "null");

  p.app.fake_dialogs().folder_answer.reset();
  EXPECT_EQ(p.call("export_markdown_to_folder").text, "null");
}

TEST(ExportCommands, APoisonedDatabaseLockRefusesBothExportsAndWritesNothing) {
  Program p;
  fs::create_directories(p.dir / "out");
  p.app.fake_dialogs().save_answer = p.dir / "out" / "x.json";
  p.app.fake_dialogs().folder_answer = p.dir / "out";
  // The dialogs are answered beforehand, so a refusal can only come from the poisoned lock.
  poison(*p.app.state().get<Db>());
  for (const char* name : {"export_json_to_file", "export_markdown_to_folder"}) {
    Answer a = p.call(name);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, R"j({"code":"internal","message":"database lock poisoned"})j") << name;
  }
  EXPECT_TRUE(p.app.fake_dialogs().proposed_names.empty()) << "the JSON export reads the date before its dialog";
  EXPECT_TRUE(fs::is_empty(p.dir / "out"));
}

TEST(RevealCommands, TheDatabaseAndTheNotices) {
  Program p;
  // The database file is created empty because fs::canonical below needs the file to exist.
  std::ofstream(p.dir / "planner" / "quillary.db") << "";
  EXPECT_EQ(p.call("reveal_path", {{"path", (p.dir / "planner" / "quillary.db").string()}}).text, "null");
  EXPECT_EQ(p.app.fake_opener().revealed, std::vector<fs::path>{fs::canonical(p.dir / "planner" / "quillary.db")});
  // The fake program has no resources folder.
  EXPECT_EQ(p.call("reveal_notices").text,
            R"j({"code":"not_found","message":"the third-party notices are not in this build"})j");
}

// An update facility whose download is 1000 bytes in 7-byte chunks of announced size.
struct ChunkedUpdate : UpdateFacility {
  // Always offers one update, so check reports it available and install has something to install.
  std::expected<std::optional<AvailableUpdate>, std::string> check() override {
    return AvailableUpdate{"0.6.0", "https://updates.example/a.tar.gz", "sig"};
  }
  std::expected<void, std::string> download_and_install(const AvailableUpdate&, const ChunkProgress& progress) override {
    // done runs 0, 7, ..., 994, so progress is called 143 times with chunk size and total; the
    // last chunk is 6 bytes, as 1000 - 994 = 6.
    for (uint64_t done = 0; done < 1000; done += 7) progress(std::min<uint64_t>(7, 1000 - done), 1000);
    return {};
  }
};

TEST(UpdateCommands, InstallSendsItsProgressToTheMainWindow) {
  Program p;
  // A configured state holding the chunked facility, so the commands take their configured paths.
  auto state = std::make_shared<UpdaterState>();
  state->config = UpdaterConfig{"https://updates.example/updates/quillary/latest.json", "key"};
  state->facility = std::make_shared<ChunkedUpdate>();
  p.app.state().put(state);

  EXPECT_EQ(p.call("update_status").text, R"j({"configured":true})j");
  EXPECT_EQ(p.call("update_check", {{"args", nullptr}}).text, R"j({"available":true,"version":"0.6.0"})j");
  EXPECT_EQ(p.call("update_install").text, R"j({"version":"0.6.0"})j");
  const auto& events = p.app.fake_window().events;
  // The 143 chunk reports collapse into 101 events, one per whole percent from 0 through 100: the
  // first at done 7, which is 0 percent, and the last at done 1000; done is the running total, not
  // the chunk size.
  ASSERT_EQ(events.size(), 101u) << "one per whole percent";
  for (const auto& [name, payload] : events) EXPECT_EQ(name, "update-progress");
  EXPECT_EQ(events.front().second, (json{{"done", 7}, {"total", 1000}}));
  EXPECT_EQ(events.back().second, (json{{"done", 1000}, {"total", 1000}}));

  // Without the window the install still completes.
  p.app.window_present = false;
  EXPECT_EQ(p.call("update_install").text, R"j({"version":"0.6.0"})j");
  // events is a reference, so this size check would see anything the second install emitted.
  EXPECT_EQ(events.size(), 101u);
}

TEST(UpdateAndSupportCommands, AsShippedTheyAnswerThatNothingIsConfigured) {
  Program p;
  p.app.state().put(std::make_shared<UpdaterState>());
  p.app.state().put(std::make_shared<SupportState>());
  // Default-built states hold no configuration: the status commands answer configured false, while
  // the acting commands refuse with not_implemented.
  const std::pair<const char*, const char*> cases[] = {
      {"update_status", R"j({"configured":false})j"},
      {"update_check", R"j({"code":"not_implemented","message":"the updater is not configured (docs/updater.md)"})j"},
      {"update_install", R"j({"code":"not_implemented","message":"the updater is not configured (docs/updater.md)"})j"},
      {"support_status", R"j({"configured":false,"due":false})j"},
      {"support_dismiss", R"j({"code":"not_implemented","message":"Support Vorn is not configured (plugins.family)"})j"},
      {"support_open", R"j({"code":"not_implemented","message":"Support Vorn is not configured (plugins.family)"})j"},
  };
  for (auto [name, text] : cases) EXPECT_EQ(p.call(name).text, text) << name;
}

TEST(SupportCommands, ConfiguredOpenHandsTheAddressToTheLinkOpener) {
  Program p;
  auto state = std::make_shared<SupportState>();
  // The family folder lies in the scratch directory, and the opener only records the address it is
  // given.
  state->config = SupportConfig{"https://vorn.example/support", p.dir / "family"};
  std::vector<std::string> opened;
  state->open_link = [&](const std::string& url) -> std::expected<void, std::string> {
    opened.push_back(url);
    return {};
  };
  p.app.state().put(state);
  EXPECT_EQ(p.call("support_open").text, "null");
  EXPECT_EQ(opened, std::vector<std::string>{"https://vorn.example/support"});
  // Dismiss answers the new status, no longer due, and leaves state.json in the family folder.
  EXPECT_EQ(p.call("support_dismiss").text, R"j({"configured":true,"due":false})j");
  EXPECT_TRUE(fs::exists(p.dir / "family" / "state.json"));
}

TEST(ClaudeCommands, TheServerIsLookedForBesideTheProgram) {
  Program p;
  // HOME points into the scratch folder and XDG_CONFIG_HOME is unset, so the configuration path
  // falls under HOME's .config.
  ScopedEnv home("HOME", (p.dir / "home").c_str());
  std::optional<ScopedEnv> config_home;
  config_home.emplace("XDG_CONFIG_HOME", nullptr);
  fs::create_directories(p.dir / "app");
  // The server is looked for beside the path the paths facility reports, so a stub file next to
  // the fake exe path makes mcpExists true.
  std::ofstream(p.dir / "app" / "quillary-mcp") << "#!/bin/sh\n";
  p.app.fake_paths().exe_path = p.dir / "app" / "Quillary";

  // Claude Desktop's configuration on Linux: ~/.config/Claude/, or $XDG_CONFIG_HOME/Claude/.
  Answer status = p.call("claude_status");
  ASSERT_TRUE(status.ok) << status.text;
  EXPECT_EQ(status.value["mcpPath"], (p.dir / "app" / "quillary-mcp").string());
  EXPECT_EQ(status.value["mcpExists"], true);
  EXPECT_EQ(status.value["desktopConfigPath"], (p.dir / "home" / ".config" / "Claude" / "claude_desktop_config.json").string());
  EXPECT_EQ(status.value["desktopAppFound"], false);
  // No desktop app is found yet, so install refuses with its not-installed code.
  EXPECT_EQ(p.call("claude_install_desktop").value["code"], "claude_not_installed");

  // XDG_CONFIG_HOME now points at a scratch folder where the assistant's folder is created before
  // install, and install then succeeds there.
  config_home.reset();
  config_home.emplace("XDG_CONFIG_HOME", (p.dir / "config").c_str());
  const fs::path claude = p.dir / "config" / "Claude";
  fs::create_directories(claude);
  Answer installed = p.call("claude_install_desktop");
  ASSERT_TRUE(installed.ok) << installed.text;
  EXPECT_EQ(installed.value["desktopConfigPath"], (claude / "claude_desktop_config.json").string());
  EXPECT_EQ(installed.value["desktopConnected"], true);
  // The written configuration names the server beside the program as the command of its entry;
  // remove then reports the connection gone.
  EXPECT_EQ(json::parse(slurp(claude / "claude_desktop_config.json"))["mcpServers"]["quillary"]["command"],
            (p.dir / "app" / "quillary-mcp").string());
  EXPECT_EQ(p.call("claude_remove_desktop").value["desktopConnected"], false);
}

TEST(RelaunchCommand, ExitsOnlyOnceTheNewProcessHasStarted) {
  {
    Program p;
    // /bin/true starts and exits at once, so the spawn succeeds and exit is requested with status
    // 0.
    p.app.fake_paths().exe_path = "/bin/true";
    EXPECT_EQ(p.call("app_relaunch").text, "null");
    EXPECT_EQ(p.app.exit_requests, std::vector<int>{0});
  }
  {
    Program p;
    // A missing program fails the spawn: the OS error comes back as an io record and no exit is
    // requested.
    p.app.fake_paths().exe_path = p.dir / "no-such-program";
    Answer a = p.call("app_relaunch");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, R"j({"code":"io","message":"No such file or directory (os error 2)"})j");
    EXPECT_TRUE(p.app.exit_requests.empty()) << "the running instance stays";
  }
}

}  // namespace
}  // namespace quillary::desktop
