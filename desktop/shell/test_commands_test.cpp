// The test build's window commands: answered only with the test hooks under automation.
#include <gtest/gtest.h>

#include "shell/test_commands.hpp"

namespace quillary::desktop {
namespace {

TEST(TestCommands, KnownNamesOnlyWithHooksAndAutomation) {
  struct Case {
    std::string_view name;
    bool hooks;
    bool automation;
    std::optional<TestCommand> expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"shell:test.menu_state", true, true, TestCommand::menu_state},
           {"shell:test.collect_garbage", true, true, TestCommand::collect_garbage},
           {"shell:test.window_theme", true, true, TestCommand::window_theme},
           {"shell:test.window_theme", false, true, std::nullopt},
           // The shipped program (no hooks), and the test build when nothing drives it.
           {"shell:test.collect_garbage", false, true, std::nullopt},
           {"shell:test.collect_garbage", true, false, std::nullopt},
           {"shell:test.menu_state", false, false, std::nullopt},
           // Only whole, exact names.
           {"shell:test.collect_garbage ", true, true, std::nullopt},
           {"shell:test.Collect_garbage", true, true, std::nullopt},
           {"shell:test.", true, true, std::nullopt},
           {"test.collect_garbage", true, true, std::nullopt},
           {"shell:window.close", true, true, std::nullopt},
       }) {
    EXPECT_EQ(test_command(c.name, c.hooks, c.automation), c.expected)
        << "'" << c.name << "' hooks " << c.hooks << " automation " << c.automation;
  }
}

}  // namespace
}  // namespace quillary::desktop
