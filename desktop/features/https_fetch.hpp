#pragma once
// One HTTPS download with libcurl: https only, also for every redirect; the system's certificate
// authorities; the peer and host verified; a size cap. Used only by the updater.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillary::desktop {

struct HttpsOptions {
  // Test hooks, never set in the shipped program: a certificate authority file used instead of
  // the system's, and "host:port:connect-host:connect-port" mappings (CURLOPT_CONNECT_TO), which
  // send a port-less https endpoint to a loopback server.
  std::optional<std::filesystem::path> ca_file;
  std::vector<std::string> connect_to;
  // Gives up when the transfer stays below 1 byte/s for this long, or exceeds the total time.
  long stall_seconds = 60;
  long total_seconds = 1800;
};

// Receives each chunk and the full size when the server announced it.
using ChunkSink = std::function<void(std::string_view chunk, std::optional<uint64_t> total)>;

// GETs `url` and answers the body. Fails (with libcurl's text) on anything but https, a
// certificate that does not verify, an HTTP status of 400 or above, or a body above `max_bytes`.
std::expected<std::string, std::string> https_get(const std::string& url, const HttpsOptions& options,
                                                  uint64_t max_bytes, const ChunkSink& sink = {});

}  // namespace quillary::desktop
