/*
 * Checks the operation reader and writer against exact failure messages, decoded member values,
 * byte-exact round trips and random input. MessagesTable pins every message text, so changing a
 * members list or the reading order in op_records.cpp changes its expectations. The round-trip
 * texts are written with keys in name order, because nlohmann::json keeps object keys sorted and
 * dump() follows that order. The random test sends generated values through parse_op and, for
 * those that parse, through op_to_json and parse_op again, expecting an equal operation.
 */
#include "quillary/op_records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

using namespace quillary;
using nlohmann::json;

namespace {

// The parse outcome as text: "ok" or the failure message.
std::string parse_text(const std::string& text) {
  // Every input in these tests is valid JSON, so json::parse does not throw and only parse_op's
  // outcome is compared.
  auto op = parse_op(json::parse(text));
  return op ? "ok" : op.error();
}

// Names appear in the order of the members list for each record, which is the order the
// unknown-member message uses.
const std::string kNewTaskNames =
    "one of `id`, `title`, `note`, `scheduledDate`, `startTime`, `endTime`, `sourceRef`";
const std::string kTaskPatchNames =
    "one of `title`, `note`, `scheduledDate`, `startTime`, `endTime`, `status`";
const std::string kRoutinePatchNames =
    "one of `title`, `note`, `cadence`, `weekdayMask`, `monthdayMask`, `startTime`, `endTime`";
// Tags in OP_TYPE_NAMES order, the same order as read_op's case numbers.
const std::string kTypeNames =
    "one of `task.add`, `task.update`, `task.delete`, `task.reorder`, `routine.add`, "
    "`routine.update`, `routine.delete`, `note.write`";

}  // namespace

