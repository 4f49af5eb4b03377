/*
 * Pins the exact message text of the readers with table-driven cases for found-value descriptions,
 * name lists and integer ranges. Small local readers (NewTask, TaskPatch, an operation summary and
 * a Task snapshot) drive read_record through its strict, lenient, nested, tagged and array forms.
 * Together they fix which fault wins when several are present: a bad member in name order comes
 * before a missing field, and missing fields are named in declared order. A seeded random
 * generator then feeds arbitrary values to three readers and checks that each failure carries a
 * message.
 */
#include "quillary/reader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace quillary;
using nlohmann::json;

namespace {

// json::parse throws on malformed text, so a bad literal in a table fails the test as an exception
// rather than as a mismatch.
json parse(const std::string& text) { return json::parse(text); }

// The kind the parser picks matters: "100" is an integer but "1e2" is a float, and integers past
// the 64-bit ranges become floats. For 123456789012345678901 the shortest digits are 17 long with
// n 21, so four zeros are padded and ".0" is added.
TEST(ReaderMessages, FoundValueDescriptions) {
  struct Case {
    std::string json_text, described;
  };
  const std::vector<Case> cases = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"3.0", "floating point `3.0`"},
      {"2.5", "floating point `2.5`"},
      {"-0.0", "floating point `-0.0`"},
      {"1e300", "floating point `1e+300`"},
      {"1e-7", "floating point `1e-7`"},
      {"0.000001", "floating point `0.000001`"},
      {"100", "integer `100`"},
      {"1e2", "floating point `100.0`"},
      {"123456789012345678901", "floating point `123456789012345680000.0`"},
      {"1e21", "floating point `1e+21`"},
      {"0.1", "floating point `0.1`"},
      {"-9223372036854775809", "floating point `-9223372036854776000.0`"},
      {"18446744073709551616", "floating point `18446744073709552000.0`"},
      {R"("say \"hi\"\n")", R"(string "say \"hi\"\n")"},
      {R"("")", R"(string "")"},
      {"[1]", "sequence"},
      {"[]", "sequence"},
      {R"({"a":1})", "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_value(parse(c.json_text)), c.described) << c.json_text;
}

// Covers the one, two and three-or-more name forms, and shows that an empty allowed list switches
// the unknown-field ending.
TEST(ReaderMessages, NameListsAndForms) {
  EXPECT_EQ(name_list({"date"}), "`date`");
  EXPECT_EQ(name_list({"from", "to"}), "`from` or `to`");
  EXPECT_EQ(name_list({"ops", "actor", "label"}), "one of `ops`, `actor`, `label`");
  const std::array<std::string_view, 1> one = {"date"};
  EXPECT_EQ(unknown_field("day", one), "unknown field `day`, expected `date`");
  EXPECT_EQ(unknown_field("x", {}), "unknown field `x`, there are no fields");
  const std::array<std::string_view, 2> two = {"a", "b"};
  EXPECT_EQ(unknown_variant("C", two), "unknown variant `C`, expected `a` or `b`");
  EXPECT_EQ(missing_field("title"), "missing field `title`");
  // json("3") builds a string, so the message describes a string, not a number.
  EXPECT_EQ(invalid_type(json("3"), "i64"), R"(invalid type: string "3", expected i64)");
  EXPECT_EQ(invalid_value(json(std::uint64_t{18446744073709551615ULL}), "i64"),
            "invalid value: integer `18446744073709551615`, expected i64");
  EXPECT_EQ(invalid_length(15, "struct Task with 16 elements"),
            "invalid length 15, expected struct Task with 16 elements");
}

// Each row either gives a value to read or the full expected message. Out-of-range integers fail
// as invalid value, while anything the parser kept as a float fails as invalid type; that includes
// 3.0 and integers past uint64.
TEST(ValueReaders, IntegersTable) {
  struct Case {
    std::string json_text;
    IntKind kind;
    std::string error;  // empty: reads as `value`
    std::int64_t value = 0;
  };
  const std::vector<Case> cases = {
      {"3", kI64, "", 3},
      {"-1", kI64, "", -1},
      {"9223372036854775807", kI64, "", INT64_MAX},
      {"-9223372036854775808", kI64, "", INT64_MIN},
      {"9223372036854775808", kI64, "invalid value: integer `9223372036854775808`, expected i64"},
      {"18446744073709551615", kI64, "invalid value: integer `18446744073709551615`, expected i64"},
      {"18446744073709551616", kI64,
       "invalid type: floating point `18446744073709552000.0`, expected i64"},
      {"-9223372036854775809", kI64,
       "invalid type: floating point `-9223372036854776000.0`, expected i64"},
      {"3.0", kI64, "invalid type: floating point `3.0`, expected i64"},
      {"2.5", kI64, "invalid type: floating point `2.5`, expected i64"},
      {"1e300", kI64, "invalid type: floating point `1e+300`, expected i64"},
      {"null", kI64, "invalid type: null, expected i64"},
      {"true", kI64, "invalid type: boolean `true`, expected i64"},
      {R"("3")", kI64, R"(invalid type: string "3", expected i64)"},
      {"[3]", kI64, "invalid type: sequence, expected i64"},
      {R"({"n":3})", kI64, "invalid type: map, expected i64"},
      {"255", kU8, "", 255},
      {"256", kU8, "invalid value: integer `256`, expected u8"},
      {"-1", kU8, "invalid value: integer `-1`, expected u8"},
      {"4294967296", kU32, "invalid value: integer `4294967296`, expected u32"},
      {"-2147483649", kI32, "invalid value: integer `-2147483649`, expected i32"},
  };
  for (const auto& c : cases) {
    auto r = read_int(parse(c.json_text), c.kind);
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << c.json_text << ": " << r.error();
      EXPECT_EQ(*r, c.value);
    } else {
      ASSERT_FALSE(r.has_value()) << c.json_text;
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

// A bad list element reports the element's own expected text, and variant names are matched with
// case.
TEST(ValueReaders, StringsBoolsListsVariants) {
  EXPECT_EQ(read_string(json("")).value(), "");
  EXPECT_EQ(read_string(json(nullptr)).error(), "invalid type: null, expected a string");
  EXPECT_EQ(read_string(json(5), "a date").error(), "invalid type: integer `5`, expected a date");
  EXPECT_EQ(read_bool(json(1)).error(), "invalid type: integer `1`, expected a boolean");
  EXPECT_TRUE(read_bool(json(true)).value());
  EXPECT_EQ(read_string_list(parse(R"(["a","a"])")).value(), (std::vector<std::string>{"a", "a"}));
  EXPECT_EQ(read_string_list(parse(R"(["a",2])")).error(),
            "invalid type: integer `2`, expected a string");
  EXPECT_EQ(read_string_list(json("a")).error(), R"(invalid type: string "a", expected a sequence)");
  EXPECT_EQ(read_value_list(json(nullptr)).error(), "invalid type: null, expected a sequence");
  EXPECT_EQ(read_value_list(parse(R"([1,"x",null])")).value().size(), 3u);
  const std::array<std::string_view, 3> v = {"unscheduled", "range", "overdue"};
  EXPECT_EQ(read_variant(json("range"), v).value(), 1u);
  EXPECT_EQ(read_variant(json("Range"), v).error(),
            "unknown variant `Range`, expected one of `unscheduled`, `range`, `overdue`");
  EXPECT_EQ(read_variant(json(5), v).error(),
            "invalid type: integer `5`, expected variant identifier");
}

// ---- Request records: strict, refuse unknown members, refuse arrays ----

struct NewTask {
  // Only title is a plain string; the optional members may be absent or null and still read.
  std::optional<std::string> id;
  std::string title;
  std::optional<std::string> note, scheduled_date, start_time, end_time, source_ref;
};

ReadResult<NewTask> read_new_task(const json& v) {
  NewTask t;
  // A shape given only its expected text uses the default settings, which the cases below show
  // refuse unknown members and arrays. This field order is the order shown in kNewTaskNames.
  auto r = read_record(v, RecordShape{"struct NewTask"},
                       {field("id", t.id), field("title", t.title), field("note", t.note),
                        field("scheduledDate", t.scheduled_date), field("startTime", t.start_time),
                        field("endTime", t.end_time), field("sourceRef", t.source_ref)});
  if (!r) return std::unexpected(std::move(r.error()));
  return t;
}

constexpr const char* kNewTaskNames =
    "one of `id`, `title`, `note`, `scheduledDate`, `startTime`, `endTime`, `sourceRef`";

// Every case must fail. Members are visited in name order, so with "title":5 a later "zzz" is
// never reached, while an earlier "aaa" is refused first.
TEST(RecordReader, StrictRecordMessages) {
  struct Case {
    std::string json_text, error;
  };
  const std::vector<Case> cases = {
      {R"({})", "missing field `title`"},
      {R"({"title":null})", "invalid type: null, expected a string"},
      {R"({"title":5})", "invalid type: integer `5`, expected a string"},
      {R"({"title":"x","color":"red"})",
       std::string("unknown field `color`, expected ") + kNewTaskNames},
      // Members are taken in name order: the first fault by name wins.
      {R"({"title":5,"zzz":1})", "invalid type: integer `5`, expected a string"},
      {R"({"title":5,"aaa":1})", std::string("unknown field `aaa`, expected ") + kNewTaskNames},
      // A member that is present and bad wins over a missing one.
      {R"({"note":7})", "invalid type: integer `7`, expected a string"},
      // Names are compared byte for byte.
      {R"({"Title":"x"})", std::string("unknown field `Title`, expected ") + kNewTaskNames},
      {R"({"title":"x","type":"task.add"})",
       std::string("unknown field `type`, expected ") + kNewTaskNames},
      {R"(["x"])", "invalid type: sequence, expected struct NewTask"},
      {R"("x")", R"(invalid type: string "x", expected struct NewTask)"},
      {R"(null)", "invalid type: null, expected struct NewTask"},
  };
  for (const auto& c : cases) {
    auto r = read_new_task(parse(c.json_text));
    ASSERT_FALSE(r.has_value()) << c.json_text;
    EXPECT_EQ(r.error(), c.error) << c.json_text;
  }
}

TEST(RecordReader, OptionalMembersAbsentOrNull) {
  // Null and absence both leave an optional empty, but an empty string is kept as a value.
  auto r = read_new_task(parse(R"({"title":" x ","note":null,"id":"abc123","startTime":""})"));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->title, " x ");  // no trimming here
  EXPECT_EQ(r->id, "abc123");
  EXPECT_FALSE(r->note.has_value());
  EXPECT_FALSE(r->scheduled_date.has_value());
  EXPECT_EQ(r->start_time, "");
}

struct TaskPatch {
  // Each Patch member tells apart absent (keep), null (clear) and a given value (set).
  Patch<std::string> title, note, scheduled_date, start_time, end_time, status;
};

ReadResult<TaskPatch> read_task_patch(const json& v) {
  TaskPatch p;
  auto r = read_record(v, RecordShape{"struct TaskPatch"},
                       {field("title", p.title), field("note", p.note),
                        field("scheduledDate", p.scheduled_date), field("startTime", p.start_time),
                        field("endTime", p.end_time), field("status", p.status)});
  if (!r) return std::unexpected(std::move(r.error()));
  return p;
}

// apply_to replaces with a set value, yields nullopt for clear, and returns its argument unchanged
// for keep.
TEST(RecordReader, PatchMembersHaveThreeStates) {
  auto p = read_task_patch(parse(R"({"scheduledDate":null,"startTime":"09:00"})"));
  ASSERT_TRUE(p.has_value()) << p.error();
  EXPECT_TRUE(p->scheduled_date.is_clear());
  EXPECT_TRUE(p->start_time.is_set());
  EXPECT_EQ(p->start_time.value(), "09:00");
  EXPECT_TRUE(p->title.is_keep());
  EXPECT_TRUE(p->status.is_keep());
  EXPECT_EQ(p->start_time.apply_to(std::nullopt), "09:00");
  EXPECT_EQ(p->scheduled_date.apply_to("2026-01-01"), std::nullopt);
  EXPECT_EQ(p->title.apply_to("kept"), "kept");

  // With no members at all, every patch field stays keep and the read succeeds.
  auto empty = read_task_patch(json::object());
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->title.is_keep() && empty->end_time.is_keep());

  EXPECT_EQ(read_task_patch(parse(R"({"status":true})")).error(),
            "invalid type: boolean `true`, expected a string");
  EXPECT_EQ(read_task_patch(parse(R"({"x":1})")).error(),
            "unknown field `x`, expected one of `title`, `note`, `scheduledDate`, `startTime`, "
            "`endTime`, `status`");
}

// The same variables are reused across calls of read, so each call overwrites only what it stores.
// The plain level field is required and the optional and Patch ones are not; int_field with kU8
// narrows the range and changes the expected text.
TEST(RecordReader, IntegerPatchAndCustomRanges) {
  Patch<std::int64_t> weekday_mask;
  std::optional<std::int64_t> rev;
  std::int64_t level = 0;
  auto read = [&](const std::string& text) {
    return read_record(parse(text), RecordShape{"struct X"},
                       {field("weekdayMask", weekday_mask), field("expectedRev", rev),
                        int_field("level", level, kU8)});
  };
  // A Patch of int64 takes -1 as a set value.
  ASSERT_TRUE(read(R"({"weekdayMask":-1,"expectedRev":null,"level":7})").has_value());
  EXPECT_EQ(weekday_mask.value(), -1);
  EXPECT_FALSE(rev.has_value());
  EXPECT_EQ(level, 7);
  // 9223372036854775808 is one above the i64 maximum, so the default integer field reports it as
  // invalid value.
  EXPECT_EQ(read(R"({"weekdayMask":9223372036854775808,"level":1})").error(),
            "invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_EQ(read(R"({"expectedRev":3.0,"level":1})").error(),
            "invalid type: floating point `3.0`, expected i64");
  EXPECT_EQ(read(R"({"level":300})").error(), "invalid value: integer `300`, expected u8");
  // Null is refused for a required integer, and the message uses the narrowed kind's text.
  EXPECT_EQ(read(R"({"level":null})").error(), "invalid type: null, expected u8");
  EXPECT_EQ(read(R"({})").error(), "missing field `level`");
}

// expecting replaces the expected text in a field's type error. A reader passed to field_with
// nests a whole record, and its messages come through unchanged. The outer shape's skip does not
// reach the inner record, so x inside task is refused.
TEST(RecordReader, ExpectedTextOverrideAndNestedRecords) {
  std::string date;
  NewTask task;
  auto r = read_record(parse(R"({"date":5})"), RecordShape{"struct D"},
                       {field("date", date).expecting("a date text")});
  EXPECT_EQ(r.error(), "invalid type: integer `5`, expected a date text");

  auto nested = [&](const std::string& text) {
    return read_record(parse(text), RecordShape{"struct TaskAdd", UnknownMembers::skip},
                       {field_with("task", task, read_new_task)});
  };
  ASSERT_TRUE(nested(R"({"task":{"title":"a"},"extra":1})").has_value());
  EXPECT_EQ(task.title, "a");
  EXPECT_EQ(nested(R"({"task":"a"})").error(),
            R"(invalid type: string "a", expected struct NewTask)");
  EXPECT_EQ(nested(R"({"task":{"title":"a","x":1}})").error(),
            std::string("unknown field `x`, expected ") + kNewTaskNames);
  EXPECT_EQ(nested(R"({})").error(), "missing field `task`");
}

// A vector of json field takes elements of any kind, but its member must be an array; the outer
// [[]] is refused because this shape does not accept the array form.
TEST(RecordReader, ArgumentRecordsAndAnyValues) {
  std::vector<json> ops;
  std::optional<std::string> actor, label;
  auto read = [&](const json& v) {
    return read_record(v, RecordShape{"struct ApplyArgs"},
                       {field("ops", ops), field("actor", actor), field("label", label)});
  };
  EXPECT_EQ(read(json::object()).error(), "missing field `ops`");
  EXPECT_EQ(read(parse(R"({"ops":null})")).error(), "invalid type: null, expected a sequence");
  EXPECT_EQ(read(parse(R"({"op":[]})")).error(),
            "unknown field `op`, expected one of `ops`, `actor`, `label`");
  EXPECT_EQ(read(parse(R"([[]])")).error(), "invalid type: sequence, expected struct ApplyArgs");
  ASSERT_TRUE(read(parse(R"({"ops":[1,{"a":2}],"actor":null})")).has_value());
  EXPECT_EQ(ops.size(), 2u);
  EXPECT_FALSE(actor.has_value());

  std::string from, to;
  auto range = read_record(parse(R"({"form":"x"})"), RecordShape{"struct RangeArgs"},
                           {field("from", from), field("to", to)});
  // The misspelled name gets no suggestion, only the two-name list.
  EXPECT_EQ(range.error(), "unknown field `form`, expected `from` or `to`");
}

// ---- The operation object: a tag, then a body that skips members it does not define ----

constexpr std::array<std::string_view, 8> kOpTypes = {
    "task.add",    "task.update",    "task.delete",    "task.reorder",
    "routine.add", "routine.update", "routine.delete", "note.write"};

// Reads the tag first, then reads the same object again as a body that skips unknown members, so
// type and any extra members are ignored. Index 2 is task.delete and index 7 is note.write in
// kOpTypes; other kinds return their tag name.
ReadResult<std::string> read_op_summary(const json& v) {
  auto kind = read_tag(v, "type", kOpTypes, "internally tagged enum Op");
  if (!kind) return std::unexpected(std::move(kind.error()));
  const RecordShape body{"struct Op", UnknownMembers::skip};
  if (*kind == 2) {
    std::string id;
    auto r = read_record(v, body, {field("id", id)});
    if (!r) return std::unexpected(std::move(r.error()));
    return "delete " + id;
  }
  if (*kind == 7) {
    std::string date, mode, markdown;
    std::optional<std::int64_t> rev;
    auto r = read_record(v, body,
                         {field("date", date), field("mode", mode), field("markdown", markdown),
                          field("expectedRev", rev)});
    if (!r) return std::unexpected(std::move(r.error()));
    // The revision is appended only when expectedRev was given with a value.
    return "note " + date + " " + mode + (rev ? " " + std::to_string(*rev) : "");
  }
  return std::string(kOpTypes[*kind]);
}

// Tag faults come before any body check, so a null type wins over a wrong id. Tag text is neither
// trimmed nor case-folded, and mode is read as any string, so APPEND passes.
TEST(RecordReader, TaggedOperationMessages) {
  struct Case {
    std::string json_text, result, error;
  };
  const std::string all_types =
      "one of `task.add`, `task.update`, `task.delete`, `task.reorder`, `routine.add`, "
      "`routine.update`, `routine.delete`, `note.write`";
  const std::vector<Case> cases = {
      {R"({"id":"abcdef","type":"task.delete"})", "delete abcdef", ""},
      {R"({"type":"task.delete","id":"abcdef","note":"ignored"})", "delete abcdef", ""},
      {R"({"type":"task.delete","ID":"abcdef"})", "", "missing field `id`"},
      {R"({})", "", "missing field `type`"},
      {R"({"type":null,"id":5})", "", "invalid type: null, expected variant identifier"},
      {R"({"type":"Task.Delete"})", "", "unknown variant `Task.Delete`, expected " + all_types},
      {R"({"type":" task.delete"})", "", "unknown variant ` task.delete`, expected " + all_types},
      {R"("task.delete")", "",
       R"(invalid type: string "task.delete", expected internally tagged enum Op)"},
      {R"(["task.delete","abcdef"])", "", "invalid type: sequence, expected internally tagged enum Op"},
      {R"({"type":"note.write","date":"2026-01-01","markdown":"x"})", "", "missing field `mode`"},
      {R"({"type":"note.write","date":"d","mode":"append","markdown":"","expectedRev":3.0})", "",
       "invalid type: floating point `3.0`, expected i64"},
      {R"({"type":"note.write","date":"d","mode":"append","markdown":"","expectedRev":"3"})", "",
       R"(invalid type: string "3", expected i64)"},
      {R"({"type":"note.write","date":"d","mode":"APPEND","markdown":"","expectedRev":3})",
       "note d APPEND 3", ""},
  };
  for (const auto& c : cases) {
    auto r = read_op_summary(parse(c.json_text));
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << c.json_text << ": " << r.error();
      EXPECT_EQ(*r, c.result);
    } else {
      ASSERT_FALSE(r.has_value()) << c.json_text;
      EXPECT_EQ(r.error(), c.error) << c.json_text;
    }
  }
}

