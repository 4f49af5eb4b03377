/*
 * Tests for the read functions against in-memory stores with a fixed clock: task list filters and
 * their ordering, argument errors, routine order, day summaries with blank notes and deleted
 * tasks, and meta get and set. The settings tests cover lenient reading of stored text, the
 * canonical stored form, and a table of patches with their exact stored text or error. A
 * randomized test feeds arbitrary JSON to the settings, task and routine readers and checks that
 * failures come back as error values and leave the stored text and the transaction state as they
 * were.
 */
#include "quillary/meta.hpp"
#include "quillary/settings.hpp"
#include "quillary/task_lists.hpp"
#include "days_summary.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <set>

#include "quillary/json.hpp"

using namespace quillary;
using nlohmann::json;

namespace {

// The store's clock. The query_tasks calls below pass today's date explicitly as well.
const LocalDateTime kMorning{2026, 3, 2, 9, 0, 0};

// Each test, and each table case that calls this, gets its own empty database, so rows never leak
// between cases.
Store memory_store() {
  auto s = open_memory_store(kMorning);
  EXPECT_TRUE(s) << format_core_error(s.error());
  return std::move(*s);
}

// One seed row. Deleted rows get a deleted_at, so they stay in the table but must drop out of
// every query.
struct TaskSpec {
  const char* id;
  const char* date;  // nullptr = unscheduled
  const char* status;
  const char* source;
  int64_t sort_order;
  bool deleted;
};

void add_tasks(Store& store, std::initializer_list<TaskSpec> specs) {
  for (const auto& s : specs) {
    Task t;
    t.id = s.id;
    t.title = std::string("Task ") + s.id;
    if (s.date) t.scheduled_date = s.date;
    t.status = s.status;
    t.source = s.source;
    // Only routine tasks get a source_ref, built from their id.
    if (t.source == "routine") t.source_ref = std::string("routine-") + s.id;
    t.sort_order = s.sort_order;
    t.created_at = t.updated_at = "2026-03-01 08:00:00";
    if (s.deleted) t.deleted_at = "2026-03-01 09:00:00";
    // ASSERT inside a void helper returns from the helper only, and the calling test carries on.
    ASSERT_TRUE(insert_task(store, t)) << s.id;
  }
}

std::vector<std::string> ids(const std::vector<Task>& tasks) {
  std::vector<std::string> out;
  for (const auto& t : tasks) out.push_back(t.id);
  return out;
}

}  // namespace

