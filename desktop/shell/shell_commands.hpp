#pragma once
// The shell commands of the page ("shell:<facility>.<operation>"). Only those the page uses are
// built; every other name is refused with "shell command not allowed: {name}".
//
//   shell:window.set_theme {theme: "light" | "dark" | null}  -> null   (null: follow the system)
//   shell:menu.set {menu: [submenu, ...]}                     -> null   (menu.hpp has the form)
//   shell:menu.set_enabled {id, enabled}                      -> null
//   shell:window.close                                        -> null   (starts the close handshake)
//   shell:window.close_ready                                  -> null   (the page has saved its notes)
//   shell:window.start_dragging                               -> null
//   shell:app.version                                         -> "0.5.0"
//
// Refusals are plain texts, such as
//   "invalid args `menu` for command `shell:menu.set`: menu[0].items[2].label: missing".
#include <string_view>

#include "command.hpp"
#include "window.hpp"

namespace quillary::desktop {

// Main thread. `window` is the calling window (null when it has gone).
void run_shell_command(CommandCall& call, Window* window);

}  // namespace quillary::desktop
