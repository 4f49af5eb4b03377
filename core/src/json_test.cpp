/*
 * Checks that dump_json writes compact text, with sorted keys for json and insertion order for
 * ordered_json, and that invalid UTF-8 becomes U+FFFD. It also checks that JsonWriter produces the
 * same bytes as dump_json and that error codes become their text. On the parsing side it covers
 * duplicates, failure positions, invalid UTF-8, huge numbers and the nesting limit.
 */
#include "quillary/json.hpp"

#include <gtest/gtest.h>

#include <string>

#include "quillary/json_text.hpp"

using namespace quillary;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

TEST(JsonWrite, CompactSortedAndOrdered) {
  json v = {{"zeta", 1}, {"alpha", {true, nullptr, 2.5}}, {"Mid", "x"}};
  EXPECT_EQ(dump_json(v), R"({"Mid":"x","alpha":[true,null,2.5],"zeta":1})");
  ordered_json o;
  o["theme"] = "system";
  o["weekStart"] = 1;
  o["agentAccess"] = "write";
  EXPECT_EQ(dump_json(o), R"({"theme":"system","weekStart":1,"agentAccess":"write"})");
  // Non-ASCII stays as raw UTF-8; only the line feed and the quote are escaped.
  EXPECT_EQ(dump_json(json("\u4e2d\n\"")), "\"\u4e2d\\n\\\"\"");
}

TEST(JsonWrite, InvalidUtf8BecomesReplacementInsteadOfThrowing) {
  // The literal is split after \xff so that "b" is not read as another hex digit of that escape.
  json v = {{"title", "a\xff" "b"}, {"k\xc3", 1}};
  std::string out;
  ASSERT_NO_THROW(out = dump_json(v));
  EXPECT_EQ(out, "{\"k\ufffd\":1,\"title\":\"a\ufffdb\"}");
  // A sequence cut off after two of its three bytes becomes a single U+FFFD.
  ordered_json o = {{"x", "\xe4\xb8"}};
  EXPECT_EQ(dump_json(o), "{\"x\":\"\ufffd\"}");
}

// The writer's member names, however given (short, past its small buffer, in written form), and
// its commas in nested objects and arrays: the text dump_json writes for the same value.
TEST(JsonWrite, WriterNamesAndCommasAsTheLibraryWrites) {
  const std::string long_name(70, 'n');
  const std::string written_b = JsonWriter::written_key_text("b");
  const std::string written_long = JsonWriter::written_key_text(long_name);
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  w.written_key(JsonWriter::written_key_text("a"));  // the first member: no comma
  w.begin_array();
  w.begin_object();
  w.written_key(written_b);
  w.null();
  w.key(long_name);
  w.value(std::int64_t{1});
  w.end_object();
  w.begin_object();
  w.written_key(written_long);
  w.value("x");
  w.end_object();
  w.end_array();
  w.member("c", true);
  w.key("d");
  w.begin_object();
  w.end_object();
  w.end_object();
  // The tree lists the long name first, but json sorts "b" before it, which is the order the
  // writer was given. The 70-byte name is written through key() in one object and through
  // written_key_text in the other.
  const json expected = {{"a", json::array({{{long_name, 1}, {"b", nullptr}}, {{long_name, "x"}}})},
                         {"c", true},
                         {"d", json::object()}};
  EXPECT_EQ(out, dump_json(expected));
}

TEST(JsonWrite, CoreErrorForm) {
  EXPECT_EQ(dump_json(core_error_to_json(CoreError(ErrorCode::not_found, "task \"x\" not found"))),
            R"({"code":"not_found","message":"task \"x\" not found"})");
  // However a code reaches JSON, it is its text.
  EXPECT_EQ(json(ErrorCode::rev_conflict), json("rev_conflict"));
  EXPECT_EQ(ordered_json({{"code", codes::invalid_args}}).dump(), R"({"code":"invalid_args"})");
}

