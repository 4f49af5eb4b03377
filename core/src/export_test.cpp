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
  EXPECT_EQ(single_line("a\r\nb\n\rc\rd"), "a b  c d");
  EXPECT_EQ(single_line("  keep  "), "  keep  ");
  EXPECT_EQ(single_line("\r\n\r\n"), "  ");
}

}  // namespace
}  // namespace quillary
