// The dispatcher's answers, byte for byte, for the methods the window calls while a person works:
// today's page and other days, the month's summary, searches down both paths, writes with a
// failing operation, undo and redo, the activity list. The planner holds texts that need escaping,
// invalid UTF-8, overdue tasks and days with routines still to come. The expected text lives in
// testdata/dispatch_answers.golden; QUILLARY_WRITE_GOLDEN=1 rewrites the file (only when an answer
// is meant to change). Batch ids are random: each is shown as "batch-N" in order of appearance.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "quillary/day.hpp"
#include "quillary/dispatch.hpp"
#include "quillary/json.hpp"
#include "golden_test_support.hpp"
#include "reads_test_support.hpp"

namespace quillary {
namespace {

using namespace quillary::testing;
using nlohmann::json;
namespace fs = std::filesystem;

const fs::path kGolden = fs::path(__FILE__).parent_path() / "testdata" / "dispatch_answers.golden";

// Today is Tuesday 2026-03-10; no routine falls on it, so today's page makes no task.
void fill(Store& s) {
  Task full = task("t-full-0001", "Full \"budget\" \\ \t caf\xC3\xA9 \xF0\x9F\x98\x80", "2026-03-10", -9);
  full.note = "line\r\nline \x01 \x7f \xFF budget";
  full.start_time = "09:00";
  full.end_time = "09:45";
  full.source = "agent";
  full.source_ref = "ref-1";
  full.created_by = "agent:claude";
  put(s, full);
  put(s, task("t-late-0001", "Budget review", "2026-03-05", 2));
  put(s, task("t-late-0002", "Call Ana", "2026-03-08", 1));
  Task late_done = task("t-late-0003", "Paid the rent", "2026-03-08", 3);
  late_done.status = "done";
  late_done.completed_at = "2026-03-10 08:00:00";
  put(s, late_done);
  put(s, task("t-undated01", "Budget plan for \u00e9t\u00e9", std::nullopt, 4));
  Task gone = task("t-gone-0001", "Gone budget", "2026-03-10", 1);
  gone.deleted_at = "2026-03-09 13:00:00";
  put(s, gone);
  Routine gym = routine("r-gym-00001", "Gym \u3000", "weekly", 8, 0, 1);
  gym.start_time = "07:00";
  gym.end_time = "08:00";
  put(s, gym);
  put(s, routine("r-rent-0001", "Rent", "monthly", 0, 1 << 14, 2));
  put_note(s, "2026-03-09", "# Budget\n- review \"q1\" budget \xFF\n", 3);
  put_note(s, "2026-03-10", "- [ ] today");
}

// Replaces the value of every "batchId" member by "batch-N", N counting distinct ids from 1.
std::string with_named_batches(std::string text, std::map<std::string, std::string>& names) {
  const std::string key = "\"batchId\":\"";
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    const std::size_t from = at + key.size();
    const std::size_t to = text.find('"', from);
    const std::string id = text.substr(from, to - from);
    auto [it, added] = names.emplace(id, "batch-" + std::to_string(names.size() + 1));
    text.replace(from, to - from, it->second);
  }
  return text;
}

std::string answers_of(Store& s) {
  std::string out;
  std::map<std::string, std::string> batches;
  auto answer = [&](std::string_view method, const json& params) {
    auto r = dispatch(s, method, params);
    EXPECT_TRUE(r) << method << " " << params.dump();
    if (!r) return;
    out.append("== ").append(method).append(" ").append(params.dump()).append("\n");
    out.append(with_named_batches(dump_json(*r), batches)).append("\n");
  };
  answer("dayGet", {{"date", "2026-03-10"}});
  answer("dayGet", {{"date", "2026-03-12"}});
  answer("dayGet", {{"date", "2026-03-15"}});
  answer("dayGet", {{"date", "2026-03-01"}});
  answer("daysSummary", {{"from", "2026-03-01"}, {"to", "2026-03-16"}});
  answer("search", {{"query", "budget"}});
  answer("search", {{"query", "BUDGET caf\xC3\xA9"}});
  answer("search", {{"query", "bu"}, {"limit", 2}});
  answer("search", {{"query", "no such words"}});
  answer("tasksList", {{"kind", "overdue"}});
  answer("apply", {{"label", "Three \"changes\""},
                   {"ops", json::array({{{"type", "task.add"},
                                         {"task", {{"id", "t-new-00001"}, {"title", "New \u00e9\t\"one\""}}}},
                                        {{"type", "task.update"}, {"id", "t-late-0002"}, {"patch", {{"status", "done"}}}},
                                        {{"type", "task.update"}, {"id", "t-missing01"}, {"patch", {{"title", "x"}}}},
                                        {{"type", "note.write"},
                                         {"date", "2026-03-10"},
                                         {"mode", "append"},
                                         {"markdown", "- budget \u2014 done"}}})}});
  answer("apply", {{"actor", "agent:claude"},
                   {"ops", json::array({{{"type", "task.delete"}, {"id", "t-late-0001"}},
                                        {{"type", "routine.update"}, {"id", "r-gym-00001"}, {"patch", {{"title", "Gym"}}}}})}});
  answer("apply", {{"ops", json::array({{{"type", "task.update"}, {"id", "t-missing01"}, {"patch", {{"title", "x"}}}}})}});
  answer("dayGet", {{"date", "2026-03-10"}});
  answer("undo", json::object());
  answer("undo", {{"actorKind", "agent"}});
  answer("redo", {{"actorKind", "agent"}});
  answer("redo", json::object());
  answer("undo", {{"actorKind", "user"}, {"actor", "user"}});
  answer("activityList", json::object());
  answer("activityList", {{"afterChangeId", 2}, {"limit", 1}});
  answer("daysSummary", {{"from", "2026-03-08"}, {"to", "2026-03-10"}});
  return out;
}

TEST(DispatchAnswers, EveryAnswerIsTheGoldenText) {
  ScratchDir dir;
  Store s = open_file_store(dir.path() / "quillary.db", clock_at(2026, 3, 10, 9, 30, 0));
  fill(s);
  const std::string answers = answers_of(s);
  expect_golden_text(answers, kGolden);
}

// A cell of the wrong type fails a day's page with the row reader's own error, whichever list
// the row is in; the rows before it change nothing.
TEST(DispatchAnswers, ADamagedRowFailsTheDayAsTheRowReaderDoes) {
  for (const char* date : {"2026-03-10", "2026-03-05"}) {
    ScratchDir dir;
    Store s = open_file_store(dir.path() / "quillary.db", clock_at(2026, 3, 10, 9, 30, 0));
    fill(s);
    ASSERT_TRUE(s.exec("UPDATE tasks SET sort_order = 'high' WHERE id = 't-late-0001'"));
    auto rows = load_day(s, date);
    ASSERT_FALSE(rows) << date;
    auto text = dispatch_text(s, "dayGet", json{{"date", date}});
    ASSERT_FALSE(text) << date;
    EXPECT_EQ(format_core_error(text.error()), format_core_error(rows.error())) << date;
    EXPECT_NE(text.error().message.find("sort_order"), std::string::npos) << text.error().message;
  }
}

}  // namespace
}  // namespace quillary
