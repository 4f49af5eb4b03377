/*
 * Answers the web view's requests from a table of brotli-compressed files built into the program.
 * A request path is decoded and resolved to an entry, with the entry document as the last
 * fallback. The entry is decompressed through DecodedFiles, which keeps one shared copy or one
 * error per entry. An HTML answer also gets a Content-Security-Policy header whose script-src
 * lists the page's inline-script hashes and then the table's script hashes. prepare_entry fills
 * the slots of the entry document and the files it names, so later content calls for them find the
 * copy already made.
 */
#include "assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace quillary::desktop {

// Linear scan in table order with exact, case-sensitive comparison; the first entry with an
// identical path is returned, with no normalisation of the path.
const AssetEntry* find_asset(const AssetTable& table, std::string_view path) {
  for (const auto& e : table.entries) {
    if (e.path == path) return &e;
  }
  return nullptr;
}

namespace {
// Value of one hex digit in either case, or -1, which makes the caller keep the "%" and what
// follows as literal text.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two characters must follow the "%": for "%4" (size 2, i 0) the test 2 < 2 fails and both
    // characters are copied unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // For example "%2D" gives 2 * 16 + 13 = 45, the byte "-"; the index then skips the two
        // digits.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

const AssetEntry* resolve_request(const AssetTable& table, std::string_view request_path) {
  std::string path = percent_decode(request_path);
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.ends_with('/')) path.pop_back();
  // For example "/docs/" becomes "docs" and the key "/docs", while "/" and "" both become
  // "/index.html".
  if (path.empty()) path = "index.html";
  const std::string key = "/" + path;
  // Tried in order, so an exact file wins over "{path}.html" and over a folder's index. The final
  // "/index.html" makes any unknown path get the entry document.
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (const auto* e = find_asset(table, candidate)) return e;
  }
  return nullptr;
}

Result<std::string> decompress(const AssetEntry& entry) {
  // The buffer is sized to the declared size and `decoded` starts as its capacity. On return,
  // `decoded` holds the bytes written, so a stream that decodes short is caught by the size
  // comparison, and one that needs more room makes the decoder fail.
  std::string out(entry.size, '\0');
  std::size_t decoded = out.size();
  auto rc = BrotliDecoderDecompress(entry.brotli.size(), entry.brotli.data(), &decoded,
                                    reinterpret_cast<std::uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size) {
    return fail(codes::internal, "the built-in file " + std::string(entry.path) + " is corrupt");
  }
  return out;
}

std::string_view media_type(std::string_view path) {
  // Suffixes are checked in this order and the first match wins; matching is case-sensitive, so
  // ".HTML" falls through to the default.
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},        {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".css", "text/css"},          {".woff2", "font/woff2"},   {".woff", "font/woff"},
      {".ttf", "font/ttf"},          {".json", "application/json"}, {".map", "application/json"},
      {".svg", "image/svg+xml"},     {".png", "image/png"},      {".ico", "image/x-icon"},
      {".webp", "image/webp"},       {".txt", "text/plain"},     {".md", "text/markdown"},
  };
  for (const auto& [ext, type] : kTypes) {
    if (path.ends_with(ext)) return type;
  }
  return "application/octet-stream";
}

std::string policy_with_script_hashes(std::string_view base, std::span<const std::string_view> hashes) {
  std::string out;
  std::size_t start = 0;
  // Splits `base` on "; " and copies each directive back with the same separator. The npos break
  // ends the loop after the last directive. For example "default-src 'self'; script-src 'self'"
  // with hashes {A} gives "default-src 'self'; script-src 'self' A".
  while (start <= base.size()) {
    std::size_t end = base.find("; ", start);
    std::string_view directive = base.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!out.empty()) out += "; ";
    out += directive;
    // Only a directive named exactly "script-src" gets the hashes, bare or with sources, not one
    // such as "script-src-elem".
    if (directive == "script-src" || directive.starts_with("script-src ")) {
      for (auto h : hashes) {
        out += ' ';
        out += h;
      }
    }
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  return out;
}

DecodedFiles::DecodedFiles(const AssetTable& table)
    : table_(table), slots_(std::make_unique<Slot[]>(table.entries.size())) {}

Result<std::shared_ptr<const std::string>> DecodedFiles::content(const AssetEntry& entry) {
  // The slot index is the entry's position in the table's array. An entry from any other array
  // falls outside it and is refused rather than given a slot.
  const auto index = static_cast<std::size_t>(&entry - table_.entries.data());
  if (&entry < table_.entries.data() || index >= table_.entries.size()) {
    return fail(codes::internal, "the file " + std::string(entry.path) + " is not in this table");
  }
  Slot& slot = slots_[index];
  // Concurrent callers for one slot block until the first finishes. Either the body or the error
  // is stored, so every later call sees the same outcome without decoding again.
  std::call_once(slot.once, [&] {
    if (auto body = decompress(entry)) slot.body = std::make_shared<const std::string>(std::move(*body));
    else slot.error = body.error();
  });
  if (slot.error) return std::unexpected(*slot.error);
  return slot.body;
}

std::vector<std::string_view> files_named_in(const AssetTable& table, std::string_view html) {
  std::vector<std::string_view> named;
  // Only double-quoted attribute values that begin with "/" are looked at. The next search starts
  // two characters on, inside the value just seen.
  for (std::size_t at = html.find("=\"/"); at != std::string_view::npos; at = html.find("=\"/", at + 2)) {
    const std::size_t start = at + 2;
    const std::size_t end = html.find('"', start);
    if (end == std::string_view::npos) break;
    const AssetEntry* entry = find_asset(table, html.substr(start, end - start));
    if (!entry) continue;
    // Keeps first-mention order and skips paths already listed; values naming no table file were
    // dropped above.
    if (std::find(named.begin(), named.end(), entry->path) == named.end()) named.push_back(entry->path);
  }
  return named;
}

void DecodedFiles::prepare_entry() {
  const AssetEntry* index = find_asset(table_, "/index.html");
  if (!index) return;
  auto html = content(*index);
  if (!html) return;  // answered with the same failure when the web view asks
  // find_asset cannot return null here because files_named_in yields only paths of table entries.
  // The results are discarded: the calls only fill the slots.
  for (std::string_view path : files_named_in(table_, **html)) (void)content(*find_asset(table_, path));
}

Result<ServedAsset> serve_request(DecodedFiles& files, std::string_view request_path,
                                  std::string_view base_policy) {
  const AssetTable& table = files.table();
  const AssetEntry* entry = resolve_request(table, request_path);
  if (!entry) return fail(codes::not_found, "the page is not built into this program");
  auto body = files.content(*entry);
  if (!body) return std::unexpected(body.error());
  // The body shares the DecodedFiles copy; headers start empty and stay so for anything other than
  // HTML.
  ServedAsset served{std::string(entry->path), std::string(media_type(entry->path)), std::move(*body), {}};
  if (served.media_type == "text/html") {
    std::vector<std::string_view> hashes;
    // Inline-script hashes of this page come first, then every module hash of the table, which
    // sets the order seen in the policy.
    for (const auto& page : table.page_script_hashes) {
      if (page.path == entry->path) hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
    }
    hashes.insert(hashes.end(), table.script_hashes.begin(), table.script_hashes.end());
    served.headers.emplace_back("Content-Security-Policy", policy_with_script_hashes(base_policy, hashes));
  }
  return served;
}

}  // namespace quillary::desktop