TEST(QueryTasks, FiltersTable) {
  Store store = memory_store();
  // The seed rows cover each clause: undated rows, rows for yesterday, for an older day, for today
  // and for a later day, with deleted, done, agent and routine rows mixed in.
  add_tasks(store, {
                       {"u-open", nullptr, "todo", "manual", 2, false},
                       {"u-done", nullptr, "done", "manual", 1, false},
                       {"u-gone", nullptr, "todo", "manual", 0, true},
                       {"y-open", "2026-03-01", "todo", "manual", 5, false},
                       {"y-agent", "2026-03-01", "todo", "agent", 5, false},
                       {"y-routine", "2026-03-01", "todo", "routine", 0, false},
                       {"y-done", "2026-03-01", "done", "manual", 0, false},
                       {"y-gone", "2026-03-01", "todo", "manual", 0, true},
                       {"old-open", "2026-02-10", "todo", "manual", 9, false},
                       {"t-open", "2026-03-02", "todo", "manual", 0, false},
                       {"n-open", "2026-03-05", "todo", "manual", 0, false},
                   });
  using namespace tasks_filter;
  struct Case {
    const char* name;
    TasksFilter filter;
    std::vector<std::string> expected;
  };
  // Unscheduled: u-done comes first on sort_order 1 against 2, and u-gone is deleted. Overdue:
  // old-open comes first by date, and y-agent and y-open tie on date and sort_order 5, so id
  // decides; y-routine, y-done and today's t-open are excluded. Range: within a day sort_order
  // decides with ties by id, so y-done comes before y-routine at 0, and routine tasks are
  // included, unlike in the overdue list.
  const Case cases[] = {
      {"unscheduled: open and done, not deleted, by sort order", Unscheduled{}, {"u-done", "u-open"}},
      {"overdue: before today, open, no routine tasks", Overdue{}, {"old-open", "y-agent", "y-open"}},
      {"range", Range{"2026-03-01", "2026-03-02", {}},
       {"y-done", "y-routine", "y-agent", "y-open", "t-open"}},
      {"range of done", Range{"2026-03-01", "2026-03-05", "done"}, {"y-done"}},
      {"range of todo", Range{"2026-03-02", "2026-03-05", "todo"}, {"t-open", "n-open"}},
      {"single day", Range{"2026-03-05", "2026-03-05", {}}, {"n-open"}},
      {"reversed range is empty", Range{"2026-05-10", "2026-05-01", {}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = query_tasks(store, c.filter, "2026-03-02");
    ASSERT_TRUE(r) << format_core_error(r.error());
    EXPECT_EQ(ids(*r), c.expected);
  }
}

TEST(QueryTasks, BadArgumentsTable) {
  Store store = memory_store();
  using namespace tasks_filter;
  struct Case {
    TasksFilter filter;
    const char* code;
    const char* message;
  };
  // Dates must be zero-padded and real, so a 30th of February fails. Status is matched exactly, so
  // case and a trailing space are refused. The last case shows the date is checked before the
  // status.
  const Case cases[] = {
      {Range{"2024-1-5", "2024-01-06", {}}, "invalid_date", "not a YYYY-MM-DD date: \"2024-1-5\""},
      {Range{"bad", "worse", {}}, "invalid_date", "not a YYYY-MM-DD date: \"bad\""},
      {Range{"2024-01-05", "2024-02-30", {}}, "invalid_date", "not a YYYY-MM-DD date: \"2024-02-30\""},
      {Range{"2024-01-05", "2024-01-06", "Done"}, "invalid_args", "status must be todo or done, got \"Done\""},
      {Range{"2024-01-05", "2024-01-06", "open"}, "invalid_args", "status must be todo or done, got \"open\""},
      {Range{"2024-01-05", "2024-01-06", "todo "}, "invalid_args", "status must be todo or done, got \"todo \""},
      {Range{"nope", "2024-01-06", "Done"}, "invalid_date", "not a YYYY-MM-DD date: \"nope\""},
  };
  for (const auto& c : cases) {
    auto r = query_tasks(store, c.filter, "2026-03-02");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code_text(), c.code);
    EXPECT_EQ(r.error().message, c.message);
  }
}

TEST(QueryRoutines, BySortOrderThenId) {
  Store store = memory_store();
  auto add = [&](const char* id, int64_t order) {
    Routine r;
    r.id = id;
    r.title = id;
    r.sort_order = order;
    r.created_at = "2026-03-01 08:00:00";
    ASSERT_TRUE(upsert_routine(store, r));
  };
  // c comes first on sort_order 0; a and b tie on 1 and are ordered by id even though b was
  // inserted first.
  add("b", 1);
  add("a", 1);
  add("c", 0);
  auto r = query_routines(store);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0].id, "c");
  EXPECT_EQ((*r)[1].id, "a");
  EXPECT_EQ((*r)[2].id, "b");
}

