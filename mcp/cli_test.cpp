// The program's command line, database location, start line and exit statuses, checked by
// running the built program.
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "cli.hpp"
#include "test_support.hpp"

namespace qmcp::testing {
namespace {

namespace fs = std::filesystem;

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string help_fixture() { return read_file(std::string(QUILLARY_MCP_TESTDATA) + "/help.txt"); }

TEST(CommandLine, HelpIsTheTwentyOneLinesExactly) {
  std::string expected = help_fixture();
  ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 21);
  EXPECT_EQ(help_text(), expected);
  for (const char* opt : {"-h", "--help"}) {
    RunResult r = run_mcp({opt}, "");
    EXPECT_EQ(r.status, 0) << opt;
    EXPECT_EQ(r.out, expected) << opt;
    EXPECT_EQ(r.err, "") << opt;
  }
}

struct CliCase {
  std::vector<std::string> args;
  int status;
  std::string out;  // "HELP" for the help text
  std::string err;
};

TEST(CommandLine, OptionTable) {
  const std::string help = help_fixture();
  const std::vector<CliCase> cases = {
      {{"-V"}, 0, "quillary-mcp 0.5.0\n", ""},
      {{"--version"}, 0, "quillary-mcp 0.5.0\n", ""},
      {{"-h", "--bogus"}, 0, "HELP", ""},
      {{"--version", "--bogus"}, 0, "quillary-mcp 0.5.0\n", ""},
      {{"--bogus", "-h"}, 2, "", "quillary-mcp: unknown argument \"--bogus\" (see --help)\n"},
      {{"--db"}, 2, "", "quillary-mcp: --db needs a path\n"},
      {{"--db="}, 2, "", "quillary-mcp: --db needs a path\n"},
      {{"--db=   "}, 2, "", "quillary-mcp: --db needs a path\n"},
      {{"--db", " \t"}, 2, "", "quillary-mcp: --db needs a path\n"},
      {{"--db", "\xE3\x80\x80"}, 2, "", "quillary-mcp: --db needs a path\n"},  // U+3000
      {{"--db", ""}, 2, "", "quillary-mcp: --db needs a path\n"},
      {{"-db"}, 2, "", "quillary-mcp: unknown argument \"-db\" (see --help)\n"},
      {{"--DB"}, 2, "", "quillary-mcp: unknown argument \"--DB\" (see --help)\n"},
      {{"--db:x"}, 2, "", "quillary-mcp: unknown argument \"--db:x\" (see --help)\n"},
      {{"serve"}, 2, "", "quillary-mcp: unknown argument \"serve\" (see --help)\n"},
      {{"-H"}, 2, "", "quillary-mcp: unknown argument \"-H\" (see --help)\n"},
      // The quoted form escapes quotes, backslashes, controls and invisible characters.
      {{"a\"b\\c\td\ne"}, 2, "",
       "quillary-mcp: unknown argument \"a\\\"b\\\\c\\td\\ne\" (see --help)\n"},
      {{"x\x01\xE2\x80\x8B"}, 2, "",
       "quillary-mcp: unknown argument \"x\\u{1}\\u{200b}\" (see --help)\n"},
      // The first error ends the scan.
      {{"--bogus", "--db"}, 2, "", "quillary-mcp: unknown argument \"--bogus\" (see --help)\n"},
      {{"--db=", "--db", "x.db"}, 2, "", "quillary-mcp: --db needs a path\n"},
  };
  for (const CliCase& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += "[" + a + "] ";
    RunResult r = run_mcp(c.args, "");
    EXPECT_EQ(r.status, c.status) << label;
    EXPECT_EQ(r.out, c.out == "HELP" ? help : c.out) << label;
    EXPECT_EQ(r.err, c.err) << label;
  }
}

TEST(CommandLine, ScanRulesInProcess) {
  auto run_db = [](std::vector<std::string> args) -> std::optional<std::string> {
    CliResult r = parse_command_line(args);
    if (auto* run = std::get_if<CliRun>(&r)) return run->db.value_or("<none>");
    return std::nullopt;
  };
  EXPECT_EQ(run_db({"--db", "-h"}), "-h");                    // --db takes the next argument
  EXPECT_EQ(run_db({"--db", "--version"}), "--version");
  EXPECT_EQ(run_db({"--db=a.db", "--db", "b.db"}), "b.db");   // the later one wins
  EXPECT_EQ(run_db({"--db= x.db "}), " x.db ");               // kept exactly, blanks included
  EXPECT_EQ(run_db({"--db=--db=x"}), "--db=x");
  EXPECT_EQ(run_db({}), "<none>");
  // A path that is not UTF-8 is refused with exit status 2 and a readable message.
  CliResult bad = parse_command_line(std::vector<std::string>{"--db", "a\xFF.db"});
  ASSERT_TRUE(std::holds_alternative<CliError>(bad));
  EXPECT_EQ(std::get<CliError>(bad).message,
            "the --db path \"a\xEF\xBF\xBD.db\" is not valid UTF-8 (see --help)");
}

// The start line on stderr, or the whole stderr when there is none.
std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

TEST(CommandLine, DatabaseLocationAndStartLine) {
  TempDir dir;
  // --db: missing folders are created; a fresh file reports access "write"; EOF before any
  // message is a session that never started.
  const std::string nested = dir.file("a/b/c.db");
  RunResult r = run_mcp({"--db", nested}, "");
  EXPECT_EQ(first_line(r.err),
            "quillary-mcp 0.5.0: serving " + nested + " over stdio (assistant access: write)");
  EXPECT_TRUE(fs::exists(nested));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 1);

