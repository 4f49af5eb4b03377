/*
 * Turns the arguments after the program name into one of four outcomes: help, version, an error
 * message, or a run with an optional database path. It also supplies the help and version texts
 * that main prints. check_db_value is shared by the "--db <path>" and "--db=<path>" forms, so both
 * refuse the same values with the same wording. The scan returns at the first error, help or
 * version option, so later arguments are never looked at.
 */
#include "cli.hpp"

#include "quillary/text.hpp"
#include "quillary/version.hpp"

namespace qmcp {

namespace {

constexpr std::string_view kNeedsPath = "--db needs a path";

// Returns none for a usable value, which is kept untrimmed. A blank value (the tests include
// spaces, tabs and U+3000) gets the same message as a missing one, and bytes that are not UTF-8
// are refused after that.
std::optional<CliError> check_db_value(std::string_view value) {
  if (quillary::is_blank(value)) return CliError{std::string(kNeedsPath)};
  if (!quillary::is_valid_utf8(value))
    return CliError{"the --db path " + quillary::quote_text(value) +
                    " is not valid UTF-8 (see --help)"};
  return std::nullopt;
}

}  // namespace

CliResult parse_command_line(std::span<const std::string> args) {
  CliRun run;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--db") {
      // "--db" as the last argument has no value to take.
      if (i + 1 >= args.size()) return CliError{std::string(kNeedsPath)};
      // The next argument is taken whatever it looks like, so "--db -h" sets the path to "-h"
      // instead of asking for help.
      const std::string& value = args[++i];
      if (auto err = check_db_value(value)) return *err;
      // A later --db replaces an earlier one: "--db=a.db --db b.db" gives b.db.
      run.db = value;
    } else if (arg == "-h" || arg == "--help") {
      return CliHelp{};
    } else if (arg == "-V" || arg == "--version") {
      return CliVersion{};
    } else if (arg.starts_with("--db=")) {
      // substr(5) skips the five bytes of "--db=", so "--db=--db=x" gives "--db=x".
      std::string_view value = std::string_view(arg).substr(5);
      if (auto err = check_db_value(value)) return *err;
      run.db = std::string(value);
    } else {
      return CliError{"unknown argument " + quillary::quote_text(arg) + " (see --help)"};
    }
  }
  // With no arguments run.db stays empty, and main then falls back to quillary::resolve_db_path.
  return run;
}

// Each line call appends a line feed, 21 lines in all, and a test compares the result byte for
// byte with a fixture file.
std::string help_text() {
  std::string t;
  auto line = [&](std::string_view s) {
    t += s;
    t += '\n';
  };
  line("quillary-mcp \u2014 Quillary MCP server (stdio)");
  line("");
  line("Lets Claude Desktop, Claude Code and other MCP clients read and edit your Quillary tasks,");
  line("notes and routines. It speaks MCP over stdin/stdout and is normally started by the client.");
  line("");
  line("USAGE:");
  line("    quillary-mcp [--db <path>]");
  line("");
  line("OPTIONS:");
  line("    --db <path>    SQLite database to use (overrides $QUILLARY_DB and the default location)");
  line("    -V, --version  Print the version and exit");
  line("    -h, --help     Print this help and exit");
  line("");
  line("DATABASE:");
  line("    --db, else $QUILLARY_DB, else ~/.local/share/" + std::string(quillary::APP_ID) + "/quillary.db");
  line("    ($XDG_DATA_HOME in place of ~/.local/share when it is set), the file the Quillary app opens");
  line("    (a debug build of this binary uses a scratch file in the temporary folder instead). The file");
  line("    is created if it does not exist. The app may have the same file open at the same time.");
  line("");
  line("ACCESS:");
  line("    The app's setting \"assistant access\" (off / read / write) is checked on every tool call.");
  return t;
}

// Ends in a line feed because main writes it to stdout unchanged.
std::string version_line() { return "quillary-mcp " + std::string(quillary::VERSION) + "\n"; }

}  // namespace qmcp