TEST(SummarizeDays, CountsAndNotes) {
  Store store = memory_store();
  add_tasks(store, {
                       {"a1", "2026-03-02", "todo", "manual", 0, false},
                       {"a2", "2026-03-02", "todo", "routine", 1, false},
                       {"a3", "2026-03-02", "done", "agent", 2, false},
                       {"b1", "2026-03-03", "todo", "manual", 0, true},
                       {"c1", "2026-03-09", "done", "manual", 0, false},
                       {"out", "2026-04-01", "todo", "manual", 0, false},
                       {"undated", nullptr, "todo", "manual", 0, false},
                   });
  auto note = [&](const char* date, const char* text) {
    ASSERT_TRUE(upsert_note(store, Note{date, text, 1, std::nullopt, std::nullopt}));
  };
  // Includes a non-ASCII ideographic space, and the note must still count as blank.
  note("2026-03-03", " \t\n\u3000\r\n");  // blank only, and its one task is deleted
  note("2026-03-04", "Dentist at 3");     // a note and nothing else
  note("2026-03-09", "  ");               // blank note on a day with a task
  note("2026-03-02", "plan");

  auto r = summarize_days(store, "2026-03-01", "2026-03-31");
  ASSERT_TRUE(r) << format_core_error(r.error());
  // First day: two open, since the routine task counts here, one done, and a note. The next day
  // vanishes because its task is deleted and its note is blank. The note-only day is kept with
  // zero counts, and the last day keeps its done task while its blank note gives false. The
  // out-of-range and undated tasks add nothing.
  const std::vector<DaySummary> expected = {
      {"2026-03-02", 2, 1, true},
      {"2026-03-04", 0, 0, true},
      {"2026-03-09", 0, 1, false},
  };
  EXPECT_EQ(*r, expected);

  // A reversed range is not an error, only empty.
  auto reversed = summarize_days(store, "2026-03-31", "2026-03-01");
  ASSERT_TRUE(reversed);
  EXPECT_TRUE(reversed->empty());

  // Both arguments are bad; the from date is reported because it is checked first.
  auto bad = summarize_days(store, "2026-3-1", "x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(format_core_error(bad.error()), "invalid_date: not a YYYY-MM-DD date: \"2026-3-1\"");
  bad = summarize_days(store, "2026-03-01", "x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "not a YYYY-MM-DD date: \"x\"");
}

TEST(Meta, GetAndSet) {
  Store store = memory_store();
  EXPECT_EQ(*meta_get(store, "missing"), std::nullopt);
  ASSERT_TRUE(meta_set(store, "k", "one"));
  ASSERT_TRUE(meta_set(store, "k", "two"));
  EXPECT_EQ(*meta_get(store, "k"), std::optional<std::string>("two"));
  // Inserted with raw SQL because meta_set binds text. A NULL value must read as absent.
  ASSERT_TRUE(store.exec("INSERT INTO meta (key, value) VALUES ('null', NULL)"));
  EXPECT_EQ(*meta_get(store, "null"), std::nullopt);
}

namespace {

// The canonical stored text of the defaults: every setting present in for_each_setting order, with
// the unset optional one as null.
const char* kDefaultsText =
    "{\"theme\":\"system\",\"weekStart\":1,\"locale\":\"system\",\"agentAccess\":\"write\","
    "\"onboarded\":false,\"checkUpdates\":true,\"updateCheckedAt\":null}";

// The raw stored settings text, or nullopt when there is no settings row.
std::optional<std::string> stored(Store& store) { return *meta_get(store, "settings"); }

}  // namespace

TEST(Settings, FreshDatabaseReadsDefaults) {
  Store store = memory_store();
  auto s = read_settings(store);
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, Settings{});
  EXPECT_EQ(s->theme, "system");
  EXPECT_EQ(s->week_start, 1);
  EXPECT_EQ(s->agent_access, "write");
  EXPECT_TRUE(s->check_updates);
  // Reading the defaults leaves the meta table without a settings row.
  EXPECT_EQ(stored(store), std::nullopt);
}

