/*
 * Tests the update package functions: version precedence, Ed25519 signature checks, the refusal of
 * archive entries that are not allowed, the VERSION match, the refusal of a prefix install and the
 * folder exchange. A second anonymous namespace runs the separate update tool through popen and
 * checks that its key, feed and signature agree with verify_update_signature. Archives are built
 * in memory by make_tar_gz. AppFolder gives each install test a scratch folder that holds an old
 * program, so tree() snapshots taken before and after a failed install can be compared.
 */
#include "features/update_package.hpp"

#include <quillary/text.hpp>

#include "features/test_archive.hpp"
#include "features/test_support.hpp"

namespace quillary::desktop {
namespace {

using namespace testing;

TEST(UpdateVersions, Precedence) {
  // Each case is (a, b, sign of the comparison). Numeric fields compare as numbers, so 0.10.0
  // beats 0.9.9. A pre-release ranks below its own release (0.6.0-beta.1 < 0.6.0) but above the
  // release before it. Numeric identifiers compare numerically (beta.2 < beta.10) and rank below
  // alphanumeric ones (1 < alpha). Build metadata after + is ignored.
  const std::tuple<const char*, const char*, int> cases[] = {
      {"0.6.0", "0.5.0", 1},        {"0.5.0", "0.5.0", 0},       {"0.5.1", "0.5.0", 1},
      {"0.10.0", "0.9.9", 1},       {"1.0.0", "0.99.99", 1},     {"0.5.0", "0.6.0", -1},
      {"0.6.0-beta.1", "0.5.0", 1}, {"0.6.0-beta.1", "0.6.0", -1}, {"0.6.0-beta.2", "0.6.0-beta.10", -1},
      {"0.6.0-alpha", "0.6.0-beta", -1}, {"0.6.0-1", "0.6.0-alpha", -1}, {"0.6.0+build.7", "0.6.0", 0},
  };
  for (auto [a, b, order] : cases) {
    auto c = compare_versions(a, b);
    ASSERT_TRUE(c) << a << " " << b;
    EXPECT_EQ(*c, order) << a << " vs " << b;
  }
  // Each of these gives none rather than an order: a missing or extra field, a leading v or blank,
  // a leading zero, an empty pre-release, a non-numeric field, and an empty dot-separated
  // identifier.
  for (const char* bad : {"", "0.6", "0.6.0.1", "v0.6.0", "0.06.0", "0.6.0-", "0.6.x", " 0.6.0", "0.6.0-a..b"}) {
    EXPECT_FALSE(compare_versions(bad, "0.5.0")) << bad;
  }
}

TEST(UpdateSignature, OnlyTheRightKeyOverTheSameBytesVerifies) {
  TestKey key;
  TestKey other;
  const std::string data = make_tar_gz({{"VERSION", "0.6.0\n"}});
  const std::string sig = key.sign(data);
  EXPECT_TRUE(verify_update_signature(data, sig, key.pubkey()));
  std::string flipped = data;
  // Flipping one bit in the middle of the archive must break the signature made over the original
  // bytes.
  flipped[flipped.size() / 2] ^= 0x01;
  EXPECT_EQ(verify_update_signature(flipped, sig, key.pubkey()).error(), "update signature is not valid");
  EXPECT_EQ(verify_update_signature(data, other.sign(data), key.pubkey()).error(), "update signature is not valid");
  // A signature that does not decode as base64 gets the same text as a wrong one; only a public
  // key that is not valid gets its own text.
  EXPECT_EQ(verify_update_signature(data, "not base64!", key.pubkey()).error(), "update signature is not valid");
  EXPECT_EQ(verify_update_signature(data, sig, "c2hvcnQ=").error(), "the updater's public key is not valid");
}

struct AppFolder {
  ScratchDir dir;
  // The program folder sits inside the scratch folder, so a staging folder or a leftover old
  // version beside it shows up in tree().
  fs::path app = dir / "Quillary";
  AppFolder() {
    spit(app / "VERSION", "0.5.0\n");
    spit(app / "Quillary", "old program");
  }
  // Everything under the scratch folder, relative, with contents of files.
  std::map<std::string, std::string> tree() const {
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(dir.path())) {
      // Folders map to "<dir>", so an added or removed empty folder changes the snapshot just as a
      // file would.
      out[fs::relative(e.path(), dir.path()).string()] = e.is_regular_file() ? slurp(e.path()) : "<dir>";
    }
    return out;
  }
};

TEST(UpdateInstall, UnsafeEntriesAreRefusedAndNothingChanges) {
  // Each case pairs an archive holding a valid VERSION and one disallowed entry with that entry's
  // quoted name in the expected error: an absolute path, ".." escaping directly or through a
  // subfolder, a symbolic link, an entry named hard that points at VERSION, a character device and
  // a FIFO.
  const std::pair<std::vector<ArchiveEntry>, std::string> cases[] = {
      {{{"VERSION", "0.6.0"}, {"/etc/evil", "x"}}, "\"/etc/evil\""},
      {{{"VERSION", "0.6.0"}, {"../evil", "x"}}, "\"../evil\""},
      {{{"VERSION", "0.6.0"}, {"lib/../../evil", "x"}}, "\"lib/../../evil\""},
      {{{"VERSION", "0.6.0"}, {"link", "", AE_IFLNK, "/etc/passwd"}}, "\"link\""},
      {{{"VERSION", "0.6.0"}, {"hard", "", AE_IFREG, "VERSION", true}}, "\"hard\""},
      {{{"VERSION", "0.6.0"}, {"dev", "", AE_IFCHR}}, "\"dev\""},
      {{{"VERSION", "0.6.0"}, {"fifo", "", AE_IFIFO}}, "\"fifo\""},
  };
  for (const auto& [entries, quoted] : cases) {
    SCOPED_TRACE(quoted);
    // A fresh AppFolder per case keeps each snapshot comparison to this one install attempt.
    AppFolder f;
    const auto before = f.tree();
    auto r = install_update_archive(f.app, make_tar_gz(entries), "0.6.0");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the update archive holds an entry that is not allowed: " + quoted);
    EXPECT_EQ(f.tree(), before);
    // dir/evil is where "../evil" and "lib/../../evil" would land relative to a staging folder
    // beside the program folder.
    EXPECT_FALSE(fs::exists(f.dir / "evil"));
  }
}

TEST(UpdateInstall, TheVersionFileMustMatchAndTheArchiveMustBeReadable) {
  AppFolder f;
  const auto before = f.tree();
  auto wrong = install_update_archive(f.app, make_tar_gz({{"VERSION", "0.7.0\n"}, {"Quillary", "new"}}), "0.6.0");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "the update's VERSION \"0.7.0\" does not match the feed's version \"0.6.0\"");
  auto missing = install_update_archive(f.app, make_tar_gz({{"Quillary", "new"}}), "0.6.0");
  ASSERT_FALSE(missing);
  // A missing VERSION is reported as the empty version, so one message covers both a wrong file
  // and an absent one.
  EXPECT_EQ(missing.error(), "the update's VERSION \"\" does not match the feed's version \"0.6.0\"");
  auto garbage = install_update_archive(f.app, "this is no archive", "0.6.0");
  ASSERT_FALSE(garbage);
  EXPECT_TRUE(garbage.error().starts_with("the update archive is not valid: ")) << garbage.error();
  // Cutting the gzip stream in half leaves it incomplete, and the install must fail instead of
  // installing part of the tree.
  std::string cut = make_tar_gz({{"VERSION", "0.6.0"}, {"Quillary", std::string(100000, 'q')}});
  cut.resize(cut.size() / 2);
  EXPECT_FALSE(install_update_archive(f.app, cut, "0.6.0"));
  // One snapshot after all four failures: none may leave a staging folder or touch the old
  // program.
  EXPECT_EQ(f.tree(), before);
}