// ---- Snapshots: lenient members, array form accepted ----

struct Task {
  // Declared order here is the positional order the array form uses; it differs from the name
  // order the object form is visited in.
  std::string id, title, note, status;
  std::optional<std::string> scheduled_date, start_time, end_time;
  std::string source;
  std::optional<std::string> source_ref;
  std::int64_t sort_order = 0;
  std::string created_at, updated_at;
  std::optional<std::string> completed_at, deleted_at, created_by, updated_by;
};

ReadResult<Task> read_task_snapshot(const json& v) {
  Task t;
  // Lenient snapshot shape: extra members are skipped and a 16-element array is read by position.
  auto r = read_record(
      v, RecordShape{"struct Task", UnknownMembers::skip, ArrayForm::accept},
      {field("id", t.id), field("title", t.title), field("note", t.note),
       field("status", t.status), field("scheduledDate", t.scheduled_date),
       field("startTime", t.start_time), field("endTime", t.end_time), field("source", t.source),
       field("sourceRef", t.source_ref), field("sortOrder", t.sort_order),
       field("createdAt", t.created_at), field("updatedAt", t.updated_at),
       field("completedAt", t.completed_at), field("deletedAt", t.deleted_at),
       field("createdBy", t.created_by), field("updatedBy", t.updated_by)});
  if (!r) return std::unexpected(std::move(r.error()));
  return t;
}

