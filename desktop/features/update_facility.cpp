/*
 * Implements the update facility over HTTPS. check fetches the feed under a size cap, parses it,
 * and reports an update only when its version ranks above the running one. download_and_install
 * fetches the archive, verifies its detached signature against the configured public key, and only
 * then hands the bytes to the installer for the program's folder. Both calls use the same
 * HttpsOptions, so a CA file or connect-to mappings apply to feed and archive alike.
 */
#include "features/update_facility.hpp"

#include <quillary/json.hpp>
#include <quillary/text.hpp>
#include <quillary/version.hpp>

#include "features/update_package.hpp"

namespace quillary::desktop {

HttpsUpdateFacility::HttpsUpdateFacility(UpdaterConfig config, std::filesystem::path app_folder,
                                         std::string current_version, HttpsOptions options)
    : config_(std::move(config)),
      app_folder_(std::move(app_folder)),
      current_version_(std::move(current_version)),
      options_(std::move(options)) {}

std::shared_ptr<UpdateFacility> make_update_facility(const UpdaterConfig& config,
                                                     const std::filesystem::path& executable, HttpsOptions options) {
  // The running version is this build's VERSION constant, and the folder an install replaces is
  // the executable's parent.
  return std::make_shared<HttpsUpdateFacility>(config, executable.parent_path(), std::string(quillary::VERSION),
                                               std::move(options));
}

std::expected<AvailableUpdate, std::string> parse_update_feed(std::string_view text) {
  auto invalid = [](const std::string& why) { return std::unexpected("the update feed is not valid: " + why); };
  auto parsed = parse_json(text);
  if (!parsed) return invalid(parsed.error().message());
  if (!parsed->is_object()) return invalid("it is not a JSON object");
  AvailableUpdate u;
  for (auto [key, out] : {std::pair{"version", &u.version}, std::pair{"url", &u.url},
                          std::pair{"signature", &u.signature}}) {
    auto it = parsed->find(key);
    // Each of the three keys must hold a text that is not blank; the stored value is trimmed.
    if (it == parsed->end() || !it->is_string() || is_blank(it->get_ref<const std::string&>())) {
      return invalid(std::string("`") + key + "` is missing or not a text");
    }
    *out = std::string(trim(it->get_ref<const std::string&>()));
  }
  // Comparing against 0.0.0 only tests that the version parses; the result is otherwise unused.
  if (!compare_versions(u.version, "0.0.0")) return invalid("the version " + quote_text(u.version) + " is not valid");
  if (!u.url.starts_with("https://")) return invalid("the download address is not https");
  return u;
}

std::expected<std::optional<AvailableUpdate>, std::string> HttpsUpdateFacility::check() {
  auto feed = https_get(config_.endpoint, options_, kMaxFeedBytes);
  if (!feed) return std::unexpected(feed.error());
  auto update = parse_update_feed(*feed);
  if (!update) return std::unexpected(update.error());
  auto order = compare_versions(update->version, current_version_);
  // A running version that does not parse also gives no update; for example, feed 0.5.0-rc.1
  // against 0.5.0 compares -1, so nothing is offered.
  if (!order || *order <= 0) return std::optional<AvailableUpdate>();
  return std::optional<AvailableUpdate>(std::move(*update));
}

std::expected<void, std::string> HttpsUpdateFacility::download_and_install(const AvailableUpdate& update,
                                                                           const ChunkProgress& progress) {
  auto archive = https_get(update.url, options_, kMaxArchiveBytes,
                           [&](std::string_view chunk, std::optional<uint64_t> total) {
                             // The callback is optional and receives each chunk's size plus the
                             // announced total when there is one.
                             if (progress) progress(chunk.size(), total);
                           });
  if (!archive) return std::unexpected(archive.error());
  // Verification comes before installing, so a bad signature leaves the program's folder
  // untouched.
  if (auto ok = verify_update_signature(*archive, update.signature, config_.pubkey); !ok) return ok;
  return install_update_archive(app_folder_, *archive, update.version);
}

}  // namespace quillary::desktop
