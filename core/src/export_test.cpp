/*
 * Tests both exports end to end. The Markdown writers are checked line by line on built records.
 * The whole Markdown export of a small planner is then compared byte for byte with golden files,
 * and it must refuse a stored date that is not a calendar date. The JSON document is checked for
 * content, member order in both tree kinds, and file text equal to the ordered tree's pretty dump.
 * The last group checks that the read matches SQLite's ORDER BY on many rows, repeats the row
 * reader's errors, hands text to a sink in pieces and leaves no transaction open.
 */
#include "quillary/export.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillary {
namespace {

Task make_task(std::string title, std::optional<std::string> start = {}, std::optional<std::string> end = {},
               std::string status = "todo", std::string note = "") {
  Task t;
  t.id = "t-" + title;
  t.title = std::move(title);
  t.note = std::move(note);
  t.status = std::move(status);
  t.start_time = std::move(start);
  t.end_time = std::move(end);
  t.source = "manual";
  return t;
}

// The Routine counterpart: masks default to 0, which the writer reads as Monday or day 1.
Routine make_routine(std::string title, std::string cadence, std::int64_t weekday_mask = 0,
                     std::int64_t monthday_mask = 0, std::optional<std::string> start = {},
                     std::optional<std::string> end = {}) {
  Routine r;
  r.id = "r-" + title;
  r.title = std::move(title);
  r.cadence = std::move(cadence);
  r.weekday_mask = weekday_mask;
  r.monthday_mask = monthday_mask;
  r.start_time = std::move(start);
  r.end_time = std::move(end);
  return r;
}

TEST(MarkdownWriters, TaskLines) {
  struct Case { Task task; const char* want; };
  // Cases cover a time range, a start alone, no time, an end alone (dropped), mixed line breaks in
  // the title, a status differing only in case, a note with a blank line and a note of whitespace
  // only.
  const Case cases[] = {
      {make_task("Standup", "09:00", "09:30"), "- [ ] 09:00–09:30 Standup\n"},
      {make_task("Dentist", "14:00", {}, "done"), "- [x] 14:00 Dentist\n"},
      {make_task("Buy milk"), "- [ ] Buy milk\n"},
      {make_task("End only", {}, "10:00"), "- [ ] End only\n"},
      {make_task("Two\r\nlines\rand\nmore"), "- [ ] Two lines and more\n"},
      {make_task("Done?", {}, {}, "Done"), "- [ ] Done?\n"},
      {make_task("With note", {}, {}, "todo", "a\n\nb"), "- [ ] With note\n  a\n\n  b\n"},
      {make_task("Blank note", {}, {}, "todo", " \n\t\u3000"), "- [ ] Blank note\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    write_task_line(c.task, out);
    EXPECT_EQ(out, c.want) << c.task.title;
  }
}

TEST(MarkdownWriters, RoutineLines) {
  struct Case { Routine routine; const char* want; };
  // Masks: 21 sets bits 0, 2 and 4 (Mon, Wed, Fri), 64 sets bit 6 (Sun), and bits 0, 14 and 30 are
  // days 1, 15 and 31; zero masks fall back to bit 0 and unknown cadences print verbatim.
  const Case cases[] = {
      {make_routine("Standup", "weekday", 0, 0, "09:00", "09:15"), "- Standup · Weekdays · 09:00–09:15\n"},
      {make_routine("Gym", "weekly", 21, 0, "07:00"), "- Gym · Weekly: Mon, Wed, Fri · 07:00\n"},
      {make_routine("Pay rent", "monthly", 0, 1), "- Pay rent · Monthly: 1\n"},
      {make_routine("Water plants", "daily"), "- Water plants · Daily\n"},
      {make_routine("Weekly zero", "weekly"), "- Weekly zero · Weekly: Mon\n"},
      {make_routine("Monthly zero", "monthly"), "- Monthly zero · Monthly: 1\n"},
      {make_routine("Bills", "monthly", 0, (1 << 0) | (1 << 14) | (1 << 30)), "- Bills · Monthly: 1, 15, 31\n"},
      {make_routine("Sunday", "weekly", 64), "- Sunday · Weekly: Sun\n"},
      {make_routine("End only", "daily", 0, 0, {}, "08:00"), "- End only · Daily\n"},
      {make_routine("Odd", "Yearly"), "- Odd · Yearly\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    write_routine_line(c.routine, out);
    EXPECT_EQ(out, c.want) << c.routine.title;
  }
}

TEST(MarkdownWriters, IndentedNote) {
  struct Case { const char* note; const char* want; };
  // In the fourth case the outer trim drops the leading newline and trailing blanks, the line of
  // three blanks becomes an empty line, and "  second" keeps its own two blanks after the indent.
  const Case cases[] = {
      {"", ""},
      {" \n \t ", ""},
      {"a\n\nb", "  a\n\n  b\n"},
      {"\n  first\r\n   \r\n  second  \n\n", "  first\n\n    second\n"},
      {"x\r", "  x\n"},
      {"tab\tinside\u3000", "  tab\tinside\n"},
  };
  for (const Case& c : cases) {
    std::string out = "";
    write_indented_note(c.note, out);
    EXPECT_EQ(out, c.want) << c.note;
  }
}

TEST(MarkdownWriters, SingleLine) {
  // "\r\n" is one space, "\n\r" two and a lone "\r" one, while blanks at the ends stay.
  EXPECT_EQ(single_line("a\r\nb\n\rc\rd"), "a b  c d");
  EXPECT_EQ(single_line("  keep  "), "  keep  ");
  EXPECT_EQ(single_line("\r\n\r\n"), "  ");
}

}  // namespace
}  // namespace quillary

// ---- Exports of a planner ----

#include <filesystem>
#include <fstream>
#include <sstream>

#include "quillary/settings.hpp"
#include "golden_test_support.hpp"
#include "reads_test_support.hpp"

namespace quillary {
namespace {

using namespace quillary::testing;
namespace fs = std::filesystem;

// The golden files sit beside this source, located through __FILE__.
const fs::path kGolden = fs::path(__FILE__).parent_path() / "testdata" / "markdown_export";

// The small planner whose Markdown export is kept under testdata/markdown_export.
void fill_fixture(Store& s) {
  // Tasks on 2026-03-02 mix timed, done, noted and two-line titles. 2026-03-08 keeps one live task
  // beside a deleted one, while 2026-03-10 holds only a deleted task and so gets no file.
  Task standup = task("t-standup-1", "Standup", "2026-03-02", 3);
  standup.start_time = "09:00";
  standup.end_time = "09:30";
  Task dentist = task("t-dentist-1", "Dentist", "2026-03-02", 2);
  dentist.start_time = "14:00";
  dentist.status = "done";
  dentist.completed_at = "2026-03-02 15:00:00";
  dentist.note = "Bring the insurance card";
  Task milk = task("t-milk-0001", "Buy milk", "2026-03-02", 0);
  milk.note = "a\n\nb";
  Task mom = task("t-mom-00001", "Call mom\nabout the trip", "2026-03-02", 1);
  Task rest = task("t-rest-0001", "Rest", "2026-03-08", 0);
  Task gone = task("t-gone-0001", "Deleted", "2026-03-08", 1);
  gone.deleted_at = "2026-03-01 10:00:00";
  Task gone2 = task("t-gone-0002", "Deleted too", "2026-03-10", 1);
  gone2.deleted_at = "2026-03-01 10:00:00";
  Task someday = task("t-someday01", "Someday idea", std::nullopt, 0);
  Task errand = task("t-errand-01", "Old errand", std::nullopt, 1);
  errand.status = "done";
  errand.completed_at = "2026-02-01 10:00:00";
  for (const Task& t : {standup, dentist, milk, mom, rest, gone, gone2, someday, errand}) put(s, t);
  // The 03-05 note makes a note-only day; the 03-11 note is whitespace only and is dropped.
  put_note(s, "2026-03-02", "# Monday plan\n\n- [ ] finish the report\n  - check the numbers\n\n  ");
  put_note(s, "2026-03-05", "Only a note on this day.\n\n");
  put_note(s, "2026-03-11", " \n\t\u3000");
  Routine standup_r = routine("r-standup-1", "Standup", "weekday", 0, 0, 0);
  standup_r.start_time = "09:00";
  standup_r.end_time = "09:15";
  Routine gym = routine("r-gym-00001", "Gym", "weekly", 21, 0, 1);
  gym.start_time = "07:00";
  Routine rent = routine("r-rent-0001", "Pay rent", "monthly", 0, 1, 2);
  rent.note = "Transfer to the landlord\n  IBAN is in the folder\n";
  Routine water = routine("r-water-001", "Water plants", "daily", 0, 0, 3);
  for (const Routine& r : {standup_r, gym, rent, water}) put(s, r);
}

TEST(MarkdownExport, EmptyPlanner) {
  // With no tasks, notes or routines only the two fixed files remain, each holding just its
  // heading.
  Store s = memory_planner(clock_at(2026, 3, 2));
  auto files = build_markdown_export(s);
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[0].path, "routines.md");
  EXPECT_EQ((*files)[0].content, "# Routines\n");
  EXPECT_EQ((*files)[1].path, "unscheduled.md");
  EXPECT_EQ((*files)[1].content, "# Unscheduled\n");
}

TEST(MarkdownExport, GoldenFilesByteForByte) {
  Store s = memory_planner(clock_at(2026, 3, 2));
  fill_fixture(s);
  auto files = build_markdown_export(s);
  ASSERT_TRUE(files) << format_core_error(files.error());
  std::vector<std::string> paths;
  for (const ExportFile& f : *files) {
    paths.push_back(f.path);
    const fs::path golden = kGolden / f.path;
    ASSERT_TRUE(fs::is_regular_file(golden)) << f.path;
    EXPECT_EQ(f.content, read_file(golden)) << f.path;
  }
  // Day files come by date, followed by routines.md and unscheduled.md.
  EXPECT_EQ(paths, (std::vector<std::string>{"days/2026/2026-03-02.md", "days/2026/2026-03-05.md",
                                              "days/2026/2026-03-08.md", "routines.md", "unscheduled.md"}));
  size_t golden_count = 0;
  // Counting the golden files catches one left over with no matching export file.
  for (const auto& e : fs::recursive_directory_iterator(kGolden)) golden_count += e.is_regular_file();
  EXPECT_EQ(golden_count, files->size());
}

TEST(MarkdownExport, StoredDateThatIsNotADateEndsTheExportBeforeAnyPath) {
  // Path-like values, an impossible day, unpadded month and day and the empty string must each
  // fail with invalid_date instead of producing files.
  for (const char* bad : {"../../etc/passwd", "/tmp/evil", "2026-02-30", "2026-03-02/..", "..", "2026-3-2", ""}) {
    Store s = memory_planner(clock_at(2026, 3, 2));
    put(s, task("t-good-0001", "Fine", "2026-03-01"));
    put(s, task("t-bad-00001", "Bad", bad));
    auto files = build_markdown_export(s);
    ASSERT_FALSE(files) << bad;
    EXPECT_EQ(files.error().code, ErrorCode::invalid_date) << bad;
  }
  // The same holds for a note stored under a bad date.
  Store s = memory_planner(clock_at(2026, 3, 2));
  put_note(s, "../escape", "text");
  auto files = build_markdown_export(s);
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().code, ErrorCode::invalid_date);
}

// The document as an ordered value tree built from the typed records: the form the file's text
// must equal when pretty-printed.
nlohmann::ordered_json ordered_tree(const ExportDocument& doc) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["app"] = doc.app;
  out["version"] = doc.version;
  out["exportedAt"] = doc.exported_at;
  out["tasks"] = nlohmann::ordered_json::array();
  for (const Task& t : doc.tasks.in_export_order()) out["tasks"].push_back(task_to_ordered_json(t));
  out["routines"] = nlohmann::ordered_json::array();
  for (const Routine& r : doc.routines) out["routines"].push_back(routine_to_ordered_json(r));
  out["notes"] = nlohmann::ordered_json::array();
  for (const Note& n : doc.notes) out["notes"].push_back(note_to_ordered_json(n));
  out["settings"] = settings_to_ordered_json(doc.settings);
  return out;
}

