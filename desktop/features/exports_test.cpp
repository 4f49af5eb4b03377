/*
 * Drives both export commands through a Fixture that holds a small planner behind a lock that can
 * be poisoned, plus scripted dialogs that log their calls. The JSON tests compare the written file
 * with a golden file and cover cancel, dialog and filesystem failures, a poisoned lock, and a lock
 * that stays free while the dialog is open. The folder tests cover candidate names, the choice of
 * the first free candidate, path checking and the need for the chosen path to be a folder. The
 * Markdown tests check the written tree, the recorded path, and that failures leave nothing
 * behind.
 */
#include "features/exports.hpp"

#include <sys/stat.h>

#include "features/fs_util.hpp"
#include "features/test_support.hpp"

namespace quillary::desktop {
namespace {

using namespace testing;

// This is the folder of expected output, such as the golden JSON export.
const fs::path kTestdata = QUILLARY_FEATURES_TESTDATA;

// A planner behind the Db lock, a reveal state and scripted dialogs that remember their calls.
struct Fixture {
  PoisonMutex<Store> db{small_planner()};
  StoreAccess access = store_access(db);
  RevealState reveal{"/nowhere/quillary.db"};
  std::vector<SaveDialogRequest> save_requests;
  int folder_dialogs = 0;

  // The answer is copied into the lambda, so every call returns it and logs its request. The
  // lambda captures `this`, so it must not outlive the fixture.
  SaveDialog save_answering(Result<std::optional<fs::path>> answer) {
    return [this, answer](const SaveDialogRequest& req) {
      save_requests.push_back(req);
      return answer;
    };
  }
  FolderDialog folder_answering(Result<std::optional<fs::path>> answer) {
    return [this, answer] {
      ++folder_dialogs;
      return answer;
    };
  }
};

TEST(ExportJson, WritesTheGoldenBytesOverAnOldFileAndAnswersThePath) {
  ScratchDir dir;
  Fixture f;
  const auto target = dir / "out.json";
  // A longer old file is left in place first, so the golden comparison fails if replacing kept any
  // of its old bytes.
  spit(target, std::string(10000, 'x'));
  auto r = export_json_to_file(f.access, f.save_answering(std::optional(target)), f.reveal);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, nlohmann::ordered_json(target.string()));

  ASSERT_EQ(f.save_requests.size(), 1u);
  EXPECT_EQ(f.save_requests[0].proposed_name, "Quillary Export 2026-03-10.json");
  EXPECT_EQ(f.save_requests[0].filter_name, "JSON");
  EXPECT_EQ(f.save_requests[0].extensions, std::vector<std::string>{"json"});

  const std::string written = slurp(target);
  EXPECT_EQ(written, slurp(kTestdata / "export_golden.json"));
  EXPECT_TRUE(written.ends_with("}\n"));
  // At least one task of the small planner is undated, and its date is written as null, not
  // omitted.
  EXPECT_NE(written.find("\"scheduledDate\": null"), std::string::npos);
  // What the export wrote may be revealed afterwards.
  EXPECT_TRUE(reveal_allowed(f.reveal, target.string()));
}

TEST(ExportJson, CancelWritesAndRecordsNothing) {
  ScratchDir dir;
  Fixture f;
  auto r = export_json_to_file(f.access, f.save_answering(std::optional<fs::path>()), f.reveal);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_null());
  // After a cancel, the scratch folder holds nothing.
  EXPECT_TRUE(listing(dir.path()).empty());
  EXPECT_TRUE(f.reveal.exported.lock()->empty());
}

