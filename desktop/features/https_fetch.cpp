/*
 * Downloads one HTTPS resource into memory with libcurl. https_get initialises libcurl once per
 * process and configures an easy handle for https-only transfers, with verification, timeouts and
 * the optional test mappings, then runs it synchronously. on_data is the write callback. It
 * appends each chunk to a Transfer reached through WRITEDATA, enforces the byte cap and forwards
 * chunks to the optional sink. The cap flag is checked before libcurl's result, so an oversized
 * download reports its limit rather than a write error.
 */
#include "features/https_fetch.hpp"

#include <curl/curl.h>

#include <mutex>

#include <quillary/version.hpp>

namespace quillary::desktop {

namespace {

// State the write callback sees: the handle (for size queries), the collected body, the cap, the
// sink, and whether the cap stopped the transfer.
struct Transfer {
  CURL* curl;
  std::string body;
  uint64_t max_bytes;
  const ChunkSink* sink;
  bool too_big = false;
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // The cap is checked before appending, so a body of exactly max_bytes succeeds. With a cap of
  // 10, chunks of 6 and 4 pass, and one more byte fails.
  if (t->body.size() + n > t->max_bytes) {
    t->too_big = true;
    return 0;  // aborts the transfer
  }
  t->body.append(data, n);
  if (t->sink && *t->sink) {
    // The announced size is queried on every chunk. A value of -1, meaning no Content-Length,
    // leaves total empty.
    curl_off_t length = -1;
    std::optional<uint64_t> total;
    if (curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
      total = static_cast<uint64_t>(length);
    }
    (*t->sink)(std::string_view(data, n), total);
  }
  // Returning anything other than n makes libcurl stop with a write error.
  return n;
}

}  // namespace

std::expected<std::string, std::string> https_get(const std::string& url, const HttpsOptions& options,
                                                  uint64_t max_bytes, const ChunkSink& sink) {
  static std::once_flag init;
  // curl_global_init is not thread-safe, so call_once runs it exactly once even when several
  // threads download.
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  CURL* curl = curl_easy_init();
  if (curl == nullptr) return std::unexpected(std::string("cannot start a download"));
  Transfer t{curl, {}, max_bytes, &sink};
  char errors[CURL_ERROR_SIZE] = {0};
  curl_slist* connect_to = nullptr;
  // Each mapping string is copied into the list. The list must outlive curl_easy_perform and is
  // freed after it.
  for (const auto& m : options.connect_to) connect_to = curl_slist_append(connect_to, m.c_str());
  const std::string agent = "Quillary/" + std::string(quillary::VERSION);

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // The first request and every redirect are limited to https, so a redirect to plain http fails.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (options.ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_file->c_str());
  if (connect_to) curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connect_to);
  // FAILONERROR turns an HTTP status of 400 or more into a libcurl error instead of a body.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  // NOSIGNAL stops libcurl from using signals for its timeouts, which matters when transfers run
  // on threads other than the main one.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  // With a limit of 1 byte/s, a transfer whose speed stays below that for stall_seconds is
  // aborted.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.stall_seconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, options.total_seconds);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errors);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);

  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  curl_slist_free_all(connect_to);
  if (t.too_big) return std::unexpected("the download is larger than " + std::to_string(max_bytes) + " bytes");
  if (rc != CURLE_OK) {
    // The error buffer usually holds a more specific message. curl_easy_strerror's generic text is
    // used only when the buffer stayed empty.
    std::string text = errors[0] != '\0' ? std::string(errors) : std::string(curl_easy_strerror(rc));
    return std::unexpected("download of " + url + " failed: " + text);
  }
  return std::move(t.body);
}

}  // namespace quillary::desktop
