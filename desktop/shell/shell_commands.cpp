#include "shell_commands.hpp"

#include <quillary/reader.hpp>

namespace quillary::desktop {

namespace {

void set_theme(CommandCall& call, Window& window) {
  std::optional<Theme> theme;
  auto arg = read_optional_arg(call, "theme");
  if (!arg) {
    call.responder->reject_text(arg.error());
    return;
  }
  if (*arg) {
    const auto& v = **arg;
    if (v == "light") theme = Theme::light;
    else if (v == "dark") theme = Theme::dark;
    else {
      call.responder->reject_text("invalid args `theme` for command `" + call.name + "`: " +
                                  invalid_value(v, "`light`, `dark` or null"));
      return;
    }
  }
  if (auto r = window.set_theme(theme); !r) {
    call.responder->reject_text(r.error().message);
    return;
  }
  call.responder->resolve(nlohmann::json(nullptr));
}

}  // namespace

void run_shell_command(CommandCall& call, Window* window) {
  if (call.name == "shell:window.set_theme") {
    if (!window) {
      call.responder->reject_text("the window " + call.window_label + " is gone");
      return;
    }
    set_theme(call, *window);
    return;
  }
  call.responder->reject_text("shell command not allowed: " + call.name);
}

}  // namespace quillary::desktop
