/*
 * Dispatches the page's shell commands by name. The version is answered at once, and window
 * commands are looked up in kWindowCommands and run against the calling window. Every other name
 * is refused. Each window command reads and checks its arguments, rejecting with a plain-text
 * refusal at the first problem. It then answers through answer: null on success, or the error's
 * message as text.
 */
#include "shell_commands.hpp"

#include <functional>

#include <quillary/reader.hpp>
#include <quillary/version.hpp>

#include "menu.hpp"

namespace quillary::desktop {

namespace {

// A failed window operation is rejected with its message as a plain string, not as an error
// record.
void answer(CommandCall& call, const Result<void>& done) {
  if (done) call.responder->resolve(nlohmann::json(nullptr));
  else call.responder->reject_text(done.error().message);
}

void set_theme(CommandCall& call, Window& window) {
  std::optional<Theme> theme;
  // An outer failure means the arguments could not be read; when the argument reads as absent,
  // theme stays empty and is passed on that way.
  auto arg = read_optional_arg(call, "theme");
  if (!arg) {
    call.responder->reject_text(arg.error());
    return;
  }
  if (*arg) {
    const auto& v = **arg;
    // Only the exact strings match: "Dark" or any non-string value is refused, naming the accepted
    // values.
    if (v == "light") theme = Theme::light;
    else if (v == "dark") theme = Theme::dark;
    else {
      call.responder->reject_text(args_refusal(call, "theme", invalid_value(v, "`light`, `dark` or null")));
      return;
    }
  }
  answer(call, window.set_theme(theme));
}

void set_menu(CommandCall& call, Window& window) {
  auto arg = read_optional_arg(call, "menu");
  if (!arg) {
    call.responder->reject_text(arg.error());
    return;
  }
  // Unlike theme, menu has no default: an absent value is refused as missing.
  if (!*arg) {
    call.responder->reject_text(missing_arg_refusal(call, "menu"));
    return;
  }
  auto bar = parse_menu_bar(**arg);
  if (!bar) {
    call.responder->reject_text(args_refusal(call, "menu", bar.error()));
    return;
  }
  answer(call, window.set_menu(std::move(*bar)));
}

void set_menu_enabled(CommandCall& call, Window& window) {
  auto id = read_required_text(call, "id");
  if (!id) {
    call.responder->reject_text(id.error());
    return;
  }
  auto enabled = read_optional_arg(call, "enabled");
  if (!enabled) {
    call.responder->reject_text(enabled.error());
    return;
  }
  // Two cases are refused here: an absent value gets the missing refusal, and a present
  // non-boolean, such as the string "true", gets the type refusal.
  if (!*enabled || !(*enabled)->is_boolean()) {
    call.responder->reject_text(*enabled ? args_refusal(call, "enabled", invalid_type(**enabled, "a boolean"))
                                         : missing_arg_refusal(call, "enabled"));
    return;
  }
  answer(call, window.set_menu_enabled(*id, (*enabled)->get<bool>()));
}

using WindowCommand = void (*)(CommandCall&, Window&);

struct Entry {
  std::string_view name;
  WindowCommand run;
};

// The table is searched in order by exact name; the lambdas capture nothing, so they convert to
// WindowCommand pointers.
const Entry kWindowCommands[] = {
    {"shell:window.set_theme", &set_theme},
    {"shell:menu.set", &set_menu},
    {"shell:menu.set_enabled", &set_menu_enabled},
    {"shell:window.close", [](CommandCall& call, Window& w) { answer(call, w.request_close()); }},
    {"shell:window.close_ready", [](CommandCall& call, Window& w) { answer(call, w.close_ready()); }},
    {"shell:window.start_dragging", [](CommandCall& call, Window& w) { answer(call, w.start_dragging()); }},
};

}  // namespace

void run_shell_command(CommandCall& call, Window* window) {
  if (call.name == "shell:app.version") {
    call.responder->resolve(nlohmann::json(std::string(VERSION)));
    return;
  }
  // The name is matched before the window is checked. A known window command from a gone window
  // gets "the window {label} is gone", while an unknown name is refused as not allowed even then.
  for (const auto& entry : kWindowCommands) {
    if (entry.name != call.name) continue;
    if (!window) {
      call.responder->reject_text("the window " + call.window_label + " is gone");
      return;
    }
    entry.run(call, *window);
    return;
  }
  call.responder->reject_text("shell command not allowed: " + call.name);
}

}  // namespace quillary::desktop
