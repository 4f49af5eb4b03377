#pragma once
// The desktop program from process start to the end of its event loop.
//
// Command line: `--automation` lets WebKitWebDriver drive the window (the driver starts the
// program with it); without it automation stays off; --help and --version print and exit 0
// (command_line.hpp). Exit status: 0 after the window closed (or SIGTERM); 1 when the display
// cannot be used ("error while running Quillary: ...") or the setup step fails ("Failed to setup
// app: ..."); 2 for an unknown option; 101 when building the configuration fails.
//
// Only together with --automation, for the window tests: QUILLARY_AUTOMATION_SCRIPT names a script
// injected into the app's pages at document start (the tests' probe), and
// QUILLARY_AUTOMATION_REQUEST_LOG a file that receives the path of every page file served.
//
// The program's paths all come from one paths facility (shell/paths.hpp), made here and handed to
// the shell. The test build differs from the shipped program only at one seam, the variant of
// test_build/variant.hpp: failing to read its environment exits with status 2.
namespace quillary::desktop {

int run_app(int argc, char** argv);

}  // namespace quillary::desktop