TEST(UpdateInstall, AnInstalledCopyIsRefusedAndItsFolderKeepsEveryProgram) {
  // A prefix layout. bin holds this program and another one, and share/quillary/installed-files
  // marks the install, so exchanging bin would take other-tool with it.
  ScratchDir prefix;
  spit(prefix / "bin" / "Quillary", "old program");
  spit(prefix / "bin" / "other-tool", "someone else's");
  spit(prefix / "share" / "quillary" / "installed-files", "bin/Quillary\n");
  auto r = install_update_archive(prefix / "bin", make_tar_gz({{"VERSION", "0.6.0"}, {"Quillary", "new"}}), "0.6.0");
  ASSERT_FALSE(r);
  // The error names the prefix, which is the parent of bin.
  EXPECT_EQ(r.error(), "this copy is installed in " + prefix.path().string() +
                           " beside other programs: install the new version the same way");
  EXPECT_EQ(slurp(prefix / "bin" / "other-tool"), "someone else's");
  EXPECT_EQ(slurp(prefix / "bin" / "Quillary"), "old program");
  std::vector<std::string> left;
  // Only bin and share remain, which shows the refusal comes before any staging folder is created.
  for (auto& e : fs::directory_iterator(prefix.path())) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"bin", "share"})) << "no staging folder";
}