TEST(Settings, StoredTextIsReadLeniently) {
  struct Case {
    const char* name;
    const char* text;
    Settings expected;
  };
  // mixed: only the locale survives from a text whose theme is invalid.
  Settings mixed;
  mixed.locale = "en";
  Settings all;
  all.theme = "dark";
  all.week_start = 7;
  all.locale = "zh-Hans";
  all.agent_access = "read";
  all.onboarded = true;
  all.check_updates = false;
  all.update_checked_at = 1700000000000;
  // Each case starts from a fresh store holding the given text. Invalid members fall back to their
  // defaults one by one while valid ones are kept, so 1.7e12, a whole float, reads as
  // 1700000000000, and an out-of-range number keeps the default.
  const Case cases[] = {
      {"not json", "{", Settings{}},
      {"array", "[1,2]", Settings{}},
      {"string", "\"dark\"", Settings{}},
      {"bad theme, good locale", "{\"theme\":\"blue\",\"locale\":\"en\"}", mixed},
      {"7.0 is not an integer", "{\"weekStart\":7.0}", Settings{}},
      {"wrong types", "{\"onboarded\":1,\"checkUpdates\":\"no\",\"agentAccess\":null,\"theme\":\"Dark\"}",
       Settings{}},
      {"all set, extra members ignored",
       "{\"zoom\":3,\"theme\":\"dark\",\"weekStart\":7,\"locale\":\"zh-Hans\",\"agentAccess\":\"read\","
       "\"onboarded\":true,\"checkUpdates\":false,\"updateCheckedAt\":1.7e12}",
       all},
      {"out of range", "{\"updateCheckedAt\":9007199254740992}", Settings{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Store store = memory_store();
    ASSERT_TRUE(meta_set(store, "settings", c.text));
    auto s = read_settings(store);
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, c.expected);
  }
}

TEST(Settings, EmptyPatchWritesTheStoredForm) {
  Store store = memory_store();
  // The stored text holds a valid theme, an unknown key and a locale outside the allowed list.
  ASSERT_TRUE(meta_set(store, "settings", "{\"theme\":\"dark\",\"zoom\":2,\"locale\":\"xx\"}"));
  auto s = write_settings(store, json::object());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->theme, "dark");
  // The empty patch keeps the dark theme, drops zoom and resets the locale to its default, writing
  // the full canonical form.
  EXPECT_EQ(stored(store),
            std::optional<std::string>(
                "{\"theme\":\"dark\",\"weekStart\":1,\"locale\":\"system\",\"agentAccess\":\"write\","
                "\"onboarded\":false,\"checkUpdates\":true,\"updateCheckedAt\":null}"));

  Store fresh = memory_store();
  ASSERT_TRUE(write_settings(fresh, json::object()));
  EXPECT_EQ(stored(fresh), std::optional<std::string>(kDefaultsText));
  // settings_stored_text gives the same text directly from the defaults.
  EXPECT_EQ(settings_stored_text(Settings{}), kDefaultsText);
}

