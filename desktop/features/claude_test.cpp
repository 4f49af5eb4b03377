/*
 * Tests for connecting the assistant server to Claude Desktop: the member scanner and renderer,
 * the entry text, the probe, and the install and remove edits, checked byte for byte against
 * golden files. The probe and edit tests each build a fresh ClaudeFixture in a scratch folder and
 * call the three commands with its ClaudeEnv. The effects are then read back from disk through
 * slurp, mode_of and listing. Refusals and failures are checked for their exact code and message,
 * and for leaving the configuration folder as it was.
 */
#include "features/claude.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>

#include "features/json_members.hpp"
#include "features/test_support.hpp"
#include "shell/outside_file.hpp"

namespace quillary::desktop {
namespace {

using namespace testing;

// Each golden case has a before text "name.json" and after texts "name.installed.json" and
// "name.removed.json", with @MCP@ where the server path goes.
const fs::path kGolden = fs::path(QUILLARY_FEATURES_TESTDATA) / "claude";

// A configuration folder with Claude Desktop's folder and a program folder holding quillary-mcp.
struct ClaudeFixture {
  // Members are initialised in declaration order, so the scratch folder must come first and
  // config_home before config.
  ScratchDir dir;
  fs::path config_home = dir / "home" / ".config";
  // The executable's folder is opt, so the probe's first candidate is opt/quillary-mcp, and the
  // build-tree fallback looks in the scratch folder's debug and release folders.
  fs::path app = dir / "opt" / "Quillary";
  fs::path mcp = dir / "opt" / "quillary-mcp";
  fs::path config = config_home / "Claude" / "claude_desktop_config.json";
  ClaudeEnv env{app, config_home, false};

