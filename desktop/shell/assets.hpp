#pragma once
// The page's files, compressed into the program when it is built, and how a request of the web
// view is answered from them.
//
// Every entry is one brotli stream; `script_hashes` holds "'sha256-{base64}'" for every script
// module (sorted), `page_script_hashes` the hashes of inline scripts per HTML page. The table is
// generated from the page's build output (tools/embed_assets) and never changes at run time.
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"

namespace quillary::desktop {

struct AssetEntry {
  std::string_view path;                 // "/index.html", "/assets/index-1a2b3c4d.js", ...
  std::span<const unsigned char> brotli;  // the compressed file
  std::size_t size;                      // its size once decompressed
};

struct PageScriptHashes {
  std::string_view path;
  std::span<const std::string_view> hashes;
};

struct AssetTable {
  std::span<const AssetEntry> entries;
  std::span<const std::string_view> script_hashes;
  std::span<const PageScriptHashes> page_script_hashes;
};

// The table built into the program.
const AssetTable& builtin_assets();

// Exact lookup by path; null when there is none.
const AssetEntry* find_asset(const AssetTable& table, std::string_view path);

// %XX sequences decoded to their bytes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// The entry that answers a request path: the path percent-decoded, one leading and one trailing
// "/" dropped, empty meaning "index.html"; then "/{path}", "/{path}.html", "/{path}/index.html" and
// last "/index.html". Null only when the table has no "/index.html".
const AssetEntry* resolve_request(const AssetTable& table, std::string_view request_path);

// The decompressed content of an entry. Fails ("internal") only for a corrupt stream.
Result<std::string> decompress(const AssetEntry& entry);

// "text/html", "text/javascript", "text/css", "font/woff2", ...; "application/octet-stream" for
// an extension it does not know.
std::string_view media_type(std::string_view path);

// `base` (directives separated by "; ") with `hashes` appended, each after a blank, to its
// "script-src" directive.
std::string policy_with_script_hashes(std::string_view base, std::span<const std::string_view> hashes);

// The table's files, each decompressed once and then kept: the web view may ask for a file more
// than once, and the files the entry document names can be decompressed on another thread while
// the program starts, before the web view asks for them. Any thread may use it.
class DecodedFiles {
 public:
  explicit DecodedFiles(const AssetTable& table);
  DecodedFiles(const DecodedFiles&) = delete;
  DecodedFiles& operator=(const DecodedFiles&) = delete;

  const AssetTable& table() const { return table_; }

  // The content of `entry`, an entry of the table; a caller that comes while another thread
  // decompresses it waits for that one. Fails as decompress() does (and again at every call).
  Result<std::shared_ptr<const std::string>> content(const AssetEntry& entry);

  // Decompresses "/index.html" and every file of the table it names in an attribute
  // (src="/assets/..." and the like): what the web view asks for first.
  void prepare_entry();

 private:
  struct Slot {
    std::once_flag once;
    std::shared_ptr<const std::string> body;
    std::optional<Error> error;
  };
  const AssetTable& table_;
  std::unique_ptr<Slot[]> slots_;
};

// The paths of the table's files that `html` names in an attribute value ("/assets/x.js" in
// src="/assets/x.js"), in order of first mention, each once.
std::vector<std::string_view> files_named_in(const AssetTable& table, std::string_view html);

struct ServedAsset {
  std::string path;        // the entry that answered
  std::string media_type;
  std::shared_ptr<const std::string> body;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Security-Policy for HTML
};

// Answers one request of the web view from `files`. HTML pages carry the policy `base_policy`
// extended by the page's inline-script hashes and every script hash of the table.
Result<ServedAsset> serve_request(DecodedFiles& files, std::string_view request_path,
                                  std::string_view base_policy);

}  // namespace quillary::desktop
