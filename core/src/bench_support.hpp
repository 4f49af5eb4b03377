#pragma once
// Helpers for the benchmarks: a planner file in a scratch folder, its clock fixed at
// 2026-03-10 09:30:00. Setup failures abort: a benchmark on a half-built planner means nothing.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "quillary/store.hpp"

namespace quillary::bench {

// Opens "quillary.db" in a fresh folder "quillary-<name>-<pid>" under the system's temporary
// folder; closes the planner and removes the folder with the object.
struct ScratchPlanner {
  std::filesystem::path dir;
  std::optional<Store> store;

  explicit ScratchPlanner(const std::string& name) {
    dir = std::filesystem::temp_directory_path() / ("quillary-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto s = open_store(dir / "quillary.db", fixed_clock({2026, 3, 10, 9, 30, 0}));
    if (!s) std::abort();
    store.emplace(std::move(*s));
  }
  ~ScratchPlanner() {
    store.reset();
    std::filesystem::remove_all(dir);
  }
  ScratchPlanner(const ScratchPlanner&) = delete;
  ScratchPlanner& operator=(const ScratchPlanner&) = delete;
};

}  // namespace quillary::bench