  // The Claude folder exists but the configuration file does not, so the edits pass the installed
  // check and desktopConfigExists starts false.
  ClaudeFixture() {
    spit(app, "exe");
    spit(mcp, "server");
    fs::create_directories(config.parent_path());
  }
  // A golden file with the server's path filled in.
  std::string golden(const std::string& name) const {
    std::string text = slurp(kGolden / name);
    // json_string gives the quoted, escaped path; dropping its first and last character leaves the
    // escaped inside, which fits between quotes the golden text already has. For example, a path
    // a"b becomes "a\"b", and a\"b is inserted.
    const std::string quoted = json_string(mcp.string());
    const std::string inner = quoted.substr(1, quoted.size() - 2);
    // Replaces every occurrence; 5 is the length of "@MCP@".
    for (std::size_t at; (at = text.find("@MCP@")) != std::string::npos;) text.replace(at, 5, inner);
    return text;
  }
  // Dereferences without checking, so it is only used where the probe is expected to succeed.
  nlohmann::ordered_json status() const { return *claude_status(env); }
};

TEST(ClaudeScan, MembersKeepTheirExactTextAndDuplicates) {
  // Covers blanks around names and values, an escaped quote and brace inside a string, a duplicate
  // name, an escaped name, and a trailing CRLF.
  auto m = scan_json_object(" {\"a\" : [1,\n 2] ,\"b\":\"x\\\"}\",\"a\":{\"c\":{}} ,\"\\u00e9\\n\":-1.5e3}\r\n", "the file");
  ASSERT_TRUE(m) << m.error().message;
  ASSERT_EQ(m->size(), 4u);
  EXPECT_EQ((*m)[0].name, "a");
  // Raw values keep their inner text exactly, newline included, but not the blanks around them.
  EXPECT_EQ((*m)[0].raw, "[1,\n 2]");
  EXPECT_EQ((*m)[1].raw, "\"x\\\"}\"");
  EXPECT_EQ((*m)[2].raw, "{\"c\":{}}");
  // Names are decoded, whereas raw values are not.
  EXPECT_EQ((*m)[3].name, "\u00e9\n");
  EXPECT_EQ((*m)[3].raw, "-1.5e3");
  // Rendering re-escapes the name but copies each raw value verbatim. At depth 1, members sit at
  // four blanks and the closing brace at two, and duplicates stay in their order.
  EXPECT_EQ(render_json_members(*m, 1),
            "{\n    \"a\": [1,\n 2],\n    \"b\": \"x\\\"}\",\n    \"a\": {\"c\":{}},\n    \"\u00e9\\n\": -1.5e3\n  }");
  EXPECT_EQ(render_json_members({}, 0), "{}");
}

TEST(ClaudeScan, InvalidTextsGiveTheExactMessage) {
  const std::string prefix = "Claude Desktop's config is not valid JSON (the file is not a JSON object: ";
  const std::string suffix = "); it was left unchanged";
  // Deep nesting must end in a reported error rather than exhausting the stack.
  const std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  const std::pair<std::string, std::string> cases[] = {
      {"\xEF\xBB\xBF{}", "invalid type: an unexpected character, expected a JSON object at line 1 column 1"},
      {"[1, 2]", "invalid type: an array, expected a JSON object at line 1 column 1"},
      {"\n  null", "invalid type: null, expected a JSON object at line 2 column 3"},
      {"{\"a\": 1, // note\n}",
       "syntax error while parsing object key - invalid literal; last read: '1, /'; expected string literal at "
       "line 1 column 10"},
      {"{\"a\": 1,}",
       "syntax error while parsing object key - unexpected '}'; expected string literal at line 1 column 9"},
      {"{\"a\": 1} x",
       "syntax error while parsing value - invalid literal; last read: '1} x'; expected end of input at line 1 "
       "column 10"},
      {"{\"a\" 1}",
       "syntax error while parsing object separator - unexpected number literal; expected ':' at line 1 column 6"},
      {"{\"a\": 1", "syntax error while parsing object - unexpected end of input; expected '}' at line 1 column 7"},
      {"", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 "
           "column 0"},
      {deep, "recursion limit exceeded at line 1 column 133"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    auto r = scan_json_object(text, "the file");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "invalid_config");
    EXPECT_EQ(r.error().message, prefix + reason + suffix);
  }
}

TEST(ClaudeEntry, TextAndValue) {
  ClaudeStatus s;
  s.mcp_path = "/opt/Quillary/quillary-mcp";
  // Members at six blanks and the brace at four, matching the entry's place inside mcpServers.
  EXPECT_EQ(*claude_entry_text(s), "{\n      \"command\": \"/opt/Quillary/quillary-mcp\",\n      \"args\": []\n    }");
  // nlohmann::json keeps keys sorted, so this comparison does not depend on member order, unlike
  // the text above.
  EXPECT_EQ(claude_server_entry(s), nlohmann::json::parse(R"({"args":[],"command":"/opt/Quillary/quillary-mcp"})"));
  EXPECT_EQ(backup_copy_path("/h/c.json"), fs::path("/h/c.json.quillary-backup"));
}

TEST(ClaudeProbe, ReportsPathsAndFlagsInOrder) {
  ClaudeFixture f;
  auto s = f.status();
  const std::vector<std::string> keys = {"mcpPath", "mcpExists", "args", "isDebugBuild", "desktopConfigPath",
                                         "desktopConfigExists", "desktopAppFound", "desktopConnected"};
  std::vector<std::string> got;
  // items() on ordered_json yields keys in insertion order, which is the wire order being checked.
  for (auto& [k, v] : s.items()) got.push_back(k);
  EXPECT_EQ(got, keys);
  EXPECT_EQ(s["mcpPath"], f.mcp.string());
  EXPECT_EQ(s["mcpExists"], true);
  EXPECT_EQ(s["args"], nlohmann::ordered_json::array());
  EXPECT_EQ(s["isDebugBuild"], false);
  EXPECT_EQ(s["desktopConfigPath"], f.config.string());
  EXPECT_EQ(s["desktopConfigExists"], false);
  EXPECT_EQ(s["desktopAppFound"], true);
  EXPECT_EQ(s["desktopConnected"], false);

  // Invalid files only make the flags false.
  for (const char* text : {"\xEF\xBB\xBF{\"mcpServers\":{\"quillary\":1}}", "{\"mcpServers\":{\"quillary\":1},}",
                           "{\"mcpServers\":[{\"quillary\":1}]}", "\xFF"}) {
    spit(f.config, text);
    EXPECT_EQ(f.status()["desktopConnected"], false) << text;
    EXPECT_EQ(f.status()["desktopConfigExists"], true);
  }
  // Any value under the entry, even null, counts as connected.
  spit(f.config, "{\"mcpServers\":{\"quillary\":null}}");
  EXPECT_EQ(f.status()["desktopConnected"], true);
}

TEST(ClaudeProbe, ServerCandidatesAndFailures) {
  ClaudeFixture f;
  fs::remove(f.mcp);
  // Nothing beside the executable: that path is still the answer.
  EXPECT_EQ(f.status()["mcpPath"], f.mcp.string());
  EXPECT_EQ(f.status()["mcpExists"], false);
  // The build-tree fallback applies only where allowed.
  spit(f.dir / "release" / "quillary-mcp", "x");
  // A release build exists, but the fallback is off, so it is ignored.
  EXPECT_EQ(f.status()["mcpPath"], f.mcp.string());
  f.env.build_tree_fallback = true;
  EXPECT_EQ(f.status()["mcpPath"], (f.dir / "release" / "quillary-mcp").string());
  spit(f.dir / "debug" / "quillary-mcp", "x");
  // Once both exist, debug wins over release.
  EXPECT_EQ(f.status()["mcpPath"], (f.dir / "debug" / "quillary-mcp").string());

  ClaudeEnv no_exe{std::unexpected(ENOENT), f.config_home, false};
  auto r = claude_status(no_exe);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "io");
  // The error number becomes the system text followed by "(os error N)".
  EXPECT_EQ(r.error().message, "cannot find the app: No such file or directory (os error 2)");
  ClaudeEnv no_home{f.app, std::nullopt, false};  // neither $XDG_CONFIG_HOME nor a home folder
  ASSERT_FALSE(claude_install_desktop(no_home));
  EXPECT_EQ(claude_install_desktop(no_home).error().message, "cannot find the home folder");
}

// Each case runs install and remove, each in a fresh fixture, so the two operations never see each
// other's result.
TEST(ClaudeEdit, GoldenFiles) {
  struct Case {
    const char* name;
    bool removes_something;
  };
  for (const Case& c : {Case{"oneline", false}, Case{"duplicates", true}, Case{"env_block", true},
                        Case{"equal", true}}) {
    SCOPED_TRACE(c.name);
    for (const char* op : {"installed", "removed"}) {
      SCOPED_TRACE(op);
      ClaudeFixture f;
      const std::string before = f.golden(std::string(c.name) + ".json");
      spit(f.config, before);
      ::chmod(f.config.c_str(), 0640);
      auto r = std::string(op) == "installed" ? claude_install_desktop(f.env) : claude_remove_desktop(f.env);
      ASSERT_TRUE(r) << r.error().message;
      const std::string after = slurp(f.config);
      EXPECT_EQ(after, f.golden(std::string(c.name) + "." + op + ".json"));
      EXPECT_EQ(mode_of(f.config), 0640u);
      EXPECT_EQ((*r)["desktopConnected"], std::string(op) == "installed");
      // A backup is taken exactly when the file changed, and holds the old text with its mode.
      const fs::path backup = backup_copy_path(f.config);
      if (after != before) {
        EXPECT_EQ(slurp(backup), before);
        EXPECT_EQ(mode_of(backup), 0640u);
      } else {
        EXPECT_FALSE(fs::exists(backup));
      }
      // One entry means only the configuration; two means it and its backup. Any leftover
      // temporary file would raise the count.
      EXPECT_EQ(listing(f.config.parent_path()).size(), after != before ? 2u : 1u);
    }
  }
}

TEST(ClaudeEdit, InstallIntoAMissingOrBlankFileWritesTheEightLineFile) {
  // nullptr stands for no file at all; the empty and blank texts are written as files.
  for (const char* before : {(const char*)nullptr, "", " \n\t"}) {
    ClaudeFixture f;
    if (before) spit(f.config, before);
    auto r = claude_install_desktop(f.env);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(slurp(f.config), f.golden("new.installed.json"));
    // No backup is taken for an absent or blank file.
    EXPECT_FALSE(fs::exists(backup_copy_path(f.config)));
    if (!before) {
      // A newly created file gets mode 0600; the mode of a rewritten blank file is not checked.
      EXPECT_EQ(mode_of(f.config), 0600u);
    }
    EXPECT_EQ((*r)["desktopConnected"], true);
    EXPECT_EQ((*r)["desktopConfigExists"], true);
  }
}

TEST(ClaudeEdit, TheBackupIsTakenOnceAndNeverReplaced) {
  ClaudeFixture f;
  spit(f.config, "{\"first\": 1}");
  ASSERT_TRUE(claude_install_desktop(f.env));
  ASSERT_TRUE(claude_remove_desktop(f.env));
  ASSERT_TRUE(claude_install_desktop(f.env));
  // Only the first write takes the backup, so it still holds the text from before the first
  // install after two later writes.
  EXPECT_EQ(slurp(backup_copy_path(f.config)), "{\"first\": 1}");

  ClaudeFixture g;
  spit(g.config, "{}");
  // The install still succeeds with a directory at the backup path.
  fs::create_directory(backup_copy_path(g.config));  // anything at the backup path is left alone
  ASSERT_TRUE(claude_install_desktop(g.env));
  EXPECT_TRUE(fs::is_directory(backup_copy_path(g.config)));
}

TEST(ClaudeEdit, RemoveWithNothingToDoWritesNothing) {
  ClaudeFixture f;
  // Removing with no file present does not create one.
  ASSERT_TRUE(claude_remove_desktop(f.env));
  EXPECT_FALSE(fs::exists(f.config));
  // A blank file, a file without mcpServers, and mcpServers without the entry are each left byte
  // for byte, with no backup.
  for (const char* text : {"  ", "{\"other\": 1}", "{\"mcpServers\": {\"x\": 1}}"}) {
    spit(f.config, text);
    ASSERT_TRUE(claude_remove_desktop(f.env)) << text;
    EXPECT_EQ(slurp(f.config), text);
    EXPECT_FALSE(fs::exists(backup_copy_path(f.config)));
  }
}

TEST(ClaudeEdit, RefusalsLeaveTheFileUnchanged) {
  const std::string deep = "{\"a\":" + std::string(100000, '{') + std::string(100000, '}') + "}";
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string file = "Claude Desktop's config is not valid JSON (the file is not a JSON object: ";
  const std::string servers = "Claude Desktop's config is not valid JSON (`mcpServers` is not a JSON object: ";
  const std::string tail = "); it was left unchanged";
  // For mcpServers errors, the line and column count from the start of that member's own text, not
  // from the file.
  const Case cases[] = {
      {"\xEF\xBB\xBF{}", file + "invalid type: an unexpected character, expected a JSON object at line 1 column 1" + tail},
      {"[{\"mcpServers\": {}}]", file + "invalid type: an array, expected a JSON object at line 1 column 1" + tail},
      {deep, file + "recursion limit exceeded at line 1 column 133" + tail},
      {"{\"a\": 1 /* c */}", file + "syntax error while parsing object - invalid literal; last read: '1 /'; "
                                "expected '}' at line 1 column 9" + tail},
      {"{\"mcpServers\": null}", servers + "invalid type: null, expected a JSON object at line 1 column 1" + tail},
      {"{\"mcpServers\": [\"quillary\"]}", servers + "invalid type: an array, expected a JSON object at line 1 column 1" + tail},
      {"{\"mcpServers\": \"quillary\"}", servers + "invalid type: a string, expected a JSON object at line 1 column 1" + tail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 30));
    ClaudeFixture f;
    spit(f.config, c.text);
    // Both commands go through the same pointer loop, so install and remove are held to identical
    // refusals.
    for (auto* op : {&claude_install_desktop, &claude_remove_desktop}) {
      auto r = (*op)(f.env);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().code, "invalid_config");
      EXPECT_EQ(r.error().message, c.message);
      EXPECT_EQ(slurp(f.config), c.text);
      // Only the configuration is present: no backup and no temporary file.
      EXPECT_EQ(listing(f.config.parent_path()).size(), 1u);
    }
  }
}

