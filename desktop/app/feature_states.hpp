#pragma once
// The configuration and states of the optional features (updater, support prompt), as far as
// start-up needs them. The features' own logic lives in feature_commands.cpp for now.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "shell/poison_mutex.hpp"

namespace quillary::desktop {

struct UpdaterConfig {
  std::string endpoint;
  std::string pubkey;
};

struct SupportConfig {
  std::string support_url;
  std::filesystem::path family_dir;
};

// Opens a web or mail link; failure is the text the page receives.
using LinkOpener = std::function<std::expected<void, std::string>(const std::string&)>;

// Serializes writes of the family state file within the process; guards nothing else.
using SupportLock = PoisonMutex<std::monostate>;

struct UpdaterState {
  explicit UpdaterState(std::optional<UpdaterConfig> c) : config(std::move(c)) {}
  const std::optional<UpdaterConfig> config;
};

struct SupportState {
  SupportState(std::optional<SupportConfig> c, LinkOpener o, std::shared_ptr<SupportLock> l)
      : config(std::move(c)), opener(std::move(o)), lock(std::move(l)) {}
  const std::optional<SupportConfig> config;
  const LinkOpener opener;
  const std::shared_ptr<SupportLock> lock;
};

}  // namespace quillary::desktop