json task_object() {
  return parse(R"({"completedAt":null,"createdAt":"2026-01-01 08:00:00","createdBy":"user",
    "deletedAt":null,"endTime":null,"id":"abcdefghijkl","note":"","scheduledDate":"2026-01-02",
    "sortOrder":3,"source":"manual","sourceRef":null,"startTime":null,"status":"todo",
    "title":"Buy milk","updatedAt":"2026-01-01 08:00:00","updatedBy":null})");
}

// Sixteen elements in the declared field order of read_task_snapshot, holding the same values as
// task_object.
json task_array() {
  return parse(R"(["abcdefghijkl","Buy milk","","todo","2026-01-02",null,null,"manual",null,3,
    "2026-01-01 08:00:00","2026-01-01 08:00:00",null,null,"user",null])");
}

// Both forms must give the same record.
TEST(SnapshotReader, ObjectAndArrayFormsReadAlike) {
  auto a = read_task_snapshot(task_object());
  auto b = read_task_snapshot(task_array());
  ASSERT_TRUE(a.has_value()) << a.error();
  ASSERT_TRUE(b.has_value()) << b.error();
  for (const Task* t : {&*a, &*b}) {
    EXPECT_EQ(t->id, "abcdefghijkl");
    EXPECT_EQ(t->title, "Buy milk");
    EXPECT_EQ(t->scheduled_date, "2026-01-02");
    EXPECT_EQ(t->sort_order, 3);
    EXPECT_EQ(t->created_by, "user");
    EXPECT_FALSE(t->updated_by.has_value());
  }
}