TEST(OpReader, MessagesTable) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // Each entry pairs an input text with the whole message, or "ok".
  const Case cases[] = {
      // The operation value and its tag.
      {R"("task.add")", "invalid type: string \"task.add\", expected internally tagged enum Op"},
      {R"(["task.delete","abcdef"])", "invalid type: sequence, expected internally tagged enum Op"},
      {R"(5)", "invalid type: integer `5`, expected internally tagged enum Op"},
      {R"(null)", "invalid type: null, expected internally tagged enum Op"},
      {R"({})", "missing field `type`"},
      {R"({"id":"x"})", "missing field `type`"},
      {R"({"type":null})", "invalid type: null, expected variant identifier"},
      {R"({"type":7,"id":5})", "invalid type: integer `7`, expected variant identifier"},
      {R"({"type":"task.Add"})", "unknown variant `task.Add`, expected " + kTypeNames},
      {R"({"type":" task.add"})", "unknown variant ` task.add`, expected " + kTypeNames},
      {R"({"type":"nope","task":5})", "unknown variant `nope`, expected " + kTypeNames},
      // Missing members, reported in the kind's order after the present ones read cleanly.
      {R"({"type":"task.update"})", "missing field `id`"},
      {R"({"type":"task.update","id":"abc"})", "missing field `patch`"},
      {R"({"date":"2026-01-01","markdown":"","type":"note.write"})", "missing field `mode`"},
      {R"({"type":"note.write"})", "missing field `date`"},
      {R"({"ID":"abc","type":"task.delete"})", "missing field `id`"},
      {R"({"type":"task.update","patch":5})",
       "invalid type: integer `5`, expected struct TaskPatch"},
      // Wrong member types.
      {R"({"type":"task.delete","id":5})", "invalid type: integer `5`, expected a string"},
      {R"({"type":"task.delete","id":null})", "invalid type: null, expected a string"},
      {R"({"type":"task.add","task":"x"})", "invalid type: string \"x\", expected struct NewTask"},
      {R"({"type":"task.add","task":["x"]})", "invalid type: sequence, expected struct NewTask"},
      {R"({"type":"task.add","task":{"title":null}})", "invalid type: null, expected a string"},
      {R"({"type":"task.add","task":{"title":true}})",
       "invalid type: boolean `true`, expected a string"},
      {R"({"type":"task.add","task":{}})", "missing field `title`"},
      {R"({"type":"task.reorder","ids":"a"})", "invalid type: string \"a\", expected a sequence"},
      {R"({"type":"task.reorder","ids":{"a":1}})", "invalid type: map, expected a sequence"},
      {R"({"type":"task.reorder","ids":["a",2]})", "invalid type: integer `2`, expected a string"},
      {R"({"type":"routine.add","routine":5})",
       "invalid type: integer `5`, expected struct NewRoutine"},
      {R"({"type":"routine.update","id":"r","patch":[]})",
       "invalid type: sequence, expected struct RoutinePatch"},
      {R"({"type":"routine.add","routine":{"title":"x"}})", "missing field `cadence`"},
      {R"({"type":"routine.add","routine":{}})", "missing field `title`"},
      // Unknown members inside records name the record's list; a `type` inside a record is one.
      {R"({"type":"task.add","task":{"aaa":1,"title":"x"}})",
       "unknown field `aaa`, expected " + kNewTaskNames},
      {R"({"type":"task.add","task":{"title":"x","type":"task.add"}})",
       "unknown field `type`, expected " + kNewTaskNames},
      {R"({"type":"task.add","task":{"Title":"x"}})",
       "unknown field `Title`, expected " + kNewTaskNames},
      {R"({"type":"task.update","id":"a","patch":{"done":true}})",
       "unknown field `done`, expected " + kTaskPatchNames},
      {R"({"type":"routine.update","id":"a","patch":{"color":"red"}})",
       "unknown field `color`, expected " + kRoutinePatchNames},
      // The first fault by member name wins.
      {R"({"type":"task.add","task":{"title":5,"zzz":1}})",
       "invalid type: integer `5`, expected a string"},
      {R"({"type":"task.add","task":{"aaa":1,"title":5}})",
       "unknown field `aaa`, expected " + kNewTaskNames},
      {R"({"type":"task.update","patch":{"zzz":1}})",
       "unknown field `zzz`, expected " + kTaskPatchNames},
      // Integers.
      {R"({"type":"note.write","date":"d","mode":"append","markdown":"","expectedRev":3.0})",
       "invalid type: floating point `3.0`, expected i64"},
      {R"({"type":"note.write","date":"d","mode":"append","markdown":"","expectedRev":2.5})",
       "invalid type: floating point `2.5`, expected i64"},
      {R"({"type":"note.write","date":"d","mode":"append","markdown":"","expectedRev":"3"})",
       "invalid type: string \"3\", expected i64"},
      {R"({"type":"note.write","date":"d","mode":"append","markdown":"","expectedRev":3e2})",
       "invalid type: floating point `300.0`, expected i64"},
      {R"({"type":"routine.add","routine":{"title":"x","cadence":"daily","monthdayMask":9223372036854775808}})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"type":"routine.add","routine":{"title":"x","cadence":"daily","monthdayMask":18446744073709551615}})",
       "invalid value: integer `18446744073709551615`, expected i64"},
      {R"({"type":"routine.add","routine":{"title":"x","cadence":"daily","monthdayMask":18446744073709551616}})",
       "invalid type: floating point `18446744073709552000.0`, expected i64"},
      {R"({"type":"routine.update","id":"r","patch":{"weekdayMask":true}})",
       "invalid type: boolean `true`, expected i64"},
      // Accepted shapes (values are judged later).
      {R"({"id":"x","note":1,"type":"task.delete"})", "ok"},
      {R"({"id":"x","type":"task.delete","zzz":{"deep":[1,2,3]}})", "ok"},
      {R"({"type":"task.reorder","ids":[]})", "ok"},
      {R"({"type":"task.reorder","ids":["a","a"]})", "ok"},
      {R"({"type":"task.update","id":"a","patch":{}})", "ok"},
      {R"({"type":"note.write","date":"x","mode":"APPEND","markdown":"","expectedRev":null})", "ok"},
      {R"({"type":"note.write","date":"x","mode":"append","markdown":"","expectedRev":-9223372036854775808})",
       "ok"},
      {R"({"type":"routine.add","routine":{"title":"x","cadence":"x","weekdayMask":-1,"monthdayMask":4096}})",
       "ok"},
      {R"({"type":"routine.update","id":"r","patch":{"weekdayMask":null,"note":null}})", "ok"},
  };
  // Streaming the input names the failing case when a message differs.
  for (const auto& c : cases) EXPECT_EQ(parse_text(c.input), c.expected) << c.input;
}

