#pragma once
// The command line of quillary-mcp: `quillary-mcp [--db <path>]`, plus -V/--version and
// -h/--help.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace qmcp {

struct CliHelp {};
struct CliVersion {};
struct CliError {
  std::string message;  // without the "quillary-mcp: " lead
};
struct CliRun {
  std::optional<std::string> db;  // the --db value exactly as given
};
using CliResult = std::variant<CliHelp, CliVersion, CliError, CliRun>;

// Reads the arguments after the program name, left to right. The first error ends the scan; a
// help or version option ends it too, so arguments after it are not read.
CliResult parse_command_line(std::span<const std::string> args);

// The help text (21 lines, each followed by a line feed) and the version line with its line feed.
std::string help_text();
std::string version_line();

}  // namespace qmcp
