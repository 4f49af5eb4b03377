// The argument readers and their messages.
#include <gtest/gtest.h>

#include "args.hpp"

namespace qmcp {
namespace {

// "code: message" of a failed read, or "ok: <value as JSON>".
template <class T>
std::string outcome(const ArgResult<T>& r) {
  // A failed read renders as its error code and message joined by ": ", so each expected string
  // below pins both the code (invalid_args or invalid_date) and the exact wording a client sees.
  if (!r) return r.error().code + ": " + r.error().message;
  // Readers that only validate, such as check_allowed_args, carry no value, so success is the bare
  // word "ok".
  if constexpr (std::is_void_v<T>) {
    return "ok";
  } else {
    // Starting from null means an optional reader that found nothing prints "ok: null", as the
    // `{}` and `null` cases expect.
    json v = nullptr;
    if constexpr (std::is_same_v<T, StrOrNull>) {
      // Three outcomes of a clearable field stay apart: text, an explicit null shown as "<clear>",
      // and a missing key shown as "<absent>". A null clears the field, while a missing key leaves
      // it unchanged.
      v = r->present ? (r->text ? json(*r->text) : json("<clear>")) : json("<absent>");
    } else if constexpr (std::is_same_v<T, std::vector<json>>) {
      // For an item list only the count is checked. For example, many(100) prints "ok: 100".
      v = r->size();
    } else if constexpr (std::is_same_v<T, std::string>) {
      v = *r;
    } else {
      // The remaining readers give an optional value; when it is empty, v stays null.
      if (*r) v = **r;
    }
    // The value goes through dump_json, so strings come out quoted and escaped. For example, an
    // empty text prints `ok: ""`.
    return "ok: " + dump_json(v);
  }
}

// One row of the table: an arguments object as JSON text, a reader bound to one argument name, and
// the outcome it must produce.
struct ReaderCase {
  std::string args;  // the arguments object
  // Takes the scope rather than the JSON so that each row reads its arguments through the same
  // prefix-free scope built in the loop.
  std::function<std::string(const ArgScope&)> read;
  std::string expected;
};

TEST(ArgReaders, Table) {
  // Each helper takes an argument name and returns a reader for that name. The name is captured as
  // a pointer, which only holds up because it points at string literals.
  auto str = [](const char* n) { return [n](const ArgScope& s) { return outcome(arg_opt_str(s, n)); }; };
  auto req = [](const char* n) { return [n](const ArgScope& s) { return outcome(arg_required_str(s, n)); }; };
  auto num = [](const char* n) { return [n](const ArgScope& s) { return outcome(arg_opt_int(s, n)); }; };
  auto boolean = [](const char* n) { return [n](const ArgScope& s) { return outcome(arg_opt_bool(s, n)); }; };
  auto done = [](const ArgScope& s) { return outcome(arg_done(s)); };
  auto items = [](const char* n) { return [n](const ArgScope& s) { return outcome(arg_items(s, n)); }; };
  auto date = [](const char* n) { return [n](const ArgScope& s) { return outcome(arg_date(s, n)); }; };
  auto clearable = [](const char* n) { return [n](const ArgScope& s) { return outcome(arg_str_or_null(s, n)); }; };
  // Gives the not-null reader a trailing hint, which the error message appends right after "cannot
  // be null".
  auto note = [](const ArgScope& s) { return outcome(arg_not_null(s, "note", "; use \"\" to clear the note")); };

  // Builds a tasks array of n empty objects. A comma goes before every element but the first, so n
  // = 3 gives {"tasks":[{},{},{}]}.
  auto many = [](int n) {
    std::string s = R"({"tasks":[)";
    for (int i = 0; i < n; ++i) s += i ? ",{}" : "{}";
    return s + "]}";
  };

  // The integer rows pin the range edges. 9223372036854775807 is the largest signed 64-bit value
  // and is accepted, while one more is rejected with the number echoed back. The whole-valued
  // floats 10.0 and 8999999999999999.0 read as integers, but 10.5 does not.
  const std::vector<ReaderCase> cases = {
      {R"({})", str("x"), "ok: null"},
      {R"({"x":null})", str("x"), "ok: null"},
      {R"({"x":""})", str("x"), "ok: \"\""},  // the empty text is present
      {R"({"x":5})", str("x"), "invalid_args: `x` must be a string, got a number"},
      {R"({"x":[]})", str("x"), "invalid_args: `x` must be a string, got an array"},
      {R"({"x":{}})", str("x"), "invalid_args: `x` must be a string, got an object"},
      {R"({"x":true})", str("x"), "invalid_args: `x` must be a string, got a boolean"},
      {R"({})", req("title"), "invalid_args: `title` is required"},
      {R"({"title":null})", req("title"), "invalid_args: `title` is required"},
      {R"({"limit":10})", num("limit"), "ok: 10"},
      {R"({"limit":10.0})", num("limit"), "ok: 10"},
      {R"({"limit":-4})", num("limit"), "ok: -4"},
      {R"({"limit":10.5})", num("limit"), "invalid_args: `limit` must be an integer, got 10.5"},
      {R"({"limit":"5"})", num("limit"), "invalid_args: `limit` must be an integer, got a string"},
      {R"({"limit":9223372036854775807})", num("limit"), "ok: 9223372036854775807"},
      {R"({"limit":9223372036854775808})", num("limit"),
       "invalid_args: `limit` must be an integer, got 9223372036854775808"},
      {R"({"limit":8999999999999999.0})", num("limit"), "ok: 8999999999999999"},
      {R"({"limit":null})", num("limit"), "ok: null"},
      {R"({"done":null})", boolean("done"), "ok: null"},
      {R"({"done":1})", boolean("done"), "invalid_args: `done` must be true or false, got a number"},
      {R"({"done":null})", done, "invalid_args: `done` cannot be null"},
      {R"({"done":false})", done, "ok: false"},
      {R"({"note":null})", note, "invalid_args: `note` cannot be null; use \"\" to clear the note"},
      {R"({"note":""})", note, "ok: \"\""},
      {R"({"date":null})", clearable("date"), "ok: \"<clear>\""},
      {R"({})", clearable("date"), "ok: \"<absent>\""},
      {R"({"date":3})", clearable("date"), "invalid_args: `date` must be a string or null, got a number"},
      {R"({})", items("tasks"), "invalid_args: `tasks` is required"},
      {R"({"tasks":null})", items("tasks"), "invalid_args: `tasks` is required"},
      {R"({"tasks":{}})", items("tasks"), "invalid_args: `tasks` must be an array, got an object"},
      {R"({"tasks":[]})", items("tasks"), "invalid_args: `tasks` is empty: pass at least one item"},
      {many(100), items("tasks"), "ok: 100"},
      {many(101), items("tasks"),
       "invalid_args: `tasks` has 101 items; at most 100 per call (split the work into several calls)"},
      {R"({"date":"2026-02-28"})", date("date"), "ok: \"2026-02-28\""},
      {R"({"date":"2026-02-30"})", date("date"),
       "invalid_date: `date` must be a date like 2026-11-16, got \"2026-02-30\""},
      {R"({"date":" 2026-02-03"})", date("date"),
       "invalid_date: `date` must be a date like 2026-11-16, got \" 2026-02-03\""},
      {R"({"date":"a\"b\n"})", date("date"),
       "invalid_date: `date` must be a date like 2026-11-16, got \"a\\\"b\\n\""},
      {R"({"date":20260203})", date("date"), "invalid_args: `date` must be a string, got a number"},
  };
  for (const auto& c : cases) {
    json args = json::parse(c.args);
    // An empty prefix makes messages name the bare key. The scope stores the address of args, so
    // args must outlive it, which holds within one loop pass.
    ArgScope scope{"", &args};
    // On a mismatch, the arguments text is streamed into the failure message to show which row
    // failed.
    EXPECT_EQ(c.read(scope), c.expected) << c.args;
  }
}