// Covers key order, null versus absent in records and patches, integer reading and duplicate keys.
TEST(OpReader, ReadsMembersIntoTheirRecords) {
  // `type` after every other member reads like `type` first.
  auto add = parse_op(json::parse(
      R"({"task":{"title":"  Tea ","note":null,"scheduledDate":"2026-03-01","startTime":"09:00","sourceRef":"s1"},"type":"task.add"})"));
  ASSERT_TRUE(add);
  const auto& t = std::get<TaskAdd>(*add).task;
  // The reader does no trimming; check_title runs later, when the operation is applied.
  EXPECT_EQ(t.title, "  Tea ");  // held exactly as sent
  EXPECT_FALSE(t.id);
  // A null optional member in a new record reads as absent, the same as a missing one.
  EXPECT_FALSE(t.note);
  EXPECT_EQ(t.scheduled_date, "2026-03-01");
  EXPECT_EQ(t.start_time, "09:00");
  EXPECT_FALSE(t.end_time);
  EXPECT_EQ(t.source_ref, "s1");

  auto update = parse_op(json::parse(
      R"({"type":"task.update","id":"abc","patch":{"scheduledDate":null,"startTime":"10:00"}})"));
  ASSERT_TRUE(update);
  const auto& u = std::get<TaskUpdate>(*update);
  EXPECT_EQ(u.id, "abc");
  // In a patch, null means clear, a value means set and a missing member means keep.
  EXPECT_TRUE(u.patch.scheduled_date.is_clear());
  ASSERT_TRUE(u.patch.start_time.is_set());
  EXPECT_EQ(u.patch.start_time.value(), "10:00");
  EXPECT_TRUE(u.patch.title.is_keep());
  EXPECT_TRUE(u.patch.note.is_keep());
  EXPECT_TRUE(u.patch.end_time.is_keep());
  EXPECT_TRUE(u.patch.status.is_keep());

  auto note = parse_op(json::parse(
      R"({"type":"note.write","date":"2026-03-01","mode":"replace","markdown":"x","expectedRev":3})"));
  ASSERT_TRUE(note);
  EXPECT_EQ(std::get<NoteWrite>(*note).expected_rev, 3);

  auto routine = parse_op(json::parse(
      R"({"type":"routine.update","id":"r","patch":{"weekdayMask":5,"monthdayMask":null,"title":"x"}})"));
  ASSERT_TRUE(routine);
  const auto& rp = std::get<RoutineUpdate>(*routine).patch;
  // Patch values compare with ==, so a set with the same value compares equal.
  EXPECT_EQ(rp.weekday_mask, Patch<int64_t>::set(5));
  EXPECT_TRUE(rp.monthday_mask.is_clear());
  EXPECT_EQ(rp.title, Patch<std::string>::set("x"));
  EXPECT_TRUE(rp.cadence.is_keep());

  // Duplicate member names: the last one wins (the JSON reader keeps the last).
  auto dup = parse_op(json::parse(R"({"type":"task.delete","id":"first","id":"second"})"));
  // nlohmann::json keeps only the later `id`, so the reader never sees the first.
  ASSERT_TRUE(dup);
  EXPECT_EQ(std::get<TaskDelete>(*dup).id, "second");
}

