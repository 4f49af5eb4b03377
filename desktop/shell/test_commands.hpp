#pragma once
// The window commands of the program's test build ("shell:test.*"): what window tests ask of the
// window backend itself. The shell answers them only when it runs with its test hooks and under
// automation (the test build driven through WebKitWebDriver); the shipped program never does, and
// there the names fall through to the ordinary shell commands, which reject them as unknown.
//
//   shell:test.menu_state       what the menu bar's widgets show, and where the web view is
//   shell:test.collect_garbage  a full collection of the page's script heap, done before the
//                               answer reaches the page (memory readings of long journeys are
//                               taken after one, so that garbage not yet collected is not counted
//                               as growth)
//   shell:test.window_theme     the window's dark preference as the toolkit has it, and how often
//                               the toolkit was told a new one since start (each time it loads its
//                               theme again)
#include <optional>
#include <string_view>

namespace quillary::desktop {

enum class TestCommand { menu_state, collect_garbage, window_theme };

// The test command `name` names, when the shell answers test commands (`test_hooks` and
// `automation` both on); none for every other name and whenever either is off.
std::optional<TestCommand> test_command(std::string_view name, bool test_hooks, bool automation);

}  // namespace quillary::desktop
