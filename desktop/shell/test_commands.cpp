/*
 * Maps a name to its test command only when test_hooks and automation are both on; names must
 * match exactly, so a trailing space or a changed letter case yields none.
 */
#include "shell/test_commands.hpp"

namespace quillary::desktop {

std::optional<TestCommand> test_command(std::string_view name, bool test_hooks, bool automation) {
  if (!test_hooks || !automation) return std::nullopt;
  if (name == "shell:test.menu_state") return TestCommand::menu_state;
  if (name == "shell:test.collect_garbage") return TestCommand::collect_garbage;
  if (name == "shell:test.window_theme") return TestCommand::window_theme;
  return std::nullopt;
}

}  // namespace quillary::desktop