TEST(ExportDocument, ContentAndOrders) {
  // The clock fixes exportedAt at 2026-03-02 09:05:07.
  Store s = memory_planner(clock_at(2026, 3, 2, 9, 5, 7));
  put(s, task("t-undated01", "Undated", std::nullopt, 0));
  put(s, task("t-later-001", "Later", "2026-03-09", 0));
  put(s, task("t-earlier01", "Earlier", "2026-03-01", 5));
  Task done = task("t-done-0001", "Done", "2026-03-01", 2);
  done.status = "done";
  done.completed_at = "2026-03-01 12:00:00";
  put(s, done);
  Task inst = task("t-instance1", "Water", "2026-03-01", 9);
  inst.source = "routine";
  inst.source_ref = "r-water-001";
  put(s, inst);
  Task gone = task("t-gone-0001", "Gone", "2026-03-01", 1);
  gone.deleted_at = "2026-03-01 13:00:00";
  put(s, gone);
  put(s, routine("r-water-001", "Water", "daily"));
  put_note(s, "2026-03-01", " a ");
  put_note(s, "2026-03-02", "");
  put_note(s, "2026-03-03", " \n \u3000");

  auto doc = build_export_document(s);
  ASSERT_TRUE(doc) << format_core_error(doc.error());
  EXPECT_EQ(doc->app, "Quillary");
  EXPECT_EQ(doc->version, "0.5.0");
  EXPECT_EQ(doc->exported_at, "2026-03-02 09:05:07");
  std::vector<std::string> ids;
  for (const Task& t : doc->tasks.in_export_order()) ids.push_back(t.id);
  // On 03-01 the tasks follow sort order 2, 5, 9, then comes 03-09 and the undated task last; the
  // deleted task is absent.
  EXPECT_EQ(ids, (std::vector<std::string>{"t-done-0001", "t-earlier01", "t-instance1", "t-later-001", "t-undated01"}));
  // Only the note " a " survives, untrimmed; the empty and whitespace-only notes are dropped.
  ASSERT_EQ(doc->notes.size(), 1u);
  EXPECT_EQ(doc->notes[0].content_md, " a ");
  ASSERT_EQ(doc->routines.size(), 1u);
  EXPECT_EQ(doc->settings, Settings{});

  // Declared order in the file form, sorted keys in the method result.
  const auto ordered = ordered_tree(*doc);
  std::vector<std::string> declared;
  for (auto& [k, v] : ordered.items()) declared.push_back(k);
  EXPECT_EQ(declared, (std::vector<std::string>{"app", "version", "exportedAt", "tasks", "routines", "notes", "settings"}));
  std::vector<std::string> task_keys, settings_keys;
  for (auto& [k, v] : ordered["tasks"][0].items()) task_keys.push_back(k);
  for (auto& [k, v] : ordered["settings"].items()) settings_keys.push_back(k);
  EXPECT_EQ(task_keys.front(), "id");
  EXPECT_EQ(task_keys.back(), "updatedBy");
  EXPECT_EQ(settings_keys, (std::vector<std::string>{"theme", "weekStart", "locale", "agentAccess", "onboarded",
                                                     "checkUpdates", "updateCheckedAt"}));

  // nlohmann::json sorts keys alphabetically, inside settings as well.
  const nlohmann::json sorted = export_document_to_json(*doc);
  std::vector<std::string> sorted_keys;
  for (auto& [k, v] : sorted.items()) sorted_keys.push_back(k);
  EXPECT_EQ(sorted_keys, (std::vector<std::string>{"app", "exportedAt", "notes", "routines", "settings", "tasks", "version"}));
  EXPECT_EQ(sorted["settings"].dump(),
            R"({"agentAccess":"write","checkUpdates":true,"locale":"system","onboarded":false,"theme":"system","updateCheckedAt":null,"weekStart":1})");
  EXPECT_EQ(sorted["tasks"][0], task_to_json(doc->tasks.in_export_order()[0]));
}

