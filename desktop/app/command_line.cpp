/*
 * Parses the desktop program's arguments and writes its help and version texts.
 * parse_program_options reads the arguments in order: it sets the automation flag, stops at the
 * first help or version option, and turns the first unknown argument into the error. usage_text
 * builds the help text one line at a time from the product name, the version, APP_ID and the
 * folders it is given. version_line is the single line printed for --version.
 */
#include "command_line.hpp"

#include <quillary/version.hpp>

namespace quillary::desktop {

std::expected<ProgramOptions, std::string> parse_program_options(std::span<const std::string_view> args) {
  ProgramOptions options;
  // An unknown argument ends parsing at once, so for ["--automation", "--bogus", "--help"] the
  // error is "--bogus" and --help is never reached.
  for (std::string_view arg : args) {
    if (arg == "--automation") {
      options.automation = true;
    } else if (arg == "-h" || arg == "--help") {
      // Returning here leaves later arguments unread and unchecked, so "--help --frobnicate"
      // succeeds; an automation flag set by an earlier argument is kept.
      options.action = ProgramOptions::Action::help;
      return options;
    } else if (arg == "-V" || arg == "--version") {
      options.action = ProgramOptions::Action::version;
      return options;
    } else {
      // Every other argument is refused, with the argument itself as the error text. This includes
      // an empty one, "-v" and forms such as "--help=yes".
      return std::unexpected(std::string(arg));
    }
  }
  // With no arguments the defaults stand: action run, automation off.
  return options;
}

std::string usage_text(std::string_view product_name, std::string_view version, const UsageFolders& folders) {
  const std::string name(product_name);
  const std::string app_id(APP_ID);
  std::string t;
  // Appends `s` and a newline; called with no argument it adds an empty line.
  auto line = [&t](std::string_view s = {}) {
    t += s;
    t += '\n';
  };
  line(name + " " + std::string(version) + ": a local day planner with daily notes");
  line();
  line("USAGE:");
  line("    " + name + " [OPTION]");
  line();
  line("OPTIONS:");
  line("    -h, --help      Print this help and exit");
  line("    -V, --version   Print the product name and version and exit");
  line("    --automation    Let WebKitWebDriver drive the window (automated tests); off without it");
  line();
  line("ENVIRONMENT:");
  line("    QUILLARY_DB        The planner file, used exactly as given (\":memory:\" opens a throw-away");
  line("                       planner in memory); else <data folder>/" + app_id + "/quillary.db");
  line("    XDG_DATA_HOME      The data folder when it is an absolute path, else ~/.local/share");
  line("    XDG_CONFIG_HOME    Holds the program's own folder when it is an absolute path, else ~/.config");
  line("    HOME               The home folder (else the user database's entry)");
  line("    QUILLARY_PAINTING  \"gl\" or \"cpu\": how the window paints (default: the machine's choice)");
  line("    QUILLARY_TRACE_STARTUP  A file that receives each start-up step with its time");
  line();
  line("FILES:");
  line("    Planner:  " + folders.database.string());
  // Only a planner path exactly equal to ":memory:" is shown without backups. Any other path gets
  // a backups folder beside the file: /d/quillary.db gives /d/backups.
  if (folders.database == ":memory:") {
    line("    Backups:  none (the planner is in memory)");
  } else {
    line("    Backups:  " + (folders.database.parent_path() / "backups").string() + " (the newest seven)");
  }
  line("    Window state and web storage:  " + folders.config.string());
  line();
  line("The assistant server quillary-mcp, beside this program, opens the same planner file for AI");
  line("assistant clients (quillary-mcp --help); the window's Connect Agent registers it.");
  return t;
}

std::string version_line(std::string_view product_name, std::string_view version) {
  return std::string(product_name) + " " + std::string(version) + "\n";
}

}  // namespace quillary::desktop
