// The update facility against a loopback HTTPS server (python3's http.server over TLS) with a
// certificate authority made by openssl for the test, and a test signing key.
#include "features/update_facility.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>

#include "features/test_archive.hpp"
#include "features/test_support.hpp"

// Declared so posix_spawnp can hand the child this process's environment.
extern char** environ;

namespace quillary::desktop {
namespace {

using namespace testing;

const fs::path kTestdata = QUILLARY_FEATURES_TESTDATA;
// The server certificate names this host, and requests to it reach the loopback server only
// through the connect-to mapping built by HttpsServer::options.
constexpr char kHost[] = "updates.quillary.test";

// True only when the shell command exits with status 0.
bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// A certificate authority and a server certificate for kHost, made once for the whole program.
struct Certificates {
  // Holds every key and certificate; the folder is removed when the static object is destroyed at
  // exit.
  ScratchDir dir;
  // Stays false if any openssl step fails, and the tests then skip.
  bool ok = false;
  // Runs four openssl steps chained by &&, so a failed step stops the rest. They make a
  // self-signed authority, an unrelated second authority for the refusal test, a server key with
  // its request, and the server certificate signed by the first authority with the kHost name and
  // server-auth usage from ext.cnf. Error output is discarded.
  Certificates() {
    const std::string d = dir.path().string();
    spit(dir / "ext.cnf", std::string("subjectAltName=DNS:") + kHost + "\nextendedKeyUsage=serverAuth\n");
    const std::string q = " 2>/dev/null";
    ok = run("cd '" + d + "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
             "-keyout ca.key -out ca.pem -days 2 -subj '/CN=Quillary Test CA'" + q) &&
         run("cd '" + d + "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
             "-keyout other-ca.key -out other-ca.pem -days 2 -subj '/CN=Someone Else'" + q) &&
         run("cd '" + d + "' && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
             "-keyout server.key -out server.csr -subj '/CN=" + kHost + "'" + q) &&
         run("cd '" + d + "' && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
             "-out server.pem -days 2 -extfile ext.cnf" + q);
  }
  fs::path ca() const { return dir / "ca.pem"; }
  fs::path other_ca() const { return dir / "other-ca.pem"; }
};

// A function-local static, so the certificates are made once on first use and shared by every
// test.
Certificates& certificates() {
  static Certificates c;
  return c;
}

// The server process, serving `root`; stopped with the object.
class HttpsServer {
 public:
  // Spawns python3 with the script, certificate, key and root, with the child's standard output
  // sent into a pipe, and takes the first integer it writes as the port. The read blocks until
  // that integer arrives or the pipe closes. A failed pipe, spawn or read leaves the port at 0,
  // which the tests check.
  explicit HttpsServer(const fs::path& root) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child must not keep the read end of the pipe.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string script = (kTestdata / "https_server.py").string();
    const std::string cert = (certificates().dir / "server.pem").string();
    const std::string key = (certificates().dir / "server.key").string();
    const std::string dir = root.string();
    const char* argv[] = {"python3", script.c_str(), cert.c_str(), key.c_str(), dir.c_str(), nullptr};
    if (posix_spawnp(&pid_, "python3", &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent closes its write end first, so the read sees end of file if the child exits
    // without printing a port.
    FILE* f = ::fdopen(out[0], "r");
    if (f && std::fscanf(f, "%d", &port_) != 1) port_ = 0;
    if (f) std::fclose(f);
  }
  // Terminates the server and reaps it, so no child process outlives the test.
  ~HttpsServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }
  // Trusts only the given authority and sends kHost:443 to the server's loopback port.
  HttpsOptions options(const fs::path& ca) const {
    HttpsOptions o;
    o.ca_file = ca;
    o.connect_to = {std::string(kHost) + ":443:127.0.0.1:" + std::to_string(port_)};
    return o;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

const std::string kBase = std::string("https://") + kHost + "/";
// The public key is empty here; Release::facility and the command test fill in their release's
// key.
const UpdaterConfig kConfigWithoutKey{kBase + "updates/quillary/latest.json", ""};

// One release scenario: root is what the server serves, and local holds the installed program at
// 0.5.0. The archive carries VERSION 0.6.0 and a 300000-byte Quillary file, signed by a fresh test
// key.
struct Release {
  ScratchDir root;   // what the server serves
  ScratchDir local;  // the installed program
  fs::path app = local / "Quillary";
  TestKey key;
  std::string archive = make_tar_gz({{"VERSION", "0.6.0\n"}, {"Quillary", std::string(300000, 'n'), AE_IFREG, "", false, 0755}});

  Release() {
    spit(app / "VERSION", "0.5.0\n");
    spit(app / "Quillary", "old program");
    spit(root / "q-0.6.0.tar.gz", archive);
    publish("0.6.0", "q-0.6.0.tar.gz", key.sign(archive));
  }
  // Overwrites latest.json, so the next check sees the new feed.
  void publish(const std::string& version, const std::string& file, const std::string& signature) {
    spit(root / "updates" / "quillary" / "latest.json",
         nlohmann::json{{"version", version}, {"url", kBase + file}, {"signature", signature}}.dump());
  }
  // The facility runs as version 0.5.0 with this release's public key.
  HttpsUpdateFacility facility(const HttpsServer& server, const fs::path& ca) const {
    return HttpsUpdateFacility(UpdaterConfig{kConfigWithoutKey.endpoint, key.pubkey()}, app, "0.5.0",
                               server.options(ca));
  }
};

class UpdateFacilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without certificates there is no server, so each test is skipped rather than failed.
    if (!certificates().ok) GTEST_SKIP() << "openssl could not make the test certificates";
  }
};

TEST_F(UpdateFacilityTest, OnlyANewerVersionIsAnUpdate) {
  Release r;
  HttpsServer server(r.root.path());
  ASSERT_NE(server.port(), 0);
  auto f = r.facility(server, certificates().ca());
  auto found = f.check();
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "0.6.0");
  EXPECT_EQ((*found)->url, kBase + "q-0.6.0.tar.gz");
  // None of these ranks above 0.5.0: one is equal, one older, and one a pre-release of 0.5.0. The
  // signature x never matters, because check does not verify signatures.
  for (const char* version : {"0.5.0", "0.4.9", "0.5.0-rc.1"}) {
    r.publish(version, "q-0.6.0.tar.gz", "x");
    auto same = f.check();
    ASSERT_TRUE(same) << same.error();
    EXPECT_FALSE(same->has_value()) << version;
  }
  // Each feed fails parsing: an array, missing url and signature, a version that does not parse,
  // and an http download address.
  for (const std::string& feed : {std::string("[1]"), std::string("{\"version\":\"0.6.0\"}"),
                                  std::string("{\"version\":\"six\",\"url\":\"https://x/\",\"signature\":\"s\"}"),
                                  std::string("{\"version\":\"0.6.0\",\"url\":\"http://x/\",\"signature\":\"s\"}")}) {
    spit(r.root / "updates" / "quillary" / "latest.json", feed);
    auto bad = f.check();
    ASSERT_FALSE(bad) << feed;
    EXPECT_TRUE(bad.error().starts_with("the update feed is not valid: ")) << bad.error();
  }
}

TEST_F(UpdateFacilityTest, AnUntrustedCertificateOrPlainHttpIsRefused) {
  Release r;
  HttpsServer server(r.root.path());
  // The server certificate is not signed by the other authority, so fetching the feed fails.
  auto untrusted = r.facility(server, certificates().other_ca()).check();
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(untrusted.error().starts_with("download of " + kBase + "updates/quillary/latest.json failed: "))
      << untrusted.error();

  const HttpsOptions o = server.options(certificates().ca());
  // The redirect/ address must yield the archive's bytes, while to-http/, plain http and a missing
  // file must fail.
  auto redirected = https_get(kBase + "redirect/q-0.6.0.tar.gz", o, 1 << 20);
  ASSERT_TRUE(redirected) << redirected.error();
  EXPECT_EQ(*redirected, r.archive);
  auto to_http = https_get(kBase + "to-http/q-0.6.0.tar.gz", o, 1 << 20);
  ASSERT_FALSE(to_http);
  auto http = https_get("http://127.0.0.1:" + std::to_string(server.port()) + "/", o, 1 << 20);
  ASSERT_FALSE(http);
  auto missing = https_get(kBase + "nothing-here", o, 1 << 20);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("404"), std::string::npos) << missing.error();
  spit(r.root / "big.bin", std::string(5000, 'b'));
  // A 5000-byte file against a cap of 1000 fails with the size message.
  auto too_big = https_get(kBase + "big.bin", o, 1000);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error(), "the download is larger than 1000 bytes");
}