TEST(OpReader, WritesOperationsBackInTheFormItReads) {
  // Each text is in the exact form op_to_json dumps: keys sorted, absent optionals and keep
  // members left out, and clears written as null.
  const char* ops[] = {
      R"({"task":{"endTime":"10:00","id":"abcdef","note":"n","scheduledDate":"2026-03-01","sourceRef":"r","startTime":"09:00","title":"t"},"type":"task.add"})",
      R"({"task":{"title":"t"},"type":"task.add"})",
      R"({"id":"a","patch":{"endTime":null,"note":"","scheduledDate":null,"startTime":"09:00","status":"done","title":"x"},"type":"task.update"})",
      R"({"id":"a","type":"task.delete"})",
      R"({"ids":["a","b"],"type":"task.reorder"})",
      R"({"routine":{"cadence":"weekly","endTime":"08:00","id":"rrrrrr","monthdayMask":0,"note":"","startTime":"07:00","title":"Run","weekdayMask":5},"type":"routine.add"})",
      R"({"id":"r","patch":{"cadence":"daily","endTime":null,"monthdayMask":null,"weekdayMask":3},"type":"routine.update"})",
      R"({"id":"r","type":"routine.delete"})",
      R"({"date":"2026-03-01","expectedRev":2,"markdown":"m","mode":"replace","type":"note.write"})",
      R"({"date":"2026-03-01","markdown":"m","mode":"append","type":"note.write"})",
  };
  for (const char* text : ops) {
    auto op = parse_op(json::parse(text));
    ASSERT_TRUE(op) << text << ": " << op.error();
    // A byte-for-byte comparison, so an extra, missing or reordered key fails the test.
    EXPECT_EQ(op_to_json(*op).dump(), text);
    // Checks that op_type_name and the written tag agree with the tag that was read.
    EXPECT_EQ(op_type_name(*op), json::parse(text)["type"].get<std::string>());
  }
}

// Random JSON never crashes the reader: every value gives an operation or one message.
TEST(OpReader, RandomValuesNeverCrash) {
  // A fixed seed makes every run see the same 20000 values.
  std::mt19937_64 rng(20260301);
  const char* names[] = {"type", "task", "id", "ids", "patch", "title", "note", "routine",
                         "cadence", "weekdayMask", "date", "mode", "markdown", "expectedRev",
                         "status", "startTime", "endTime", "x"};
  const char* types[] = {"task.add", "task.update", "task.delete", "task.reorder", "routine.add",
                         "routine.update", "routine.delete", "note.write", "bogus"};
  std::function<json(int)> gen = [&](int depth) -> json {
    // Past depth 3 only scalars (cases 0 to 6) are drawn, which bounds the nesting.
    switch (rng() % (depth > 3 ? 7 : 9)) {
      case 0: return nullptr;
      case 1: return static_cast<bool>(rng() & 1);
      // Casting may give negative values, which integer members accept.
      case 2: return static_cast<int64_t>(rng());
      // Values above the i64 range exercise the "invalid value ... expected i64" path.
      case 3: return rng();  // unsigned, possibly above i64
      // Mantissas 0 to 999 scaled by 2^-40 to 2^39 give fractions and also whole-number floats.
      // The reader refuses both as i64.
      case 4: return std::ldexp(static_cast<double>(rng() % 1000), static_cast<int>(rng() % 80) - 40);
      case 5: return std::string(types[rng() % 9]);
      // A string of 0 to 3 copies of one letter; the empty string is included.
      case 6: return std::string(rng() % 4, static_cast<char>('a' + rng() % 26));
      case 7: {
        json a = json::array();
        for (int i = 0, n = rng() % 4; i < n; ++i) a.push_back(gen(depth + 1));
        return a;
      }
      default: {
        json o = json::object();
        // Keys come from real member names, so objects often reach the member readers rather than
        // failing as unknown. The last name, "x", is never a member.
        for (int i = 0, n = rng() % 6; i < n; ++i) o[names[rng() % 18]] = gen(depth + 1);
        // Half of the objects get a tag, valid or "bogus", which overwrites any `type` drawn
        // above.
        if (rng() % 2) o["type"] = std::string(types[rng() % 9]);
        return o;
      }
    }
  };
  int parsed = 0;
  for (int i = 0; i < 20000; ++i) {
    json v = gen(0);
    auto op = parse_op(v);
    if (op) {
      ++parsed;
      // Whatever parses writes back to something that parses to the same operation.
      auto again = parse_op(op_to_json(*op));
      ASSERT_TRUE(again) << v.dump();
      // Comparing whole operations checks that writing loses nothing the reader kept.
      EXPECT_EQ(*again, *op) << v.dump();
    } else {
      // Each failure must carry a message, because callers report it as the operation's error.
      EXPECT_FALSE(op.error().empty());
    }
  }
  // Guards against a generator that never produces a parseable operation, which would make the
  // round-trip check empty.
  EXPECT_GT(parsed, 0);
}