TEST(ArgReaders, PathsInsideElements) {
  json element = json::parse(R"({"done":null,"title":7})");
  // The prefix "updates[4]." is prepended to every argument name read through this scope, as both
  // expected messages show.
  ArgScope scope{ArgScope::element_label("updates", 4) + ".", &element};
  EXPECT_EQ(outcome(arg_done(scope)), "invalid_args: `updates[4].done` cannot be null");
  EXPECT_EQ(outcome(arg_required_str(scope, "title")),
            "invalid_args: `updates[4].title` must be a string, got a number");
}

TEST(ArgReaders, UnknownArguments) {
  const std::array<std::string_view, 2> allowed{"title", "date"};
  // An empty allowed list makes any key unknown and prints "none" in place of the list.
  const std::array<std::string_view, 0> none{};
  struct Case {
    std::string args;
    bool none_allowed;
    std::string expected;
  };
  // Names match case-sensitively, so `Title` is rejected beside `title`. With two unknown keys,
  // `alpha` is reported before `zeta`, following the key order of the parsed object.
  const std::vector<Case> cases = {
      {R"({})", true, "ok"},
      {R"({"title":1,"date":2})", false, "ok"},
      {R"({"title":1,"Title":2})", false,
       "invalid_args: unknown argument `Title` (allowed here: title, date)"},
      {R"({"zeta":1,"alpha":2})", false,
       "invalid_args: unknown argument `alpha` (allowed here: title, date)"},
      {R"({"scheduledDate":"2026-01-01"})", false,
       "invalid_args: unknown argument `scheduledDate` (allowed here: title, date)"},
      {R"({"x":1})", true, "invalid_args: unknown argument `x` (allowed here: none)"},
  };
  for (const auto& c : cases) {
    json args = json::parse(c.args);
    ArgScope scope{"tasks[0].", &args};
    if (c.expected != "ok") {
      // Paths carry the element prefix.
      std::string want = c.expected;
      // Inserts the scope prefix right after the first backtick only, so the allowed list stays
      // unprefixed. For example, "unknown argument `Title`" becomes "unknown argument
      // `tasks[0].Title`".
      want.replace(want.find('`') + 1, 0, "tasks[0].");
      // Both branches of the ternary must have one type, and std::array<…,2> and std::array<…,0>
      // differ, so each branch is converted to the same std::span explicitly.
      EXPECT_EQ(outcome(check_allowed_args(scope, c.none_allowed ? std::span<const std::string_view>(none)
                                                                  : std::span<const std::string_view>(allowed))),
                want)
          << c.args;
    } else {
      EXPECT_EQ(outcome(check_allowed_args(scope, c.none_allowed ? std::span<const std::string_view>(none)
                                                                  : std::span<const std::string_view>(allowed))),
                "ok")
          << c.args;
    }
  }
}

}  // namespace
}  // namespace qmcp
