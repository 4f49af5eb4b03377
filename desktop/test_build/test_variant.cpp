// The test build's variant: what test_build.hpp reads from the environment, applied at the seam.
#include <thread>

#include "test_build/test_build.hpp"
#include "test_build/variant.hpp"

namespace quillary::desktop {

namespace {

class TestVariant : public ProgramVariant {
 public:
  explicit TestVariant(TestBuild settings) : settings_(std::move(settings)) {}

  void configure(nlohmann::json& plugins, HttpsOptions& https, ShellConfig& shell) override {
    if (settings_.plugins) plugins = *settings_.plugins;
    https = settings_.https;
    shell.dialogs = settings_.dialogs;
    shell.test_hooks = true;
  }
  // Window tests hold the preparation back, so that the page asks before the planner is open.
  void before_prepare() override {
    if (settings_.prepare_delay.count() > 0) std::this_thread::sleep_for(settings_.prepare_delay);
  }
  void note(std::string_view milestone) override { settings_.note(milestone); }

 private:
  TestBuild settings_;
};

}  // namespace

std::expected<std::unique_ptr<ProgramVariant>, std::string> program_variant() {
  auto settings = test_build_from_env();
  if (!settings) return std::unexpected("Quillary (test build): " + settings.error().message);
  return std::make_unique<TestVariant>(std::move(*settings));
}

}  // namespace quillary::desktop
