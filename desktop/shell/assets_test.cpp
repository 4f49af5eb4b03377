// Serving the page's files: which entry answers a request, media types, the content security
// policy with its script hashes, and the table built into the program.
#include <gtest/gtest.h>

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <set>
#include <thread>

#include "shell/assets.hpp"

namespace quillary::desktop {
namespace {

// Compresses with brotli quality 5 and window bits 22 into a buffer of the library's worst-case
// bound plus a margin. The encoder writes the real length back into `size`, and the vector is
// trimmed to it.
std::vector<unsigned char> compress(std::string_view data) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 16;
  std::vector<unsigned char> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, data.size(),
                                    reinterpret_cast<const uint8_t*>(data.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// A small table: an entry document, a script, a stylesheet, a font, "about.html" and "docs/index.html".
struct Table {
  // The font's content has an explicit length of 6 so its NUL byte is kept, which checks that
  // binary content survives as written.
  std::vector<std::pair<std::string, std::string>> files = {
      {"/index.html", "<!doctype html><title>Q</title>"},
      {"/assets/index-1a2b3c4d.js", "console.log(1)"},
      {"/assets/index-5e6f7a8b.css", "body{}"},
      {"/assets/inter-latin-wght-normal-00000000.woff2", std::string("wOF2\0\1", 6)},
      {"/about.html", "<p>about</p>"},
      {"/docs/index.html", "<p>docs</p>"},
  };
  // Owns the compressed streams; the entries' spans view these vectors and the paths view the
  // strings in `files`.
  std::vector<std::vector<unsigned char>> packed;
  std::vector<AssetEntry> entries;
  // Placeholder hash strings: only their placement and order in the policy are checked.
  std::vector<std::string_view> hashes{"'sha256-AAA='", "'sha256-BBB='"};
  std::vector<std::string_view> index_inline{"'sha256-INLINE='"};
  std::vector<PageScriptHashes> pages{{"/index.html", index_inline}};
  AssetTable table;

  Table() {
    for (const auto& [path, content] : files) packed.push_back(compress(content));
    // Entries are made in a second pass, after `packed` holds every stream, so each span points at
    // its final vector.
    for (std::size_t i = 0; i < files.size(); ++i) entries.push_back({files[i].first, packed[i], files[i].second.size()});
    table = {entries, hashes, pages};
  }
};

// A policy shaped like the program's: several directives, with script-src neither first nor last.
constexpr char kBase[] =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
    "script-src 'self'; connect-src 'self'";

TEST(Assets, EveryPathThatNamesNoFileGetsTheEntryDocument) {
  Table t;
  struct Case {
    std::string request, entry;
  };
  // Client-side routes, a trailing "/", an unknown asset, a percent-encoded "-", an invalid escape
  // and a "../" path all resolve to a file or fall back to the entry document.
  for (const auto& c : std::vector<Case>{
           {"/", "/index.html"},
           {"", "/index.html"},
           {"/index.html", "/index.html"},
           {"/day/2026-03-10", "/index.html"},
           {"/settings/", "/index.html"},
           {"/assets/index-1a2b3c4d.js", "/assets/index-1a2b3c4d.js"},
           {"/assets/index%2D1a2b3c4d.js", "/assets/index-1a2b3c4d.js"},
           {"/assets/missing.js", "/index.html"},
           {"/about", "/about.html"},
           {"/docs/", "/docs/index.html"},
           {"/docs", "/docs/index.html"},
           {"/%zz", "/index.html"},
           {"/../index.html", "/index.html"},
       }) {
    const auto* e = resolve_request(t.table, c.request);
    ASSERT_NE(e, nullptr) << c.request;
    EXPECT_EQ(e->path, c.entry) << c.request;
  }
}

TEST(Assets, PercentDecoding) {
  EXPECT_EQ(percent_decode("/a%20b%2Fc"), "/a b/c");
  EXPECT_EQ(percent_decode("%4"), "%4");
  // "%g0" is not an escape and stays as text, while the "%41" after it still decodes to "A".
  EXPECT_EQ(percent_decode("%g0%41"), "%g0A");
  EXPECT_EQ(percent_decode("100%"), "100%");
}

// A request for a client-side route such as "/day/x" is answered with the entry document typed as
// HTML.
TEST(Assets, ServedFilesAreDecompressedAndTyped) {
  Table t;
  DecodedFiles files(t.table);
  struct Case {
    std::string request, type, body;
  };
  for (const auto& c : std::vector<Case>{
           {"/assets/index-1a2b3c4d.js", "text/javascript", "console.log(1)"},
           {"/assets/index-5e6f7a8b.css", "text/css", "body{}"},
           {"/assets/inter-latin-wght-normal-00000000.woff2", "font/woff2", std::string("wOF2\0\1", 6)},
           {"/day/x", "text/html", "<!doctype html><title>Q</title>"},
       }) {
    auto served = serve_request(files, c.request, kBase);
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->media_type, c.type);
    EXPECT_EQ(*served->body, c.body);
    EXPECT_EQ(served->headers.empty(), c.type != "text/html") << "only pages carry the policy";
  }
  EXPECT_EQ(media_type("/a/b.json"), "application/json");
  EXPECT_EQ(media_type("/a/b.unknown"), "application/octet-stream");
}

TEST(Assets, PagesCarryThePolicyWithInlineAndModuleHashesInScriptSrc) {
  Table t;
  DecodedFiles files(t.table);
  auto served = serve_request(files, "/", kBase);
  ASSERT_TRUE(served);
  ASSERT_EQ(served->headers.size(), 1u);
  EXPECT_EQ(served->headers[0].first, "Content-Security-Policy");
  // The page's inline hash comes before the table's module hashes, and only script-src is
  // extended.
  EXPECT_EQ(served->headers[0].second,
            "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; font-src 'self' "
            "data:; script-src 'self' 'sha256-INLINE=' 'sha256-AAA=' 'sha256-BBB='; connect-src 'self'");
  // Another page has no inline scripts of its own.
  auto about = serve_request(files, "/about", kBase);
  // "/about.html" has no PageScriptHashes entry, so only the module hashes follow 'self'.
  EXPECT_NE(about->headers[0].second.find("script-src 'self' 'sha256-AAA=' 'sha256-BBB=';"), std::string::npos);
}

TEST(Assets, ACorruptEntryFailsInsteadOfServingGarbage) {
  Table t;
  // Halving the script's stream makes it undecodable.
  t.packed[1].resize(t.packed[1].size() / 2);
  // The span still holds the old length, so it is pointed at the shortened vector again.
  t.entries[1].brotli = t.packed[1];
  DecodedFiles files(t.table);
  for (int i = 0; i < 2; ++i) {  // a second request fails the same way: nothing half-decoded is kept
    auto served = serve_request(files, "/assets/index-1a2b3c4d.js", kBase);
    ASSERT_FALSE(served);
    EXPECT_EQ(served.error().code, "internal");
  }
}

TEST(DecodedFiles, EachFileIsDecompressedOnceAndSharedByEveryRequest) {
  Table t;
  DecodedFiles files(t.table);
  // Entry 1 is the script file of the table.
  const AssetEntry& script = t.entries[1];
  // Threads asking at once all get the one decompressed copy.
  std::vector<std::shared_ptr<const std::string>> seen(8);
  {
    // Each jthread joins when this block ends, so every slot of `seen` is filled before the checks
    // below.
    std::vector<std::jthread> askers;
    // Dereferencing the Result assumes success, which the later check on each pointer confirms.
    for (auto& out : seen) askers.emplace_back([&files, &script, &out] { out = *files.content(script); });
  }
  for (const auto& body : seen) {
    ASSERT_TRUE(body);
    EXPECT_EQ(body.get(), seen[0].get());
  }
  EXPECT_EQ(*seen[0], "console.log(1)");
  auto a = serve_request(files, "/assets/index-1a2b3c4d.js", kBase);
  auto b = serve_request(files, "/assets/index-1a2b3c4d.js", kBase);
  // serve_request hands out the same shared copy that content made, not a fresh decode.
  EXPECT_EQ(a->body.get(), seen[0].get());
  EXPECT_EQ(b->body.get(), seen[0].get());
  // An entry of another table is refused, not read out of bounds.
  Table other;
  // The entry's address lies in the other table's array, outside this table's range.
  EXPECT_FALSE(files.content(other.entries[0]));
}

TEST(DecodedFiles, TheEntryDocumentNamesTheFilesPreparedAhead) {
  Table t;
  const std::string html =
      "<link rel=\"preload\" as=\"font\" crossorigin href=\"/assets/inter-latin-wght-normal-00000000.woff2\" />"
      "<script type=\"module\" src=\"/assets/index-1a2b3c4d.js\"></script>"
      "<link rel=\"modulepreload\" href=\"/assets/missing-00000000.js\">"  // not in the table
      "<link rel=\"stylesheet\" href=\"/assets/index-5e6f7a8b.css\">"
      "<link rel=\"modulepreload\" href=\"/assets/index-1a2b3c4d.js\">"  // named twice
      "<a href=\"https://example.com/about.html\">x</a><p>href=\"/about.html</p>";  // unclosed at the end
  // The https link does not start with "/" after the quote, the missing file is skipped, the
  // repeated script is listed once, and the unclosed last value stops the scan.
  EXPECT_EQ(files_named_in(t.table, html),
            (std::vector<std::string_view>{"/assets/inter-latin-wght-normal-00000000.woff2",
                                           "/assets/index-1a2b3c4d.js", "/assets/index-5e6f7a8b.css"}));
  EXPECT_TRUE(files_named_in(t.table, "").empty());

  // Prepared: the entry document and what it names are decoded; a file it does not name is not.
  t.files[0].second = html;
  t.packed[0] = compress(html);
  // The entry is rebuilt because `packed[0]` now owns a new buffer and the old span would be left
  // pointing at the former one.
  t.entries[0] = {t.files[0].first, t.packed[0], html.size()};
  DecodedFiles files(t.table);
  // Fills the slots of the entry document and of the three files it names, but not of
  // "/about.html" or "/docs/index.html".
  files.prepare_entry();
  std::vector<std::string_view> expected_decoded{"/index.html", "/assets/index-1a2b3c4d.js",
                                                 "/assets/index-5e6f7a8b.css",
                                                 "/assets/inter-latin-wght-normal-00000000.woff2"};
  // A prepared file is answered with the copy made ahead: corrupting the table's stream of one
  // afterwards does not reach the answer, while an unprepared one still decodes from the table.
  for (auto& packed : t.packed) packed.assign(packed.size(), 0);
  // Every stream is now zeros, so only entries already held in a slot can still succeed.
  for (std::size_t i = 0; i < t.entries.size(); ++i) {
    // Exactly one match in the expected list means the entry was prepared.
    const bool prepared = std::ranges::count(expected_decoded, t.entries[i].path) == 1;
    auto body = files.content(t.entries[i]);
    EXPECT_EQ(static_cast<bool>(body), prepared) << t.entries[i].path;
    if (body) EXPECT_EQ(**body, t.files[i].second);
  }
}

// Builds a policy source from a script's SHA-256 in padded standard base64, quoted and prefixed
// with "sha256-".
std::string sha256_source(std::string_view data) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

// The table built into this program: the page's build, or the placeholder page (no scripts) when
// the program was built without it.
TEST(BuiltInAssets, ThePolicyNamesExactlyTheHashesOfTheDecodedScripts) {
  // sodium_init returns -1 on failure and 0 or 1 otherwise.
  ASSERT_GE(sodium_init(), 0);
  const AssetTable& table = builtin_assets();
  std::set<std::string> expected;
  for (const auto& e : table.entries) {
    auto body = decompress(e);
    ASSERT_TRUE(body) << e.path;
    // Every ".js" file's hash is expected in the policy. The HTML check looks only for a bare
    // "<script>" tag, not for a script tag carrying attributes.
    if (e.path.ends_with(".js")) expected.insert(sha256_source(*body));
    if (e.path.ends_with(".html")) {
      EXPECT_EQ(body->find("<script>"), std::string::npos) << "no inline script";
    }
  }
  // QUILLARY_PAGE_BUILT is set when the program holds the page's build rather than the placeholder
  // page without scripts.
  EXPECT_EQ(expected.empty(), !QUILLARY_PAGE_BUILT) << "the page's build has script modules";
  DecodedFiles files(table);
  // Both the root and a client-side route must resolve to the entry document and carry the same
  // script-src sources.
  for (const char* request : {"/", "/day/x"}) {
    auto served = serve_request(files, request, kBase);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->path, "/index.html");
    const std::string& policy = served->headers.at(0).second;
    auto start = policy.find("script-src 'self'");
    ASSERT_NE(start, std::string::npos);
    auto end = policy.find(';', start);
    // 17 is the length of "script-src 'self'", so `sources` holds what follows 'self' up to the
    // next ";".
    std::string sources = policy.substr(start + 17, end - start - 17);
    std::set<std::string> listed;
    std::vector<std::string> order;
    // A non-empty `sources` starts with a blank, which is skipped; each blank-separated source is
    // then collected.
    for (std::size_t i = sources.empty() ? 0 : 1; i < sources.size();) {
      auto j = sources.find(' ', i);
      if (j == std::string::npos) j = sources.size();
      listed.insert(sources.substr(i, j - i));
      order.push_back(sources.substr(i, j - i));
      i = j + 1;
    }
    EXPECT_EQ(listed, expected) << request;
    // The table's module hashes are expected sorted; with no inline hashes on the page, nothing is
    // placed ahead of them.
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  }
}

}  // namespace
}  // namespace quillary::desktop