TEST_F(UpdateFacilityTest, ABadSignatureUnpacksNothing) {
  Release r;
  HttpsServer server(r.root.path());
  TestKey other;
  std::string flipped = r.archive;
  // Flips one bit in the byte 30 from the end, so the signature of the original bytes no longer
  // matches.
  flipped[flipped.size() - 30] ^= 0x20;
  spit(r.root / "flipped.tar.gz", flipped);
  // One release has altered bytes with the right key, the other has the right bytes with another
  // key.
  const std::pair<std::string, std::string> releases[] = {
      {"flipped.tar.gz", r.key.sign(r.archive)},
      {"q-0.6.0.tar.gz", other.sign(r.archive)},
  };
  for (const auto& [file, signature] : releases) {
    r.publish("0.6.0", file, signature);
    auto f = r.facility(server, certificates().ca());
    auto update = f.check();
    ASSERT_TRUE(update && *update);
    auto installed = f.download_and_install(**update, {});
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "update signature is not valid");
    // Nothing was unpacked: no staging folder appears beside the program, and its file keeps the
    // old content.
    EXPECT_EQ(listing(r.local.path()), std::vector<std::string>{"Quillary"});
    EXPECT_EQ(slurp(r.app / "Quillary"), "old program");
  }
}

TEST_F(UpdateFacilityTest, CheckAndInstallThroughTheCommands) {
  Release r;
  HttpsServer server(r.root.path());
  UpdaterState state;
  state.config = UpdaterConfig{kConfigWithoutKey.endpoint, r.key.pubkey()};
  state.facility = std::make_shared<HttpsUpdateFacility>(r.facility(server, certificates().ca()));
  auto checked = update_check(state);
  ASSERT_TRUE(checked) << checked.error().message;
  EXPECT_EQ(checked->dump(), R"({"available":true,"version":"0.6.0"})");

  std::vector<nlohmann::ordered_json> events;
  auto installed = update_install(state, [&](const nlohmann::ordered_json& e) { events.push_back(e); });
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(installed->dump(), R"({"version":"0.6.0"})");
  EXPECT_EQ(slurp(r.app / "VERSION"), "0.6.0\n");
  EXPECT_EQ(slurp(r.app / "Quillary"), std::string(300000, 'n'));
  EXPECT_EQ(listing(r.local.path()), std::vector<std::string>{"Quillary"});
  ASSERT_FALSE(events.empty());
  // The last progress event reports the whole archive size both as done and as total.
  EXPECT_EQ(events.back()["done"], r.archive.size());
  EXPECT_EQ(events.back()["total"], r.archive.size());

  // Without an announced size the events carry a null total.
  r.publish("0.6.0", "unsized/q-0.6.0.tar.gz", r.key.sign(r.archive));
  spit(r.app / "VERSION", "0.5.0\n");
  ASSERT_TRUE(update_check(state));
  events.clear();
  ASSERT_TRUE(update_install(state, [&](const nlohmann::ordered_json& e) { events.push_back(e); }));
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(events.front()["total"].is_null());
}

}  // namespace
}  // namespace quillary::desktop