TEST(JsonParse, ValuesAndDuplicates) {
  auto v = parse_json(R"( {"a":1,"b":[1,2],"a":2} )");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ((*v)["a"], 2);  // the last duplicate wins
  EXPECT_EQ(v->size(), 2u);
  auto o = parse_ordered_json(R"({"z":1,"a":2})");
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->begin().key(), "z");
  // The largest uint64 value parses as an unsigned integer, not as a floating-point number.
  auto big = parse_json("18446744073709551615");
  ASSERT_TRUE(big.has_value());
  EXPECT_TRUE(big->is_number_unsigned());
}

TEST(JsonParse, FailurePositions) {
  struct Case {
    std::string text;
    std::size_t line, column;
  };
  const std::vector<Case> cases = {
      {"{", 1, 1},          // ends inside an object: the last byte
      {"", 1, 0},           // nothing at all
      {"[x", 1, 2},         // the offending byte
      {"{\"a\":1,}", 1, 8},  // the closing brace where a name was due
      {"[1,\n 2,\n  tru", 3, 5},
      {"{}\n{}", 2, 1},     // trailing value
      {"[1]\n", 2, 0},      // fine; not a failure (checked below)
  };
  // The last case parses, so the loop stops before it and it is checked on its own below.
  for (std::size_t i = 0; i + 1 < cases.size(); ++i) {
    const auto& c = cases[i];
    auto r = parse_json(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    ASSERT_TRUE(r.error().position.has_value());
    EXPECT_EQ(r.error().position->line, c.line) << c.text;
    EXPECT_EQ(r.error().position->column, c.column) << c.text;
    EXPECT_FALSE(r.error().description.empty());
    // Descriptions arrive with the library's tag and position text already removed by
    // strip_prefix.
    EXPECT_EQ(r.error().description.find("json.exception"), std::string::npos);
    EXPECT_EQ(r.error().description.find("parse error at"), std::string::npos);
  }
  EXPECT_TRUE(parse_json(cases.back().text).has_value());
}

TEST(JsonParse, StoredTextFailureIsDbWithPosition) {
  auto r = parse_stored_json("{");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, ErrorCode::db);
  EXPECT_TRUE(r.error().message.ends_with(" at line 1 column 1")) << r.error().message;
  EXPECT_FALSE(r.error().message.starts_with(" at"));
  ASSERT_TRUE(parse_stored_json(R"({"completedAt":null})").has_value());
}

TEST(JsonParse, InvalidUtf8AndHugeNumbersAreFailures) {
  EXPECT_FALSE(parse_json("\"a\xff\"").has_value());
  EXPECT_FALSE(parse_json("1e400").has_value());
}

TEST(JsonParse, NestingLimit) {
  auto nested = [](std::size_t depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
  };
  // With the default limit, 128 levels parse and 129 fail at the 129th bracket.
  EXPECT_TRUE(parse_json(nested(128, '[', ']')).has_value());
  auto r = parse_json(nested(129, '[', ']'));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "recursion limit exceeded at line 1 column 129");
  // Brackets inside strings do not count; objects do.
  std::string deep_objects;
  for (int i = 0; i < 129; ++i) deep_objects += "{\"k\":";
  deep_objects += "1" + std::string(129, '}');
  EXPECT_FALSE(parse_json(deep_objects).has_value());
  // The thousand "[" and the escaped quote all sit inside one string, so the scan counts none of
  // them and the depth is 1.
  EXPECT_TRUE(parse_json("[\"" + std::string(1000, '[') + "\\\"[\"]").has_value());
  // A very deep text fails fast instead of exhausting the stack.
  EXPECT_FALSE(parse_json(nested(1'000'000, '[', ']')).has_value());
  // An explicit limit of 3 allows exactly three levels.
  EXPECT_TRUE(parse_json(nested(3, '[', ']'), 3).has_value());
  EXPECT_FALSE(parse_json(nested(4, '[', ']'), 3).has_value());
}

}  // namespace