  // :memory: creates nothing and is named as it is.
  r = run_mcp({"--db", ":memory:"}, "", {{"HOME", dir.path()}, {"XDG_DATA_HOME", std::nullopt}});
  EXPECT_EQ(first_line(r.err), "quillary-mcp 0.5.0: serving :memory: over stdio (assistant access: write)");
  EXPECT_FALSE(fs::exists(dir.file(".local")));

  // QUILLARY_DB, used untrimmed; blanks only are ignored in favour of the home path.
  const std::string env_db = dir.file(" env.db");
  r = run_mcp({}, "", {{"QUILLARY_DB", env_db}, {"HOME", dir.path()}});
  EXPECT_EQ(first_line(r.err),
            "quillary-mcp 0.5.0: serving " + env_db + " over stdio (assistant access: write)");
  // The default location: the XDG data folder, $XDG_DATA_HOME when absolute, else under HOME.
  const std::string home_db = dir.path() + "/.local/share/com.vorn.quillary/quillary.db";
  const std::string xdg_db = dir.path() + "/xdg/com.vorn.quillary/quillary.db";
  const std::pair<std::optional<std::string>, std::string> defaults[] = {
      {std::nullopt, home_db}, {"relative/data", home_db}, {dir.path() + "/xdg", xdg_db}};
  for (const auto& [data_home, expected] : defaults) {
    r = run_mcp({}, "", {{"QUILLARY_DB", "   "}, {"HOME", dir.path()}, {"XDG_DATA_HOME", data_home}});
    EXPECT_EQ(first_line(r.err),
              "quillary-mcp 0.5.0: serving " + expected + " over stdio (assistant access: write)");
    EXPECT_TRUE(fs::exists(expected));
  }

  // --db goes before QUILLARY_DB.
  r = run_mcp({"--db=" + dir.file("opt.db")}, "", {{"QUILLARY_DB", env_db}});
  EXPECT_EQ(first_line(r.err), "quillary-mcp 0.5.0: serving " + dir.file("opt.db") +
                                   " over stdio (assistant access: write)");
}

TEST(CommandLine, DatabaseThatCannotBeOpened) {
  TempDir dir;
  // A newer schema.
  const std::string newer = dir.file("newer.db");
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(newer.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 2", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  RunResult r = run_mcp({"--db", newer}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "quillary-mcp: cannot open " + newer +
                       ": schema_too_new: database schema v2 is newer than this build (v1)\n");

  // A folder that cannot be made: its parent is a file.
  std::ofstream(dir.file("plain")) << "x";
  const std::string under_file = dir.file("plain/sub/q.db");
  r = run_mcp({"--db", under_file}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("quillary-mcp: cannot open " + under_file + ": io: ")) << r.err;

  // A file that is not a database.
  std::ofstream(dir.file("junk.db")) << std::string(4096, 'j');
  r = run_mcp({"--db", dir.file("junk.db")}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("quillary-mcp: cannot open " + dir.file("junk.db") + ": db: "))
      << r.err;
}

TEST(CommandLine, StartLineShowsTheStoredAccessLevel) {
  TempDir dir;
  const std::string path = dir.file("q.db");
  ASSERT_EQ(run_mcp({"--db", path}, "").status, 1);  // creates the schema
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "INSERT OR REPLACE INTO meta(key, value) VALUES "
                         "('settings', '{\"agentAccess\":\"read\"}')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  RunResult r = run_mcp({"--db", path}, "");
  EXPECT_EQ(first_line(r.err),
            "quillary-mcp 0.5.0: serving " + path + " over stdio (assistant access: read)");
}

}  // namespace
}  // namespace qmcp::testing
