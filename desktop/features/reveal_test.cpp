/*
 * Tests the reveal checks and actions on real scratch folders: reveal_allowed against a table of
 * paths as the page sends them, including with a poisoned export list; reveal_path showing
 * canonical paths and refusing links that lead outside the allowed places; the io errors of a
 * missing file and of a failing revealer; reveal_notices for a missing, a wrongly typed and a
 * present notices file; and the encoding of file_uri. RevealFixture builds a data folder with the
 * database and one backup, and its revealer records every path it is given.
 */
#include "features/reveal.hpp"

#include "features/test_support.hpp"
#include "shell/paths.hpp"

namespace quillary::desktop {
namespace {

using namespace testing;

TEST(RevealAllowed, ThePagesPathIsCheckedComponentByComponent) {
  // Nothing here has to exist on disk, since reveal_allowed never touches the file system.
  RevealState state("/home/u/data/quillary.db");
  record_export_path(state, "/home/u/Desktop/Quillary Export");
  record_export_path(state, "/home/u/out.json");
  // The cases cover doubled separators, "." and a trailing "/" being ignored; whole-component
  // prefixes, so "backups2" and "Export 2" fail; the data folder itself failing, since only the
  // database and its backups folder are allowed; ".." refused outright; and a relative or empty
  // path refused because it lacks the root component.
  const std::pair<const char*, bool> cases[] = {
      {"/home/u/data/quillary.db", true},
      {"//home/u/./data//quillary.db/", true},
      {"/home/u/data/backups", true},
      {"/home/u/data/backups/quillary-2026-03-10.db", true},
      {"/home/u/data/backups2/x.db", false},
      {"/home/u/data/quillary.db-wal", false},
      {"/home/u/data", false},
      {"/home/u/data/backups/../../secret", false},
      {"/home/u/Desktop/Quillary Export/days/2026/2026-03-10.md", true},
      {"/home/u/Desktop/Quillary Export", true},
      {"/home/u/Desktop/Quillary Export 2", false},
      {"/home/u/out.json", true},
      {"/etc/passwd", false},
      {"home/u/data/quillary.db", false},
      {"", false},
  };
  for (auto [path, allowed] : cases) EXPECT_EQ(reveal_allowed(state, path), allowed) << path;

  // After poisoning, export paths are refused, but the database is still allowed because its check
  // comes before the lock.
  state.exported.poison();
  EXPECT_FALSE(reveal_allowed(state, "/home/u/out.json"));
  EXPECT_TRUE(reveal_allowed(state, "/home/u/data/quillary.db"));
}

struct RevealFixture {
  ScratchDir dir;
  // dir is declared before db and state, so the members are initialised in that order and db can
  // be built from dir.
  fs::path db = dir / "data" / "quillary.db";
  RevealState state{db};
  std::vector<fs::path> shown;
  Revealer revealer = [this](const fs::path& p) -> Result<void> {
    shown.push_back(p);
    return {};
  };
  RevealFixture() {
    spit(db, "db");
    spit(dir / "data" / "backups" / "b1.db", "backup");
  }
};

TEST(RevealPath, ShowsTheCanonicalPathOfTheProgramsFiles) {
  RevealFixture f;
  // The data folder reached through a link: the canonical path is what is shown.
  fs::create_directory_symlink(f.dir / "data", f.dir / "via-link");
  RevealState linked(f.dir / "via-link" / "quillary.db");
  auto r = reveal_path(linked, (f.dir / "via-link" / "quillary.db").string(), f.revealer);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(r->is_null());
  ASSERT_TRUE(reveal_path(f.state, (f.dir / "data" / "backups" / "b1.db").string(), f.revealer));
  // The scratch folder may itself lie behind a link, so the expected paths are built from its
  // canonical form.
  const fs::path real = fs::canonical(f.dir.path());
  EXPECT_EQ(f.shown, (std::vector<fs::path>{real / "data" / "quillary.db", real / "data" / "backups" / "b1.db"}));
}

TEST(RevealPath, RefusesOtherFilesAlsoThroughALinkInsideBackups) {
  RevealFixture f;
  // A link inside backups passes the textual check but resolves outside every canonical place.
  fs::create_symlink("/etc/passwd", f.dir / "data" / "backups" / "evil");
  spit(f.dir / "export" / "a.md", "a");
  // up links the export folder back to the scratch root, so a file beside the database is reached
  // through an allowed export prefix; once resolved, it is neither the database nor inside backups
  // or the export folder.
  fs::create_directory_symlink(f.dir.path(), f.dir / "export" / "up");
  record_export_path(f.state, f.dir / "export");
  const std::string evil = (f.dir / "data" / "backups" / "evil").string();
  const std::string up = (f.dir / "export" / "up" / "data" / "quillary.db-x").string();
  spit(f.dir / "data" / "quillary.db-x", "not ours");
  for (const std::string& p : {std::string("/etc/passwd"), evil, up}) {
    auto r = reveal_path(f.state, p, f.revealer);
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().code, "not_allowed");
    // The message repeats the path as sent, not its resolved form.
    EXPECT_EQ(r.error().message, p + " is not a Quillary file");
  }
  EXPECT_TRUE(f.shown.empty());
  // A link inside an exported folder that points back into it is fine.
  fs::create_symlink(f.dir / "export" / "a.md", f.dir / "export" / "same.md");
  EXPECT_TRUE(reveal_path(f.state, (f.dir / "export" / "same.md").string(), f.revealer));
}

TEST(RevealPath, AMissingFileAndAFailingFileManagerAreIoErrors) {
  RevealFixture f;
  // deleted.db passes the textual backups check, then realpath fails with ENOENT.
  auto gone = reveal_path(f.state, (f.dir / "data" / "backups" / "deleted.db").string(), f.revealer);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().code, "io");
  EXPECT_EQ(gone.error().message, "No such file or directory (os error 2)");

