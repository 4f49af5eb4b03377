// Test driver: runs claude_install_desktop as the desktop program at EXE_PATH would, with the
// configuration folder of the environment, and prints the answer (or the error record) as JSON.
#include <cstdio>

#include <quillary/folders.hpp>

#include "features/claude.hpp"

int main(int argc, char** argv) {
  using namespace quillary::desktop;
  if (argc != 2) {
    std::fputs("usage: claude_install_cli EXE_PATH\n", stderr);
    return 2;
  }
  ClaudeEnv env{std::filesystem::path(argv[1]), quillary::config_folder(), false};
  auto r = claude_install_desktop(env);
  if (!r) {
    nlohmann::ordered_json e;
    e["code"] = r.error().code;
    e["message"] = r.error().message;
    std::printf("%s\n", e.dump().c_str());
    return 1;
  }
  std::printf("%s\n", r->dump().c_str());
  return 0;
}
