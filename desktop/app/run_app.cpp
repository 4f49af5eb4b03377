/*
 * Runs the program from its arguments to the end of the GTK event loop. Options are parsed and the
 * configuration is built on a thread with a larger stack, and --version and --help print and
 * return before anything else is made. Otherwise a ShellConfig is filled from the configuration,
 * the environment and the test-build variant. The shell then gets hooks that share this frame's
 * locals by reference: prepare opens the store, setup registers the managed states and builds the
 * command router, on_command routes page calls, and on_shutdown stops the watcher.
 */
#include "run_app.hpp"

#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <pthread.h>
#include <string>
#include <string_view>
#include <vector>

#include <quillary/store.hpp>

#include "command_line.hpp"
#include "commands.hpp"
#include "config.hpp"
#include "features/fs_util.hpp"
#include "features/support.hpp"
#include "features/updater.hpp"
#include "setup.hpp"
#include "shell/links.hpp"
#include "shell/painting.hpp"
#include "shell/paths.hpp"
#include "shell/startup_trace.hpp"
#include "shell_gtk/gtk_shell.hpp"
#include "test_build/variant.hpp"
#include "watcher.hpp"

namespace quillary::desktop {

namespace {

// Environment variable naming a script file that an automated test injects into the page at
// document start. Honoured only together with --automation.
constexpr char kAutomationScriptVar[] = "QUILLARY_AUTOMATION_SCRIPT";
// Environment variable naming a file that receives the path of every page file served. Honoured
// only together with --automation.
constexpr char kAutomationRequestLogVar[] = "QUILLARY_AUTOMATION_REQUEST_LOG";

// The thread's outcome: context is set on success, and otherwise failure holds the exception text.
// The caller reads it only after the join.
struct ContextBuild {
  std::optional<AppContext> context;
  std::string failure;
};

// Catches every exception so that none leaves the thread's entry function, turning each one into
// text for the caller.
void* build_context_thread(void* out) {
  auto* build = static_cast<ContextBuild*>(out);
  try {
    build->context = build_app_context();
  } catch (const std::exception& e) {
    build->failure = e.what();
  } catch (...) {
    build->failure = "unknown failure";
  }
  return nullptr;
}

// Builds the configuration on a thread with an 8 MiB stack and waits for it. False when the thread
// cannot be started.
bool build_context_on_thread(ContextBuild& build) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  // Its result is not checked: if the size cannot be set, the thread starts with the default
  // stack.
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, &build_context_thread, &build);
  pthread_attr_destroy(&attr);
  if (rc != 0) return false;
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace

int run_app(int argc, char** argv) {
  startup_mark("main");
  // Skips argv[0] when it is present, and argc 0 gives an empty range. For `quillary
  // --automation`, args holds just "--automation".
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto options = parse_program_options(args);
  if (!options) {
    std::fprintf(stderr, "Quillary: unknown option %s\n", options.error().c_str());
    return 2;
  }
  const bool automation = options->automation;

  ContextBuild build;
  // A thread that cannot start gives status 1, while a build that threw gives 101 with its text.
  if (!build_context_on_thread(build)) {
    std::fprintf(stderr, "error while running Quillary: cannot start the configuration thread\n");
    return 1;
  }
  if (!build.context) {
    std::fprintf(stderr, "Quillary: building the configuration failed: %s\n", build.failure.c_str());
    return 101;
  }
  AppContext& context = *build.context;
  startup_mark("configuration built");
  // --version and --help need only the configuration, so they return before the variant, the shell
  // or the database exist. The status says whether stdout could be flushed.
  if (options->action == ProgramOptions::Action::version) {
    std::fputs(version_line(context.product_name, context.version).c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (options->action == ProgramOptions::Action::help) {
    const UsageFolders folders{quillary::resolve_db_path(), config_dir_for(context.identifier)};
    std::fputs(usage_text(context.product_name, context.version, folders).c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }

  // The test build differs from the shipped program only through its variant.
  auto made = program_variant();
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().c_str());
    return 2;
  }
  ProgramVariant& variant = **made;

  ShellConfig shell;
  shell.program_name = context.identifier;
  shell.product_name = context.product_name;
  shell.version = context.version;
  shell.main_window = context.main_window;
  shell.assets = context.assets;
  shell.window_icon = context.default_window_icon;
  shell.base_policy = context.content_security_policy;
  shell.start_url = context.start_url;
  shell.allowed_origins = context.allowed_origins;
  shell.developer_extras = context.dev_url.has_value();
  shell.automation = automation;
  // An unset variable passes nullopt, so the choice then rests on whether a render node exists
  // under /dev/dri.
  const char* painting = std::getenv(kPaintingVar);
  shell.painting = choose_painting(painting ? std::optional<std::string_view>(painting) : std::nullopt,
                                   has_render_node("/dev/dri"))
                       .painting;
  // Empty values count as unset, and an unreadable script file gives an empty script instead of
  // failing start-up.
  if (automation) {
    if (const char* script = std::getenv(kAutomationScriptVar); script && *script) {
      shell.automation_script = read_whole_file(script).value_or(std::string());
    }
    if (const char* log = std::getenv(kAutomationRequestLogVar); log && *log) shell.request_log = log;
  }
  HttpsOptions https;
  variant.configure(context.plugins, https, shell);

  // Every path of the program comes from this one facility, the shell's and the commands' alike.
  auto paths = std::make_shared<PosixPaths>(context.identifier);
  shell.paths = paths;
  SetupEnv env;
  env.updater = updater_configured(context.plugins);
  env.support = support_config_from_env(context.plugins, *paths);

  // These locals, like env, deps and prepared, are captured by reference in the hooks below, so
  // they must stay in this frame until run_gtk_shell returns.
  WatcherThread watcher;
  std::optional<CommandRouter> router;
  const SetupDeps deps = default_setup_deps(paths, https);
  // The planner's file, opened, kept and backed up on the shell's preparing thread.
  std::optional<std::expected<PreparedStore, std::string>> prepared;
  ShellHooks hooks;
  hooks.prepare = [&] {
    variant.before_prepare();
    prepared = prepare_store(deps);
  };
  hooks.setup = [&](AppHandle& app) -> std::expected<void, std::string> {
    env.link_opener = [&app](const std::string& link) { return open_external_link(link, app.opener()); };
    // When the shell never called prepare, the store is opened here on the main thread instead. A
    // preparation error ends setup with its text, which the shell reports as a setup failure.
    if (!prepared) prepared = prepare_store(deps);  // nothing was prepared apart
    if (!*prepared) return std::unexpected(prepared->error());
    auto done = app_setup(app, std::move(**prepared), std::move(env), deps, watcher);
    if (!done) return done;
    // Until setup succeeds the router is empty, and on_command answers false for every call.
    router.emplace(command_table(app), app.tasks());
    variant.note("start");
    return {};
  };
  hooks.on_window_event = [](AppHandle& app, const WindowEvent& event) { focus_poke_listener(app, event); };
  bool page_seen = false;  // the page's commands come on the main thread
  hooks.on_command = [&](AppHandle&, CommandCall&& call) {
    if (!page_seen) {
      page_seen = true;
      variant.note("page");
    }
    return router && router->route(std::move(call));
  };
  hooks.on_shutdown = [&](AppHandle& app) { watcher.stop(app); };

  auto ran = run_gtk_shell(shell, std::move(hooks));
  int status = 0;
  // Either kind of failure gives status 1; otherwise the shell's own status is returned.
  if (!ran) {
    if (ran.error().kind == ShellFailure::Kind::setup) {
      std::fprintf(stderr, "Failed to setup app: %s\n", ran.error().message.c_str());
    } else {
      std::fprintf(stderr, "error while running Quillary: %s\n", ran.error().message.c_str());
    }
    status = 1;
  } else {
    status = *ran;
  }
  variant.note("exit " + std::to_string(status));
  return status;
}

}  // namespace quillary::desktop
