#pragma once
// The shell commands of the page ("shell:<facility>.<operation>"). Only those the page uses are
// built; every other name is refused with "shell command not allowed: {name}".
//
//   shell:window.set_theme {theme: "light" | "dark" | null}  -> null   (null: follow the system)
#include <string_view>

#include "command.hpp"
#include "window.hpp"

namespace quillary::desktop {

// Main thread. `window` is the calling window (null when it has gone).
void run_shell_command(CommandCall& call, Window* window);

}  // namespace quillary::desktop
