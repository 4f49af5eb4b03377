// quillary-mcp: the assistant server. Reads its options, opens the planner database, prints one
// start line on stderr and serves MCP on stdin and stdout until the client goes away.
#include <malloc.h>

#include <csignal>
#include <string>
#include <vector>

#include "cli.hpp"
#include "log.hpp"
#include "quillary/log.hpp"
#include "quillary/settings.hpp"
#include "quillary/store.hpp"
#include "quillary/text.hpp"
#include "quillary/version.hpp"
#include "server.hpp"
#include "session.hpp"
#include "tools.hpp"

namespace {

int write_stdout(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return 0;
}

int server_main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  qmcp::CliResult cli = qmcp::parse_command_line(args);
  if (std::holds_alternative<qmcp::CliHelp>(cli)) return write_stdout(qmcp::help_text());
  if (std::holds_alternative<qmcp::CliVersion>(cli)) return write_stdout(qmcp::version_line());
  if (auto* err = std::get_if<qmcp::CliError>(&cli)) {
    qmcp::stderr_line("quillary-mcp: " + err->message);
    return 2;
  }
  const auto& run = std::get<qmcp::CliRun>(cli);

  std::filesystem::path path = run.db ? std::filesystem::path(*run.db) : quillary::resolve_db_path();
  const std::string shown = quillary::to_valid_utf8(path.native());

  qmcp::install_log_writer();
  // The core's warnings (an index it could not build, ...) go to the same log.
  quillary::set_warning_sink([](std::string_view message) {
    qmcp::log_event(qmcp::LogLevel::warn, "quillary::store", message);
  });

  auto opened = quillary::open_store(path);
  if (!opened) {
    qmcp::stderr_line("quillary-mcp: cannot open " + shown + ": " +
                      quillary::format_core_error(opened.error()));
    return 1;
  }
  std::string access = "?";
  if (auto settings = quillary::read_settings(*opened)) access = settings->agent_access;
  qmcp::stderr_line("quillary-mcp " + std::string(quillary::VERSION) + ": serving " + shown +
                    " over stdio (assistant access: " + access + ")");

  auto worker = qmcp::Worker::start();
  if (!worker) {
    qmcp::stderr_line("quillary-mcp: cannot start the async runtime: " + worker.error());
    return 1;
  }
  qmcp::ServerState state(std::move(*opened));
  qmcp::SessionConfig config;
  config.tools_list = qmcp::tools_list_json();
  config.execute = [&state](const std::string& actor, const std::string& name,
                            const qmcp::json& arguments) {
    return qmcp::call_tool_blocking(state, actor, name, arguments);
  };
  std::optional<std::string> failure = qmcp::run_session(**worker, config);
  (*worker)->finish();
  if (failure) {
    qmcp::stderr_line("quillary-mcp: " + *failure);
    return 1;
  }
  qmcp::stderr_line("quillary-mcp: client disconnected, exiting");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A client that goes away mid-answer must not kill the process: a failed write ends the
  // output instead.
  std::signal(SIGPIPE, SIG_IGN);
  // Large buffers (a long input line) go back to the system when freed instead of staying in
  // the heap for the life of the process.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
  return server_main(argc, argv);
}