// Each case edits a fresh copy of the object form; an empty error means the read must succeed.
TEST(SnapshotReader, FaultsTable) {
  auto with = [](auto edit) {
    json v = task_object();
    edit(v);
    return v;
  };
  struct Case {
    const char* what;
    json value;
    std::string error;  // empty: reads
  };
  const std::vector<Case> cases = {
      {"extra member", with([](json& v) { v["color"] = "red"; }), ""},
      {"no scheduledDate", with([](json& v) { v.erase("scheduledDate"); }), ""},
      {"no note", with([](json& v) { v.erase("note"); }), "missing field `note`"},
      {"required null", with([](json& v) { v["title"] = nullptr; }),
       "invalid type: null, expected a string"},
      {"sortOrder 2.5", with([](json& v) { v["sortOrder"] = 2.5; }),
       "invalid type: floating point `2.5`, expected i64"},
      {"sortOrder 3.0", with([](json& v) { v["sortOrder"] = 3.0; }),
       "invalid type: floating point `3.0`, expected i64"},
      {"sortOrder too big", with([](json& v) { v["sortOrder"] = 18446744073709551615ULL; }),
       "invalid value: integer `18446744073709551615`, expected i64"},
      {"bad status beats missing title", with([](json& v) {
         // Title goes missing, but status is reached in the member walk and fails there, before
         // missing fields are checked.
         v.erase("title");
         v["status"] = 5;
       }),
       "invalid type: integer `5`, expected a string"},
      {"first missing in declared order", with([](json& v) {
         // Both are missing; id comes first in the declared field order, so it is the one named.
         v.erase("updatedAt");
         v.erase("id");
       }),
       "missing field `id`"},
      {"array of 15", with([](json& v) {
         v = task_array();
         // Drops the last element, leaving 15 elements for 16 fields.
         v.erase(v.size() - 1);
       }),
       "invalid length 15, expected struct Task with 16 elements"},
      {"array of 17", with([](json& v) {
         v = task_array();
         // One element too many is found only after all 16 fields have been stored.
         v.push_back(1);
       }),
       "invalid length 17, expected fewer elements in array"},
      {"array with bad element before its end", with([](json& v) {
         v = task_array();
         // Title, at position 1, fails on store before the short length is reached.
         v[1] = nullptr;
         v.erase(v.size() - 1);
       }),
       "invalid type: null, expected a string"},
      {"string", json("x"), R"(invalid type: string "x", expected struct Task)"},
      {"number", json(1), "invalid type: integer `1`, expected struct Task"},
  };
  for (const auto& c : cases) {
    auto r = read_task_snapshot(c.value);
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << c.what << ": " << r.error();
    } else {
      ASSERT_FALSE(r.has_value()) << c.what;
      EXPECT_EQ(r.error(), c.error) << c.what;
    }
  }
}