TEST(Settings, PatchTable) {
  struct Case {
    const char* patch;
    // On success: the stored text afterwards. On failure: "code: message" (nothing stored).
    const char* stored;
    const char* error;
  };
  // Stored text lists members in for_each_setting order whatever the patch order. 1e3 and whole
  // floats are written as integers. Null is refused for onboarded because that setting cannot be
  // unset.
  const Case cases[] = {
      {"{\"theme\":\"dark\"}",
       "{\"theme\":\"dark\",\"weekStart\":1,\"locale\":\"system\",\"agentAccess\":\"write\","
       "\"onboarded\":false,\"checkUpdates\":true,\"updateCheckedAt\":null}",
       nullptr},
      {"{\"weekStart\":7,\"locale\":\"zh-Hans\",\"agentAccess\":\"off\",\"onboarded\":true,"
       "\"checkUpdates\":false,\"updateCheckedAt\":0}",
       "{\"theme\":\"system\",\"weekStart\":7,\"locale\":\"zh-Hans\",\"agentAccess\":\"off\","
       "\"onboarded\":true,\"checkUpdates\":false,\"updateCheckedAt\":0}",
       nullptr},
      {"{\"updateCheckedAt\":1e3}",
       "{\"theme\":\"system\",\"weekStart\":1,\"locale\":\"system\",\"agentAccess\":\"write\","
       "\"onboarded\":false,\"checkUpdates\":true,\"updateCheckedAt\":1000}",
       nullptr},
      {"{\"updateCheckedAt\":9007199254740991.0}",
       "{\"theme\":\"system\",\"weekStart\":1,\"locale\":\"system\",\"agentAccess\":\"write\","
       "\"onboarded\":false,\"checkUpdates\":true,\"updateCheckedAt\":9007199254740991}",
       nullptr},
      {"{\"exportedAt\":1}", nullptr, "invalid_setting: unknown setting \"exportedAt\""},
      {"{\"theme\":\"blue\"}", nullptr, "invalid_setting: invalid value for theme: \"blue\""},
      {"{\"theme\":\"Dark\"}", nullptr, "invalid_setting: invalid value for theme: \"Dark\""},
      {"{\"weekStart\":3}", nullptr, "invalid_setting: invalid value for weekStart: 3"},
      {"{\"weekStart\":7.0}", nullptr, "invalid_setting: invalid value for weekStart: 7.0"},
      {"{\"weekStart\":\"7\"}", nullptr, "invalid_setting: invalid value for weekStart: \"7\""},
      {"{\"onboarded\":null}", nullptr, "invalid_setting: invalid value for onboarded: null"},
      {"{\"checkUpdates\":1}", nullptr, "invalid_setting: invalid value for checkUpdates: 1"},
      {"{\"locale\":\"fr\"}", nullptr, "invalid_setting: invalid value for locale: \"fr\""},
      {"{\"agentAccess\":[\"read\"]}", nullptr,
       "invalid_setting: invalid value for agentAccess: [\"read\"]"},
      {"{\"updateCheckedAt\":9007199254740992}", nullptr,
       "invalid_setting: invalid value for updateCheckedAt: 9007199254740992"},
      {"{\"updateCheckedAt\":-1}", nullptr, "invalid_setting: invalid value for updateCheckedAt: -1"},
      {"{\"updateCheckedAt\":1.5}", nullptr, "invalid_setting: invalid value for updateCheckedAt: 1.5"},
      {"{\"updateCheckedAt\":\"1\"}", nullptr, "invalid_setting: invalid value for updateCheckedAt: \"1\""},
      // Members are checked in ascending key order: the first bad one is reported.
      {"{\"zoom\":1,\"theme\":\"blue\"}", nullptr, "invalid_setting: invalid value for theme: \"blue\""},
      {"{\"agent\":1,\"theme\":\"blue\"}", nullptr, "invalid_setting: unknown setting \"agent\""},
      {"{\"onboarded\":true,\"theme\":\"blue\"}", nullptr,
       "invalid_setting: invalid value for theme: \"blue\""},
      {"[]", nullptr, "invalid_setting: settings patch must be an object"},
      {"\"dark\"", nullptr, "invalid_setting: settings patch must be an object"},
      {"5", nullptr, "invalid_setting: settings patch must be an object"},
      {"null", nullptr, "invalid_setting: settings patch must be an object"},
  };
  // Every case runs on a fresh store. The transaction must be closed whether the patch succeeded
  // or failed, and a failure must leave no settings row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.patch);
    Store store = memory_store();
    auto patch = parse_json(c.patch);
    ASSERT_TRUE(patch);
    auto r = write_settings(store, *patch);
    EXPECT_FALSE(store.in_transaction());
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(format_core_error(r.error()), c.error);
      EXPECT_EQ(stored(store), std::nullopt);
    } else {
      ASSERT_TRUE(r) << format_core_error(r.error());
      EXPECT_EQ(stored(store), std::optional<std::string>(c.stored));
      // The returned settings must equal what a fresh read of the stored text gives.
      EXPECT_EQ(*r, *read_settings(store));
    }
  }
}