TEST(ExportJson, FailuresAreAnsweredAndRecordNothing) {
  ScratchDir dir;
  {
    Fixture f;
    auto r = export_json_to_file(f.access, f.save_answering(fail(codes::io, "portal went away")), f.reveal);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "io");
    EXPECT_EQ(r.error().message, "portal went away");
  }
  {
    Fixture f;
    // The parent folder does not exist, so the replace fails with the system's text for a missing
    // path, and nothing is recorded.
    auto r = export_json_to_file(f.access, f.save_answering(std::optional(dir / "missing" / "x.json")), f.reveal);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "io");
    EXPECT_EQ(r.error().message, "No such file or directory (os error 2)");
    EXPECT_TRUE(f.reveal.exported.lock()->empty());
  }
  {
    // A poisoned Db lock refuses before any dialog is shown.
    Fixture f;
    // Poisoning makes every hold fail. The first hold, for the date, fails, so the dialog is never
    // called.
    f.db.poison();
    auto r = export_json_to_file(f.access, f.save_answering(std::optional(dir / "x.json")), f.reveal);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "internal");
    EXPECT_EQ(r.error().message, "database lock poisoned");
    EXPECT_TRUE(f.save_requests.empty());
    EXPECT_FALSE(fs::exists(dir / "x.json"));
  }
}

TEST(ExportJson, TheDbLockIsNotHeldWhileTheDialogIsOpen) {
  ScratchDir dir;
  Fixture f;
  bool lock_free_during_dialog = false;
  SaveDialog dialog = [&](const SaveDialogRequest&) -> Result<std::optional<fs::path>> {
    // Another command can take the lock meanwhile.
    lock_free_during_dialog = static_cast<bool>(f.access([](Store&) {}));
    return std::optional(dir / "x.json");
  };
  ASSERT_TRUE(export_json_to_file(f.access, dialog, f.reveal));
  EXPECT_TRUE(lock_free_during_dialog);
}

TEST(ExportFolder, CandidateNames) {
  const std::pair<std::size_t, const char*> cases[] = {
      {0, "Quillary Export"},
      {1, "Quillary Export 2026-03-10"},
      {2, "Quillary Export 2026-03-10 2"},
      {3, "Quillary Export 2026-03-10 3"},
      {41, "Quillary Export 2026-03-10 41"},
  };
  // n = 1 is dated with no number, and numbering starts at 2.
  for (auto [n, name] : cases) EXPECT_EQ(export_folder_candidate("2026-03-10", n), name);
}

TEST(ExportFolder, TakesTheFirstFreeCandidate) {
  const std::vector<ExportFile> files = {{"days/2026/2026-03-10.md", "# day\n"}, {"routines.md", "# Routines\n"}};
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> prepare;
    const char* expected;
  };
  // Each case prepares a fresh scratch folder. Both files must land inside whichever candidate is
  // chosen.
  const Case cases[] = {
      {"nothing there", [](const fs::path&) {}, "Quillary Export"},
      {"an empty folder is used", [](const fs::path& d) { fs::create_directory(d / "Quillary Export"); },
       "Quillary Export"},
      {"a non-empty folder is taken", [](const fs::path& d) { spit(d / "Quillary Export" / "a", "a"); },
       "Quillary Export 2026-03-10"},
      {"a plain file is taken", [](const fs::path& d) { spit(d / "Quillary Export", "file"); },
       "Quillary Export 2026-03-10"},
      {"both taken: number 2",
       [](const fs::path& d) {
         spit(d / "Quillary Export" / "a", "a");
         spit(d / "Quillary Export 2026-03-10" / "b", "b");
       },
       "Quillary Export 2026-03-10 2"},
      {"a link to an empty folder is taken",
       [](const fs::path& d) {
         fs::create_directory(d / "elsewhere");
         // A link counts as taken, even to an empty folder, because `candidate_free` uses lstat
         // and does not follow it.
         fs::create_directory_symlink(d / "elsewhere", d / "Quillary Export");
       },
       "Quillary Export 2026-03-10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    c.prepare(dir.path());
    auto r = create_export_folder(dir.path(), files, "2026-03-10");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, dir / c.expected);
    EXPECT_EQ(slurp(*r / "days/2026/2026-03-10.md"), "# day\n");
    EXPECT_EQ(slurp(*r / "routines.md"), "# Routines\n");
  }
}