TEST(ClaudeEdit, NoClaudeFolderAndUnreadableFiles) {
  ClaudeFixture f;
  fs::remove_all(f.config.parent_path());
  const std::string message =
      "Claude Desktop does not seem to be installed (no folder " + f.config.parent_path().string() + ")";
  for (auto* op : {&claude_install_desktop, &claude_remove_desktop}) {
    auto r = (*op)(f.env);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "claude_not_installed");
    EXPECT_EQ(r.error().message, message);
  }
  // A refused edit does not create the Claude folder.
  EXPECT_FALSE(fs::exists(f.config.parent_path()));

  ClaudeFixture g;
  // The edits report invalid UTF-8 as a read failure ("io"), whereas the probe only clears its
  // flags for such a file.
  spit(g.config, "{\"name\": \"\xFF\"}");
  auto r = claude_install_desktop(g.env);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "io");
  EXPECT_EQ(r.error().message, "cannot read " + g.config.string() + ": the file is not valid UTF-8 text");

  // Something other than a regular file, or a file beyond the bound, is not read: the probe
  // reports no connection, the edits name the file, and it stays as it was.
  ClaudeFixture h;
  fs::create_directory(h.config);
  spit(h.config / "inside", "{}");
  ClaudeFixture big;
  // The wrapper text around the limit-sized string pushes the file past the bound.
  spit(big.config, "{\"mcpServers\": {\"quillary\": \"" + std::string(OUTSIDE_FILE_LIMIT, 'x') + "\"}}");
  struct Case {
    ClaudeFixture* fixture;
    const char* reason;
    bool regular_file;
  };
  for (const Case& c : {Case{&h, "not a regular file", false}, Case{&big, "larger than 16 MiB", true}}) {
    auto* fixture = c.fixture;
    const std::string reason = c.reason;
    SCOPED_TRACE(reason);
    const auto status = fixture->status();
    // The directory is not a regular file, so it does not exist as far as the probe is concerned;
    // the oversized file does.
    EXPECT_EQ(status["desktopConfigExists"], c.regular_file);
    EXPECT_EQ(status["desktopConnected"], false);
    for (auto* op : {&claude_install_desktop, &claude_remove_desktop}) {
      auto refused = (*op)(fixture->env);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().code, "io");
      EXPECT_EQ(refused.error().message, "cannot read " + fixture->config.string() + ": " + reason);
    }
    EXPECT_FALSE(fs::exists(backup_copy_path(fixture->config)));
  }
  // The directory standing in for the file keeps its contents.
  EXPECT_EQ(slurp(h.config / "inside"), "{}");
}

TEST(ClaudeEdit, AWriteFailureNamesTheConfigurationAndLeavesItAsItWas) {
  ClaudeFixture f;
  spit(f.config, "{}");
  // A child process whose file size limit stops the new text half-way (this binds root too).
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // 16 bytes leaves room for the two-byte backup of "{}" but not for the eight-line file the
    // install writes, so the failure falls on the new text.
    rlimit limit{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto r = claude_install_desktop(f.env);
    const bool ok = !r && r.error().code == "io" &&
                    r.error().message == "cannot write " + f.config.string() + ": File too large (os error 27)";
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(slurp(f.config), "{}");
  // Only the backup was written beside it; no temporary file stays.
  EXPECT_EQ(listing(f.config.parent_path()),
            (std::vector<std::string>{"claude_desktop_config.json", "claude_desktop_config.json.quillary-backup"}));
}

}  // namespace
}  // namespace quillary::desktop