TEST(ExportDocument, FileTextOfAnEmptyPlanner) {
  Store s = memory_planner(clock_at(2026, 3, 2, 9, 0, 0));
  auto doc = build_export_document(s);
  ASSERT_TRUE(doc);
  // Empty lists print as [] and the text has no trailing newline.
  EXPECT_EQ(write_export_document(*doc),
            "{\n"
            "  \"app\": \"Quillary\",\n"
            "  \"version\": \"0.5.0\",\n"
            "  \"exportedAt\": \"2026-03-02 09:00:00\",\n"
            "  \"tasks\": [],\n"
            "  \"routines\": [],\n"
            "  \"notes\": [],\n"
            "  \"settings\": {\n"
            "    \"theme\": \"system\",\n"
            "    \"weekStart\": 1,\n"
            "    \"locale\": \"system\",\n"
            "    \"agentAccess\": \"write\",\n"
            "    \"onboarded\": false,\n"
            "    \"checkUpdates\": true,\n"
            "    \"updateCheckedAt\": null\n"
            "  }\n"
            "}");
}

TEST(ExportDocument, FileTextEqualsThePrettyOrderedTree) {
  Store s = memory_planner(clock_at(2026, 3, 2, 9, 0, 0));
  fill_fixture(s);
  Task odd = task("t-odd-00001", "quote \" back \\ tab \t nl \n cr \r bs \b ff \f nul-free \x01\x1f \x7f é 日本 \U0001F600", "2026-03-04", -9);
  odd.note = "line\r\nline";
  put(s, odd);
  // Two settings changed, one to a large integer, so the settings object differs from its
  // defaults.
  ASSERT_TRUE(write_settings(s, nlohmann::json{{"updateCheckedAt", 1700000000000}, {"theme", "dark"}}));
  auto doc = build_export_document(s);
  ASSERT_TRUE(doc);
  // Indent 2, no ASCII escaping and replacement of invalid UTF-8 is the dump form the writer
  // reproduces.
  EXPECT_EQ(write_export_document(*doc),
            ordered_tree(*doc).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

TEST(ExportDocument, FileTextEscapesOnlyWhatJsonNeeds) {
  Store s = memory_planner(clock_at(2026, 3, 2, 9, 0, 0));
  put_note(s, "2026-03-01", "caf\xC3\xA9 / \"q\" \\ \x01\x1f\t\x7f \xFF");
  auto doc = build_export_document(s);
  ASSERT_TRUE(doc);
  const std::string text = write_export_document(*doc);
  EXPECT_NE(text.find(R"("contentMd": "café / \"q\" \\ \u0001\u001f\t)" "\x7f" " \xEF\xBF\xBD\","), std::string::npos) << text;
}

}  // namespace
}  // namespace quillary

