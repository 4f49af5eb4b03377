// The shipped program's variant: the program as it is configured, with nothing recorded.
#include "test_build/variant.hpp"

namespace quillary::desktop {

namespace {

class ShippedVariant : public ProgramVariant {
 public:
  void configure(nlohmann::json&, HttpsOptions&, ShellConfig&) override {}
  void before_prepare() override {}
  void note(std::string_view) override {}
};

}  // namespace

std::expected<std::unique_ptr<ProgramVariant>, std::string> program_variant() {
  return std::make_unique<ShippedVariant>();
}

}  // namespace quillary::desktop