TEST(SnapshotReader, SingleFieldArrayLengthTextIsSingular) {
  std::string date;
  auto r = read_record(json::array(), RecordShape{"struct DateArgs", UnknownMembers::refuse,
                                                  ArrayForm::accept},
                       {field("date", date)});
  // A single field uses the singular word "element".
  EXPECT_EQ(r.error(), "invalid length 0, expected struct DateArgs with 1 element");
}

}  // namespace

namespace {

// Random JSON values thrown at the readers: every one ends in a record or a message.
json random_value(std::mt19937_64& rng, int depth) {
  // Past depth 3, modulus 7 leaves out cases 7 and 8, the array and the object, so nesting stops
  // there.
  switch (rng() % (depth > 3 ? 7 : 9)) {
    case 0: return nullptr;
    case 1: return rng() % 2 == 0;
    case 2: return static_cast<std::int64_t>(rng());
    case 3: return static_cast<std::uint64_t>(rng());
    // A whole-number mantissa from -500 to 499, scaled by a power of two from -100 to 99.
    case 4: return std::ldexp(static_cast<double>(rng() % 1000) - 500, static_cast<int>(rng() % 200) - 100);
    case 5: {
      static const std::array<const char*, 6> texts = {"", "task.add", "note.write", "a\"b", "\xff", "09:00"};
      // A fixed pool of short texts, two of which are op tag names.
      return texts[rng() % texts.size()];
    }
    case 6: {
      static const std::array<const char*, 4> names = {"type", "title", "id", "x"};
      return names[rng() % names.size()];
    }
    case 7: {
      json a = json::array();
      for (int i = static_cast<int>(rng() % 17); i > 0; --i) a.push_back(random_value(rng, depth + 1));
      return a;
    }
    default: {
      static const std::array<const char*, 12> keys = {"type", "id", "title", "note", "ids", "task",
                                                       "patch", "date", "mode", "markdown", "expectedRev", "zzz"};
      json o = json::object();
      // Repeated keys overwrite earlier ones, so an object ends up with at most five members from
      // this loop.
      for (int i = static_cast<int>(rng() % 6); i > 0; --i) o[keys[rng() % keys.size()]] = random_value(rng, depth + 1);
      // Half the objects, on average, get a valid op tag so that the body readers are reached.
      if (rng() % 2 == 0) o["type"] = kOpTypes[rng() % kOpTypes.size()];
      return o;
    }
  }
}

TEST(RecordReader, RandomInputsAlwaysEndInAResultOrAMessage) {
  // A fixed seed makes every run see the same 20000 values.
  std::mt19937_64 rng(20261213);
  for (int i = 0; i < 20000; ++i) {
    json v = random_value(rng, 0);
    // Each value goes to three readers; any failure must carry a non-empty message.
    auto op = read_op_summary(v);
    if (!op) {
      EXPECT_FALSE(op.error().empty());
    }
    auto snap = read_task_snapshot(v);
    if (!snap) {
      EXPECT_FALSE(snap.error().empty());
    }
    auto t = read_new_task(v);
    if (!t) {
      EXPECT_FALSE(t.error().empty());
    }
  }
}

}  // namespace
