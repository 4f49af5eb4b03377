#pragma once
// The update facility of the desktop program: the release feed "latest.json" at the configured
// endpoint, {"version", "url", "signature"}; only a version newer than the running one is an
// update. Installing downloads the archive (https only), verifies its signature with the
// configured public key before anything is unpacked, and replaces the program's folder (see
// update_package.hpp). docs/updater.md describes the feed, the key and the signing.
#include <filesystem>
#include <memory>
#include <string>

#include "features/https_fetch.hpp"
#include "features/updater.hpp"

namespace quillary::desktop {

// Size caps of the two downloads.
inline constexpr uint64_t kMaxFeedBytes = 1 << 20;
inline constexpr uint64_t kMaxArchiveBytes = uint64_t{1} << 30;

class HttpsUpdateFacility final : public UpdateFacility {
 public:
  // `app_folder` is the folder that holds the executable (the one an install replaces);
  // `current_version` the running version.
  HttpsUpdateFacility(UpdaterConfig config, std::filesystem::path app_folder, std::string current_version,
                      HttpsOptions options = {});

  std::expected<std::optional<AvailableUpdate>, std::string> check() override;
  std::expected<void, std::string> download_and_install(const AvailableUpdate& update,
                                                        const ChunkProgress& progress) override;

 private:
  UpdaterConfig config_;
  std::filesystem::path app_folder_;
  std::string current_version_;
  HttpsOptions options_;
};

// The facility for this program: the folder of `executable` is the one an install replaces, the
// running version is this build's.
std::shared_ptr<UpdateFacility> make_update_facility(const UpdaterConfig& config,
                                                     const std::filesystem::path& executable,
                                                     HttpsOptions options = {});

// Reads a feed text. Failures: "the update feed is not valid: {reason}".
std::expected<AvailableUpdate, std::string> parse_update_feed(std::string_view text);

}  // namespace quillary::desktop
