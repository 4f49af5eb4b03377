#pragma once
// The one seam between the shipped program and its test build. `run_app` takes the variant of the
// executable it is linked into and calls it at fixed points of the start and the end; nothing
// else in the program knows which build it is.
//
//   shipped_variant.cpp  linked into Quillary: changes nothing and records nothing
//   test_variant.cpp     linked into the test build only (never shipped): applies what
//                        test_build.hpp reads from the environment
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "features/https_fetch.hpp"
#include "shell_gtk/gtk_shell.hpp"

namespace quillary::desktop {

class ProgramVariant {
 public:
  virtual ~ProgramVariant() = default;

  // Before the optional facilities are decided: may replace the configuration's `plugins`, the
  // update downloads' HTTPS settings, and the shell's dialogs and test commands.
  virtual void configure(nlohmann::json& plugins, HttpsOptions& https, ShellConfig& shell) = 0;
  // On the thread that prepares the planner's file, before it is opened.
  virtual void before_prepare() = 0;
  // A milestone of the process: "start" (the setup step succeeded), "page" (the page's first
  // command), "exit {status}" (the program ends with that status).
  virtual void note(std::string_view milestone) = 0;
};

// The variant of this executable. Failure: the line to print on stderr before the program exits
// with status 2 (the test build's environment is unusable).
std::expected<std::unique_ptr<ProgramVariant>, std::string> program_variant();

}  // namespace quillary::desktop
