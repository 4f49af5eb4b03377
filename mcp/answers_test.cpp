// The reading tools' answers as a client receives them, pinned byte for byte: the whole
// tools/call answer line (the text block, the structured content and the context) of each read
// on a small planner whose texts hold everything JSON writing must get right (quotes,
// backslashes, control characters, non-ASCII text, invalid UTF-8) and whose pages hold every
// member a day can have.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "golden_test_support.hpp"
#include "quillary/records.hpp"
#include "server.hpp"
#include "session_test_support.hpp"

#ifndef QUILLARY_MCP_TESTDATA
#define QUILLARY_MCP_TESTDATA "testdata"
#endif

namespace qmcp {
namespace {

quillary::Task task(std::string id, std::string title, std::optional<std::string> date, std::int64_t sort_order) {
  quillary::Task t;
  t.id = std::move(id);
  t.title = std::move(title);
  t.scheduled_date = std::move(date);
  t.sort_order = sort_order;
  t.created_at = t.updated_at = "2026-11-01 08:00:00";
  t.created_by = t.updated_by = "user";
  return t;
}

// Monday 16 November 2026, 09:30:15.
quillary::Store planner() {
  auto opened = quillary::open_memory_store(quillary::LocalDateTime{2026, 11, 16, 9, 30, 15});
  EXPECT_TRUE(opened);
  quillary::Store s = std::move(*opened);
  std::vector<quillary::Task> tasks = {
      task("t-today-plain", "Call \"the\" bank \\ now", "2026-11-16", 3),
      task("t-today-note", "会议 with 🙂 team", "2026-11-16", 1),
      task("t-undated-01", "Loose end", std::nullopt, 9),
      task("t-past-open1", "Old\topen\x01task", "2026-11-02", 4),
      task("t-past-open2", "Bad bytes \xFF\xFE here", "2026-10-30", 2),
      task("t-odd-date01", "A date that is no date", "2026-02-30", 1),
      task("t-past-done1", "Finished today", "2026-11-13", 5),
      task("t-past-rout1", "Routine left open", "2026-11-12", 6),
      task("t-future-001", "Next week", "2026-11-23", 1),
      task("t-deleted-01", "Gone 会议", "2026-11-16", 7),
      task("t-instance01", "Standup \"daily\"", "2026-11-16", 8),
  };
  tasks[0].start_time = "10:00";
  tasks[0].end_time = "11:30";
  tasks[1].note = "Line one\nline \"two\"\r\n\tindented \\ back\x7f slash 会议";
  tasks[1].source = "agent";
  tasks[1].source_ref = "calendar:evt-1";
  tasks[2].source = "agent";  // an assistant's task without a reference
  tasks[6].status = "done";
  tasks[6].completed_at = "2026-11-16 08:05:00";
  tasks[7].source = "routine";
  tasks[7].source_ref = "r-standup01";
  tasks[9].deleted_at = "2026-11-15 10:00:00";
  // Today's instance of the standup exists already (a new one would get a random id).
  tasks[10].source = "routine";
  tasks[10].source_ref = "r-standup01";
  tasks[10].note = "Say\nwhat \\ you did";
  tasks[10].start_time = "09:00";
  tasks[10].end_time = "09:15";
  for (const auto& t : tasks) EXPECT_TRUE(quillary::insert_task(s, t));

  quillary::Routine standup;
  standup.id = "r-standup01";
  standup.title = "Standup \"daily\"";
  standup.note = "Say\nwhat \\ you did";
  standup.cadence = "weekday";
  standup.start_time = "09:00";
  standup.end_time = "09:15";
  standup.created_at = "2026-11-01 08:00:00";
  quillary::Routine monthly = standup;
  monthly.id = "r-monthly01";
  monthly.title = "Pay rent";
  monthly.note = "";
  monthly.cadence = "monthly";
  monthly.monthday_mask = (1 << 22) | (1 << 30);  // the 23rd and the 31st
  monthly.start_time.reset();
  monthly.end_time.reset();
  monthly.sort_order = 1;
  EXPECT_TRUE(quillary::upsert_routine(s, standup));
  EXPECT_TRUE(quillary::upsert_routine(s, monthly));

  quillary::Note note;
  note.date = "2026-11-16";
  note.content_md = "# Plan \"today\"\n- [ ] 会议 at 10\n\ttab \\ and \x02 control\n\xC3(";
  note.rev = 4;
  note.updated_at = "2026-11-16 09:00:00";
  note.updated_by = "user";
  EXPECT_TRUE(quillary::upsert_note(s, note));
  return s;
}

// Runs a session in this process with the real tools on `state`, sends the initialize request
// and `calls`, and returns the answer lines of the calls.
std::vector<std::string> answer_lines(ServerState& state, const std::vector<std::pair<std::string, std::string>>& calls) {
  std::string input = R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})" "\n";
  for (std::size_t i = 0; i < calls.size(); ++i) {
    json request{{"jsonrpc", "2.0"},
                 {"id", i + 1},
                 {"method", "tools/call"},
                 {"params", {{"name", calls[i].first}, {"arguments", json::parse(calls[i].second)}}}};
    input += dump_json(request) + "\n";
  }
  auto session = testing::run_piped_session(
      [&](const std::string& actor, const std::string& name, const json& args) {
        return call_tool_blocking(state, actor, name, args);
      },
      input);
  std::vector<std::string> lines = testing::lines_of(session.output);
  EXPECT_EQ(lines.size(), calls.size() + 1);
  if (!lines.empty()) lines.erase(lines.begin());  // the initialize answer
  return lines;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

TEST(ReadAnswers, AreTheSameByteForByte) {
  ServerState state(planner());
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"get_day", R"({})"},
      {"get_day", R"({"date":"2026-11-16"})"},
      {"get_day", R"({"date":"2026-11-23"})"},
      {"get_day", R"({"date":"2026-11-02"})"},
      {"get_day", R"({"date":"2026-13-01"})"},
      {"list_tasks", R"({"from":"2026-10-01","to":"2026-11-30"})"},
      {"list_tasks", R"({"overdue":true})"},
      {"list_tasks", R"({"unscheduled":true,"done":false})"},
      {"search", R"({"query":"会议"})"},
      {"search", R"({"query":"the","limit":2})"},
      {"get_overview", R"({})"},
  };
  std::vector<std::string> lines = answer_lines(state, calls);
  ASSERT_EQ(lines.size(), calls.size());
  // The time zone is the machine's: shown as <tz>.
  auto first = json::parse(lines[0]);
  const std::string tz = first["result"]["structuredContent"]["context"]["timezone"].get<std::string>();
  std::string text;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    std::string line = lines[i];
    replace_all(line, "\"timezone\":\"" + tz + "\"", "\"timezone\":\"<tz>\"");
    replace_all(line, "\\\"timezone\\\":\\\"" + tz + "\\\"", "\\\"timezone\\\":\\\"<tz>\\\"");
    text += calls[i].first + " " + calls[i].second + "\n" + line + "\n";
  }
  quillary::testing::expect_golden_text(text, std::string(QUILLARY_MCP_TESTDATA) + "/read_answers.golden");
}

}  // namespace
}  // namespace qmcp