TEST(ExportFolder, UnsafeRelativePaths) {
  // These cover the empty path, a root, "." at the start, ".." anywhere and a bare root. The safe
  // list shows that names merely containing dots, inner ".", doubled and trailing separators pass.
  const char* unsafe[] = {"../x", "", "/etc/passwd", ".", "./a.md", "a/../b.md", "days/..", "a/b/../../..",
                          "/"};
  for (const char* p : unsafe) EXPECT_FALSE(check_export_relative_path(p)) << p;
  const char* safe[] = {"a.md", "days/2026/2026-03-10.md", "a/./b.md", "a//b.md", "a/b/", "..a/b..", ".hidden"};
  for (const char* p : safe) EXPECT_TRUE(check_export_relative_path(p)) << p;

  ScratchDir dir;
  // Files are handled in order: ok.md is written before "../x" is refused, and later.md is never
  // reached.
  auto r = create_export_folder(dir.path(), {{"ok.md", "fine"}, {"../x", "escape"}, {"later.md", "x"}}, "2026-03-10");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "io");
  EXPECT_EQ(r.error().message, "unsafe export path \"../x\"");
  EXPECT_FALSE(fs::exists(dir / "x"));
  // What was written before the failure stays.
  EXPECT_TRUE(fs::exists(dir / "Quillary Export" / "ok.md"));
  EXPECT_FALSE(fs::exists(dir / "Quillary Export" / "later.md"));

  // The message quotes the path, escaping the quote, the backslash and the line feed.
  auto quoted = check_export_relative_path("a\"\\\n/../b");
  ASSERT_FALSE(quoted);
  EXPECT_EQ(quoted.error().message, "unsafe export path \"a\\\"\\\\\\n/../b\"");
}

TEST(ExportFolder, TheChosenPathMustBeAFolder) {
  ScratchDir dir;
  spit(dir / "file", "x");
  // A regular file and a missing path both fail the folder check with the same wording.
  for (const fs::path& p : {dir / "file", dir / "missing"}) {
    auto r = create_export_folder(p, {}, "2026-03-10");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "io");
    EXPECT_EQ(r.error().message, p.string() + " is not a folder");
  }
}

TEST(ExportMarkdown, WritesTheFolderRecordsItAndCancelWritesNothing) {
  ScratchDir dir;
  Fixture f;
  auto r = export_markdown_to_folder(f.access, f.folder_answering(std::optional(dir.path())), f.reveal);
  ASSERT_TRUE(r) << r.error().message;
  const fs::path folder = dir / "Quillary Export";
  EXPECT_EQ(*r, nlohmann::ordered_json(folder.string()));
  // For the small planner, the core's Markdown export yields these three top-level entries.
  EXPECT_EQ(listing(folder), (std::vector<std::string>{"days", "routines.md", "unscheduled.md"}));
  EXPECT_TRUE(fs::exists(folder / "days" / "2026" / "2026-03-10.md"));
  EXPECT_TRUE(reveal_allowed(f.reveal, (folder / "routines.md").string()));

  auto cancelled = export_markdown_to_folder(f.access, f.folder_answering(std::optional<fs::path>()), f.reveal);
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(cancelled->is_null());
  // The cancelled run records nothing, so only the first export stays recorded.
  EXPECT_EQ(f.reveal.exported.lock()->size(), 1u);
}

TEST(ExportMarkdown, FailuresWriteAndRecordNothing) {
  ScratchDir dir;
  Fixture f;
  // The folder dialog still runs, but the hold that follows fails, so no export folder is made in
  // the chosen place.
  f.db.poison();
  auto poisoned = export_markdown_to_folder(f.access, f.folder_answering(std::optional(dir.path())), f.reveal);
  ASSERT_FALSE(poisoned);
  EXPECT_EQ(poisoned.error().code, "internal");
  EXPECT_EQ(poisoned.error().message, "database lock poisoned");
  EXPECT_TRUE(listing(dir.path()).empty());

  Fixture g;
  spit(dir / "file", "x");
  auto not_folder = export_markdown_to_folder(g.access, g.folder_answering(std::optional(dir / "file")), g.reveal);
  ASSERT_FALSE(not_folder);
  EXPECT_EQ(not_folder.error().message, (dir / "file").string() + " is not a folder");
  EXPECT_TRUE(g.reveal.exported.lock()->empty());
}

}  // namespace
}  // namespace quillary::desktop
