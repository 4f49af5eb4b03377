#include "run_app.hpp"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <pthread.h>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "commands.hpp"
#include "config.hpp"
#include "features/support.hpp"
#include "features/updater.hpp"
#include "setup.hpp"
#include "shell/links.hpp"
#include "shell/painting.hpp"
#include "shell/paths.hpp"
#include "shell/startup_trace.hpp"
#include "shell_gtk/gtk_shell.hpp"
#include "watcher.hpp"

#ifdef QUILLARY_TEST_BUILD
#include <atomic>

#include "test_build/test_build.hpp"
#endif

namespace quillary::desktop {

namespace {

// Environment variable naming a script file that an automated test injects into the page at
// document start. Honoured only together with --automation.
constexpr char kAutomationScriptVar[] = "QUILLARY_AUTOMATION_SCRIPT";
// Environment variable naming a file that receives the path of every page file served. Honoured
// only together with --automation.
constexpr char kAutomationRequestLogVar[] = "QUILLARY_AUTOMATION_REQUEST_LOG";

struct ContextBuild {
  std::optional<AppContext> context;
  std::string failure;
};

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
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, &build_context_thread, &build);
  pthread_attr_destroy(&attr);
  if (rc != 0) return false;
  pthread_join(thread, nullptr);
  return true;
}

std::string read_text_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

int run_app(int argc, char** argv) {
  startup_mark("main");
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--automation") {
      automation = true;
    } else {
      std::fprintf(stderr, "Quillary: unknown option %s\n", argv[i]);
      return 2;
    }
  }

  ContextBuild build;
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

#ifdef QUILLARY_TEST_BUILD
  auto test_build = test_build_from_env();
  if (!test_build) {
    std::fprintf(stderr, "Quillary (test build): %s\n", test_build.error().message.c_str());
    return 2;
  }
  if (test_build->plugins) context.plugins = *test_build->plugins;
  const HttpsOptions https = test_build->https;
#else
  const HttpsOptions https;
#endif

  // Every path of the program comes from this one facility, the shell's and the commands' alike.
  auto paths = std::make_shared<PosixPaths>(context.identifier);
  SetupEnv env;
  env.updater = updater_configured(context.plugins);
  env.support = support_config_from_env(context.plugins, *paths);

  ShellConfig shell;
  shell.paths = paths;
  shell.program_name = "quillary";
  shell.product_name = context.product_name;
  shell.version = context.version;
  shell.main_window = context.main_window;
  shell.assets = context.assets;
  shell.base_policy = context.content_security_policy;
  shell.start_url = context.start_url;
  shell.allowed_origins = context.allowed_origins;
  shell.developer_extras = context.dev_url.has_value();
  shell.automation = automation;
  const char* painting = std::getenv(kPaintingVar);
  shell.painting = choose_painting(painting ? std::optional<std::string_view>(painting) : std::nullopt,
                                   has_render_node("/dev/dri"))
                       .painting;
  if (automation) {
    if (const char* script = std::getenv(kAutomationScriptVar); script && *script) {
      shell.automation_script = read_text_file(script);
    }
    if (const char* log = std::getenv(kAutomationRequestLogVar); log && *log) shell.request_log = log;
  }
#ifdef QUILLARY_TEST_BUILD
  shell.dialogs = test_build->dialogs;
  shell.test_hooks = true;
  std::atomic<bool> page_seen{false};
#endif

  WatcherThread watcher;
  std::optional<CommandRouter> router;
  const SetupDeps deps = default_setup_deps(https);
  // The planner's file, opened, kept and backed up on the shell's preparing thread.
  std::optional<std::expected<PreparedStore, std::string>> prepared;
  ShellHooks hooks;
  hooks.prepare = [&] {
#ifdef QUILLARY_TEST_BUILD
    // Window tests hold the preparation back, so that the page asks before the planner is open.
    if (test_build->prepare_delay.count() > 0) std::this_thread::sleep_for(test_build->prepare_delay);
#endif
    prepared = prepare_store(deps);
  };
  hooks.setup = [&](AppHandle& app) -> std::expected<void, std::string> {
    env.link_opener = [&app](const std::string& link) { return open_external_link(link, app.opener()); };
    if (!prepared) prepared = prepare_store(deps);  // nothing was prepared apart
    if (!*prepared) return std::unexpected(prepared->error());
    auto done = app_setup(app, std::move(**prepared), std::move(env), deps, watcher);
    if (!done) return done;
    router.emplace(command_table(app), app.tasks());
#ifdef QUILLARY_TEST_BUILD
    test_build->note("start");
#endif
    return {};
  };
  hooks.on_window_event = [](AppHandle& app, const WindowEvent& event) { focus_poke_listener(app, event); };
  hooks.on_command = [&](AppHandle&, CommandCall&& call) {
#ifdef QUILLARY_TEST_BUILD
    if (!page_seen.exchange(true)) test_build->note("page");
#endif
    return router && router->route(std::move(call));
  };
  hooks.on_shutdown = [&](AppHandle& app) { watcher.stop(app); };

  auto ran = run_gtk_shell(shell, std::move(hooks));
  int status = 0;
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
#ifdef QUILLARY_TEST_BUILD
  test_build->note("exit " + std::to_string(status));
#endif
  return status;
}

}  // namespace quillary::desktop
