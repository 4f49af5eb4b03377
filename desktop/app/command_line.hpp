#pragma once
// The desktop program's command line: its options, its usage text and its version line.
//
//   Quillary                 open the planner's window
//   Quillary --automation    the same, and WebKitWebDriver may drive the window
//   Quillary -h | --help     print the usage and exit 0
//   Quillary -V | --version  print "<product name> <version>" and exit 0
//
// Anything else is an unknown option (exit status 2).
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace quillary::desktop {

struct ProgramOptions {
  enum class Action { run, help, version };
  Action action = Action::run;
  bool automation = false;
};

// The options of argv[1..]; the error is the offending argument. The first --help or --version
// decides, whatever follows it.
std::expected<ProgramOptions, std::string> parse_program_options(std::span<const std::string_view> args);

// Where the program finds its files, as the usage text shows them.
struct UsageFolders {
  std::filesystem::path database;  // the planner file as this run would open it
  std::filesystem::path config;    // the program's own folder (window state, web storage)
};

std::string usage_text(std::string_view product_name, std::string_view version, const UsageFolders& folders);
std::string version_line(std::string_view product_name, std::string_view version);

}  // namespace quillary::desktop