TEST(UpdateInstall, ExchangesTheFoldersInOneStep) {
  AppFolder f;
  // The names carry a "./" prefix and the archive includes a "./" folder entry. They must land
  // directly in the new folder, not in a nested one.
  auto r = install_update_archive(
      f.app,
      make_tar_gz({{"./", "", AE_IFDIR, "", false, 0755},
                   {"./VERSION", "0.6.0\n"},
                   {"./Quillary", "new program", AE_IFREG, "", false, 0755},
                   {"./resources/third_party/THIRD_PARTY_NOTICES.md", "# notices\n"}}),
      "0.6.0");
  ASSERT_TRUE(r) << r.error();
  // After the exchange the scratch folder holds only the new Quillary folder, with no staging
  // folder and no old version. The nested resources folders are created.
  EXPECT_EQ(f.tree(), (std::map<std::string, std::string>{{"Quillary", "<dir>"},
                                                          {"Quillary/VERSION", "0.6.0\n"},
                                                          {"Quillary/Quillary", "new program"},
                                                          {"Quillary/resources", "<dir>"},
                                                          {"Quillary/resources/third_party", "<dir>"},
                                                          {"Quillary/resources/third_party/THIRD_PARTY_NOTICES.md",
                                                           "# notices\n"}}));
  // Modes come from the archive. The program keeps 0755, and VERSION, listed without a mode, is
  // expected at 0644.
  EXPECT_EQ(mode_of(f.app / "Quillary"), 0755u);
  EXPECT_EQ(mode_of(f.app / "VERSION"), 0644u);
}

}  // namespace
}  // namespace quillary::desktop

namespace quillary::desktop {
namespace {

using namespace testing;

// Collects the command's stdout. status gets pclose's wait status, or -1 when popen fails, so zero
// means the command exited with 0.
std::string run_output(const std::string& command, int* status) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  char buf[4096];
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  *status = p ? ::pclose(p) : -1;
  return out;
}

TEST(UpdateTool, KeyFeedAndSignatureAsTheProgramChecksThem) {
  ScratchDir dir;
  const std::string tool = QUILLARY_UPDATE_TOOL;
  const std::string key = (dir / "release.key").string();
  const std::string archive = make_tar_gz({{"VERSION", "0.6.0\n"}});
  spit(dir / "q.tar.gz", archive);
  int status = 0;
  // keygen prints the public key followed by a newline, so the output is trimmed before use.
  const std::string pubkey = std::string(trim(run_output(tool + " keygen '" + key + "'", &status)));
  ASSERT_EQ(status, 0);
  // The secret key file must be created with mode 0600.
  EXPECT_EQ(mode_of(key), 0600u);
  // A second keygen on the same path must fail; its stderr is discarded.
  run_output(tool + " keygen '" + key + "' 2>/dev/null", &status);
  EXPECT_NE(status, 0) << "an existing key file is never replaced";

  const std::string feed_text =
      run_output(tool + " feed 0.6.0 https://u.example/q.tar.gz '" + key + "' '" + (dir / "q.tar.gz").string() + "'", &status);
  ASSERT_EQ(status, 0);
  auto feed = nlohmann::json::parse(feed_text);
  EXPECT_EQ(feed["version"], "0.6.0");
  EXPECT_EQ(feed["url"], "https://u.example/q.tar.gz");
  // The feed's signature must verify under keygen's public key with the same function the program
  // uses, and the tool's own verify command must agree.
  EXPECT_TRUE(verify_update_signature(archive, feed["signature"].get<std::string>(), pubkey));
  // Paths are wrapped in single quotes for the shell; the base64 key and signature are passed
  // bare.
  run_output(tool + " verify " + pubkey + " " + feed["signature"].get<std::string>() + " '" +
                 (dir / "q.tar.gz").string() + "'",
             &status);
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace quillary::desktop