  // The revealer's own error is passed through unchanged.
  Revealer broken = [](const fs::path&) -> Result<void> { return fail(codes::io, "no file manager"); };
  auto r = reveal_path(f.state, f.db.string(), broken);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "no file manager");
}

TEST(RevealNotices, ShowsTheNoticesFileOrSaysItIsMissing) {
  RevealFixture f;
  const fs::path resources = f.dir / "app" / "resources";
  // The resources folder does not exist yet, so stat fails and the answer is not_found.
  auto missing = reveal_notices(resources, f.revealer);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "not_found");
  EXPECT_EQ(missing.error().message, "the third-party notices are not in this build");
  // A failed resources folder also answers not_found, although its own error had code io.
  auto no_folder = reveal_notices(std::unexpected(Error{codes::io, "no exe"}), f.revealer);
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().code, "not_found");

  // A folder at the notices path exists but is not a regular file, so it is refused as well.
  fs::create_directories(resources / "third_party" / "THIRD_PARTY_NOTICES.md");  // a folder is no file
  EXPECT_FALSE(reveal_notices(resources, f.revealer));
  fs::remove(resources / "third_party" / "THIRD_PARTY_NOTICES.md");
  spit(resources / "third_party" / "THIRD_PARTY_NOTICES.md", "# notices\n");
  ASSERT_TRUE(reveal_notices(resources, f.revealer));
  ASSERT_EQ(f.shown.size(), 1u);
  EXPECT_EQ(f.shown[0], fs::canonical(resources / "third_party" / "THIRD_PARTY_NOTICES.md"));
  // For this executable path the resources folder is the "resources" folder beside the executable.
  EXPECT_EQ(resources_folder_for("/opt/quillary/Quillary"), fs::path("/opt/quillary/resources"));
}

TEST(FileUri, PercentEncodesEverythingButUnreservedCharactersAndSlashes) {
  EXPECT_EQ(file_uri("/home/u/quillary.db"), "file:///home/u/quillary.db");
  // Space, the two bytes of "ü", '#', '?' and '%' are encoded, while '.' and '/' stay as they are.
  EXPECT_EQ(file_uri("/a b/ü#?%.md"), "file:///a%20b/%C3%BC%23%3F%25.md");
}

}  // namespace
}  // namespace quillary::desktop