TEST(Settings, FailedPatchKeepsEarlierSettings) {
  Store store = memory_store();
  ASSERT_TRUE(write_settings(store, json{{"theme", "light"}}));
  auto before = stored(store);
  // locale "en" alone is valid, but theme "blue" refuses the whole patch, so the stored text is
  // left unchanged.
  auto r = write_settings(store, json{{"locale", "en"}, {"theme", "blue"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(stored(store), before);
  ASSERT_TRUE(write_settings(store, json{{"updateCheckedAt", 5}}));
  // Null clears the optional updateCheckedAt and leaves the earlier theme in place.
  auto cleared = write_settings(store, json{{"updateCheckedAt", nullptr}});
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->update_checked_at, std::nullopt);
  EXPECT_EQ(cleared->theme, "light");
}

namespace {

// A random JSON value built from the pieces that settings and snapshots care about.
json random_value(std::mt19937& rng, int depth) {
  // The leaves mix types and edge values: whole and fractional floats, a huge float, integers at
  // type limits, an empty string, a string with an embedded NUL and one with unusual bytes.
  static const std::vector<json> leaves = {
      nullptr, true, false, 0, 1, 7, -1, 3.0, 7.0, 2.5, 1e300, 9007199254740991ULL,
      9007199254740992ULL, 18446744073709551615ULL, INT64_MIN, "", "dark", "todo", "write",
      "2026-03-02", std::string("\xff\xfe"), std::string("a\0b", 3)};
  // Settings keys, task and routine field names, an unknown key and the empty key.
  static const std::vector<std::string> keys = {
      "theme", "weekStart", "locale", "agentAccess", "onboarded", "checkUpdates", "updateCheckedAt",
      "id", "title", "note", "status", "source", "sortOrder", "createdAt", "updatedAt", "cadence",
      "weekdayMask", "monthdayMask", "zoom", ""};
  int pick = static_cast<int>(rng() % 10);
  // Beyond depth 3 only leaves are built. Otherwise six picks in ten give a leaf, two give an
  // object and two give an array.
  if (depth > 3 || pick < 6) return leaves[rng() % leaves.size()];
  if (pick < 8) {
    json o = json::object();
    int n = static_cast<int>(rng() % 12);
    // Keys can repeat and a later value replaces an earlier one, so an object has at most 11
    // members.
    for (int i = 0; i < n; ++i) o[keys[rng() % keys.size()]] = random_value(rng, depth + 1);
    return o;
  }
  json a = json::array();
  int n = static_cast<int>(rng() % 18);
  for (int i = 0; i < n; ++i) a.push_back(random_value(rng, depth + 1));
  return a;
}

}  // namespace

TEST(BadInput, RandomValuesNeverThrowAndFailAsValues) {
  Store store = memory_store();
  // The fixed seed makes every run use the same 3000 values, so a failure reproduces.
  std::mt19937 rng(20260302);
  // The only error codes a settings write may return on random input.
  const std::set<std::string> codes = {"invalid_setting", "db"};
  for (int i = 0; i < 3000; ++i) {
    json v = random_value(rng, 0);
    SCOPED_TRACE(dump_json(v));
    std::string before = stored(store).value_or("");
    auto w = write_settings(store, v);
    if (!w) {
      EXPECT_TRUE(codes.contains(std::string(w.error().code_text()))) << w.error().code;
      // A refused write must leave the stored text as it was.
      EXPECT_EQ(stored(store).value_or(""), before);
    }
    EXPECT_FALSE(store.in_transaction());
    (void)settings_from_stored_text(dump_json(v));
    auto t = task_from_json(v);
    if (!t) {
      EXPECT_EQ(t.error().code, ErrorCode::db);
    }
    auto r = routine_from_json(v);
    if (!r) {
      EXPECT_EQ(r.error().code, ErrorCode::db);
    }
    // The random text becomes the stored settings, so the next write starts from arbitrary stored
    // text, and read_settings must still succeed on it.
    ASSERT_TRUE(meta_set(store, "settings", dump_json(v)));
    EXPECT_TRUE(read_settings(store));
  }
}