// ---- The export's read ----

namespace quillary {
namespace {

using namespace quillary::testing;

std::vector<std::string> ids_of(const std::vector<Task>& tasks) {
  std::vector<std::string> ids;
  for (const Task& t : tasks) ids.push_back(t.id);
  return ids;
}

// The packed tasks come out in SQLite's own order for the export's ORDER BY, ties and all.
TEST(ExportRead, ManyTasksComeOutInSqlitesOrder) {
  Store s = memory_planner(clock_at(2026, 3, 10));
  ASSERT_TRUE(s.exec("BEGIN"));
  for (int i = 0; i < 3000; ++i) {
    // 7919 shares no factor with 3000, so k covers 0..2999 once each and ids are distinct. Every k
    // divisible by 9 is undated, sort orders k % 13 - 6 repeat within a date, and every
    // seventeenth k is deleted. Example: k = 10 gives 2026-02-10 with sort order 4.
    const int k = (i * 7919) % 3000;
    std::optional<std::string> date;
    if (k % 9 != 0) date = "2026-0" + std::to_string(1 + k % 9) + "-1" + std::to_string(k % 10);
    Task t = task("task-" + std::to_string(k), "Task " + std::to_string(i), date, k % 13 - 6);
    if (k % 17 == 0) t.deleted_at = "2026-03-01 10:00:00";
    put(s, t);
  }
  ASSERT_TRUE(s.exec("COMMIT"));
  auto doc = build_export_document(s);
  ASSERT_TRUE(doc);
  auto sql = select_tasks_where(
      s, "WHERE deleted_at IS NULL ORDER BY scheduled_date IS NULL, scheduled_date, sort_order, id");
  ASSERT_TRUE(sql);
  const std::vector<Task> packed = doc->tasks.in_export_order();
  EXPECT_EQ(ids_of(packed), ids_of(*sql));
  // Beyond the ids, the whole records must equal the direct query's.
  EXPECT_EQ(packed, *sql);
}

// A cell the record cannot hold fails the export as the strict row reader words it.
TEST(ExportRead, CellsOfTheWrongTypeFailAsTheRowReaderSays) {
  // Each change stores a cell the Task field cannot take: a blob title, text in the sort order, a
  // blob start time.
  for (const char* change : {"UPDATE tasks SET title = x'41' WHERE id = 't-b'",
                             "UPDATE tasks SET sort_order = 'seven' WHERE id = 't-b'",
                             "UPDATE tasks SET start_time = x'41' WHERE id = 't-b'"}) {
    SCOPED_TRACE(change);
    Store s = memory_planner(clock_at(2026, 3, 10));
    put(s, task("t-a", "A", "2026-03-01", 0));
    put(s, task("t-b", "B", std::nullopt, 0));
    ASSERT_TRUE(s.exec(change));
    auto rows = select_tasks_where(s, "WHERE deleted_at IS NULL");
    ASSERT_FALSE(rows);
    auto doc = build_export_document(s);
    ASSERT_FALSE(doc);
    // The export reports the same code and message as the direct read.
    EXPECT_EQ(doc.error().code, rows.error().code);
    EXPECT_EQ(doc.error().message, rows.error().message);
    // A failed read leaves no transaction open.
    EXPECT_FALSE(s.in_transaction());
  }
}

// The text handed to a sink in pieces is the whole text; a sink failure ends the writing.
TEST(ExportRead, PiecesAddUpAndASinkFailureIsAnswered) {
  Store s = memory_planner(clock_at(2026, 3, 10));
  ASSERT_TRUE(s.exec("BEGIN"));
  for (int i = 0; i < 4000; ++i) {
    // 4000 tasks with 200-character titles make the text long enough to be handed over in more
    // than one piece.
    Task t = task("t-" + std::to_string(i), std::string(200, 'x'), "2026-03-01", i);
    put(s, t);
  }
  ASSERT_TRUE(s.exec("COMMIT"));
  auto doc = build_export_document(s);
  ASSERT_TRUE(doc);
  std::string joined;
  int pieces = 0;
  ASSERT_TRUE(write_export_document(*doc, [&](std::string_view p) -> Result<void> {
    joined.append(p);
    ++pieces;
    return {};
  }));
  EXPECT_GT(pieces, 1);
  EXPECT_EQ(joined, write_export_document(*doc));
  int calls = 0;
  // A sink that fails on its first piece stops the writing after that one call, and its error is
  // returned as it is.
  auto failed = write_export_document(*doc, [&](std::string_view) -> Result<void> {
    ++calls;
    return fail(ErrorCode::io, "disk full");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "disk full");
  EXPECT_EQ(calls, 1);
}

// One read transaction: the connection holds none afterwards, and another connection writes
// right away; inside the caller's transaction the read opens none of its own.
TEST(ExportRead, OneStateOfTheFileAndNoTransactionLeftOpen) {
  ScratchDir dir;
  {
    Store a = open_file_store(dir.path() / "q.db", clock_at(2026, 3, 10));
    put(a, task("t-first-01", "First", "2026-03-10", 0));
    auto doc = build_export_document(a);
    ASSERT_TRUE(doc);
    // The export ran in its own read transaction and ended it.
    EXPECT_EQ(doc->tasks.size(), 1u);
    EXPECT_FALSE(a.in_transaction());
    Store b = open_file_store(dir.path() / "q.db", clock_at(2026, 3, 10));
    // A second connection writes right after the export.
    put(b, task("t-second-1", "Second", "2026-03-10", 1));
    ASSERT_TRUE(a.exec("BEGIN"));
    // Inside the caller's transaction the export sees b's committed task and leaves that
    // transaction open.
    auto inside = build_export_document(a);
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->tasks.size(), 2u);
    EXPECT_TRUE(a.in_transaction());
    ASSERT_TRUE(a.exec("ROLLBACK"));
  }
}

}  // namespace
}  // namespace quillary
