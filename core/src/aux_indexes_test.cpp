#include "aux_indexes.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "quillary/day.hpp"
#include "quillary/dispatch.hpp"
#include "quillary/log.hpp"
#include "quillary/ops.hpp"
#include "quillary/search.hpp"
#include "quillary/task_lists.hpp"
#include "reads_test_support.hpp"
#include "search_sql.hpp"

namespace quillary {
namespace {

using namespace quillary::testing;
using nlohmann::json;

const LocalDateTime kNow = clock_at(2026, 3, 10, 9, 30, 0);

// The warnings written while the object lives.
class CapturedWarnings {
 public:
  CapturedWarnings() {
    previous_ = set_warning_sink([lines = lines_](std::string_view m) { lines->emplace_back(m); });
  }
  ~CapturedWarnings() { set_warning_sink(std::move(previous_)); }
  const std::vector<std::string>& lines() const { return *lines_; }

 private:
  std::shared_ptr<std::vector<std::string>> lines_ = std::make_shared<std::vector<std::string>>();
  WarningSink previous_;
};

std::set<std::string> aux_present(Store& s) {
  std::set<std::string> names;
  auto st = s.prepare("SELECT name FROM sqlite_schema WHERE type = 'index' AND name LIKE 'aux%'");
  EXPECT_TRUE(st);
  while (st && *st->step()) names.insert(*st->column_text(0));
  return names;
}

std::set<std::string> aux_all() {
  std::set<std::string> names;
  for (const AuxIndex& ix : aux_indexes()) names.emplace(ix.name);
  return names;
}

json call(Store& s, std::string_view method, json params) {
  auto r = dispatch(s, method, std::move(params));
  EXPECT_TRUE(r) << method << ": " << format_core_error(r.error());
  return r ? *r : json();
}

json add_op(const std::string& title, json extra = json::object()) {
  json task = {{"title", title}};
  task.update(extra);
  return {{"type", "task.add"}, {"task", task}};
}

// ---- What the open adds --------------------------------------------------------------------------

TEST(AuxIndexes, OpenAddsThemAllOutsideTheSchemaVersion) {
  ScratchDir dir;
  const auto file = dir.path() / "q.db";
  {
    Store s = open_file_store(file, kNow);
    EXPECT_EQ(aux_present(s), aux_all());
    EXPECT_EQ(count_rows(s, "PRAGMA user_version"), 1);
    for (const AuxIndex& ix : aux_indexes()) {
      EXPECT_TRUE(ix.name.starts_with("aux_")) << ix.name;
      EXPECT_TRUE(ix.sql.starts_with("CREATE INDEX IF NOT EXISTS " + std::string(ix.name) + " ON ")) << ix.sql;
    }
    // Nothing left to make; dropping and making again gives the same set.
    EXPECT_EQ(*create_aux_indexes(s), 0);
    ASSERT_TRUE(drop_aux_indexes(s));
    EXPECT_TRUE(aux_present(s).empty());
    EXPECT_EQ(missing_aux_indexes(s)->size(), aux_indexes().size());
    EXPECT_EQ(*create_aux_indexes(s), static_cast<int>(aux_indexes().size()));
    EXPECT_EQ(aux_present(s), aux_all());
  }
  Store again = open_file_store(file, kNow);
  EXPECT_EQ(aux_present(again), aux_all());
}

// ---- The plans of the statements they serve ------------------------------------------------------

std::string query_plan(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  std::string plan;
  if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &st, nullptr) != SQLITE_OK) {
    return "cannot explain: " + std::string(sqlite3_errmsg(db));
  }
  while (sqlite3_step(st) == SQLITE_ROW) {
    plan += reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
    plan += "\n";
  }
  sqlite3_finalize(st);
  return plan;
}

TEST(AuxIndexes, TheStatementsTheyServeUseThem) {
  Store s = memory_planner(kNow);
  put(s, routine("r-daily-001", "Water plants", "daily", 0, 0, 1));
  for (int i = 0; i < 40; ++i) {
    Task t = task("t-" + std::to_string(1000 + i), "Budget review " + std::to_string(i),
                  format_date(add_days(Date{2026, 3, 10}, i % 20 - 10)), i);
    if (i % 3 == 0) {
      t.status = "done";
      t.completed_at = "2026-03-10 08:00:00";
    }
    put(s, t);
  }

  StatementLog log;
  sqlite3_trace_v2(s.db(), SQLITE_TRACE_STMT, &StatementLog::on_statement, &log);
  ASSERT_TRUE(load_day(s, "2026-03-10"));
  ASSERT_TRUE(query_tasks(s, tasks_filter::Overdue{}, "2026-03-10"));
  ASSERT_TRUE(apply_batch(s, std::vector<json>{add_op("One more")}, "user", std::nullopt));
  auto hits = run_search(s, "budget review", 5);
  ASSERT_TRUE(hits);
  EXPECT_EQ(hits->size(), 5u);
  // A short word: the scan's walk.
  auto short_word = run_search(s, "re", 5);
  ASSERT_TRUE(short_word);
  EXPECT_EQ(short_word->size(), 5u);
  // Many candidates: the walk joins each task to its full-text row instead.
  for (int i = 0; i < 300; ++i) {
    put(s, task("p-" + std::to_string(1000 + i), "Paperwork " + std::to_string(i), "2026-03-11", i));
  }
  auto many = run_search(s, "paperwork", 5);
  ASSERT_TRUE(many);
  EXPECT_EQ(many->size(), 5u);
  sqlite3_trace_v2(s.db(), 0, nullptr, nullptr);

  struct Expectation {
    const char* statement;  // a piece of the statement's text that names it
    std::vector<const char*> plan_has;
    const char* plan_lacks;
  };
  const Expectation expectations[] = {
      // today's page and the overdue list: open earlier tasks, already in list order
      // (every column from the index: no lookup in the table for each row)
      {"status = 'todo' AND source != 'routine'", {"USING COVERING INDEX aux_tasks_open_dated"}, "TEMP B-TREE"},
      // today's page: earlier tasks completed today
      {"substr(completed_at, 1, 10) = ?1", {"USING INDEX aux_tasks_done_on (<expr>=?"}, "SCAN tasks"},
      // every addition: the largest sort order
      {"MAX(sort_order)", {"USING COVERING INDEX aux_tasks_sort_order"}, "SCAN tasks"},
      // today's page: a routine's task of today, one lookup for each half
      {"substr(created_at, 1, 10) = ?2",
       {"tasks_routine_slot (source_ref=? AND scheduled_date=?)", "aux_tasks_routine_made_on (source_ref=? AND <expr>=?)"},
       "SCAN tasks"},
      // search: the live tasks in hit order
      {"CROSS JOIN search_ref", {"SCAN t USING COVERING INDEX aux_tasks_live_order"}, "TEMP B-TREE"},
      // search's scan: the live tasks in hit order with their texts, the order the index's own
      {"INDEXED BY aux_tasks_live_order", {"SCAN tasks USING INDEX aux_tasks_live_order"}, "TEMP B-TREE"},
      // the walk's hits loaded by id
      {"WHERE id IN (?1", {"SEARCH tasks USING INDEX sqlite_autoindex_tasks_1 (id=?)"}, "SCAN"},
      // search with few candidates: each candidate found by its number and its task by id, never
      // a pass over the tasks or the full-text references
      {"json_each(?1)", {"SEARCH r USING INTEGER PRIMARY KEY", "SEARCH t USING INDEX sqlite_autoindex_tasks_1 (id=?)"},
       "SCAN t"},
  };
  for (const auto& e : expectations) {
    SCOPED_TRACE(e.statement);
    int seen = 0;
    for (const std::string& sql : log.texts) {
      if (sql.find(e.statement) == std::string::npos || sql.starts_with("EXPLAIN")) continue;
      ++seen;
      const std::string plan = query_plan(s.db(), sql);
      for (const char* part : e.plan_has) EXPECT_NE(plan.find(part), std::string::npos) << sql << "\n" << plan;
      EXPECT_EQ(plan.find(e.plan_lacks), std::string::npos) << sql << "\n" << plan;
    }
    EXPECT_GT(seen, 0) << "the statement did not run";
  }
}

// The index search walks gives the live tasks in hit order: its leading columns, as SQLite made the
// index, are the keys of the hit order in their directions. The check that keeps its statement so
// at build time refuses a column list that would not.
TEST(AuxIndexes, TheLiveOrderIndexLeadsWithTheHitOrder) {
  Store s = memory_planner(kNow);
  auto st = s.prepare("SELECT name, desc FROM pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno");
  ASSERT_TRUE(st);
  ASSERT_TRUE(st->bind_text(1, AUX_TASKS_LIVE_ORDER));
  std::vector<std::pair<std::string, bool>> columns;
  while (*st->step()) columns.emplace_back(*st->column_text(0), *st->column_int(1) != 0);
  ASSERT_GE(columns.size(), TASK_HIT_ORDER.size());
  for (std::size_t i = 0; i < TASK_HIT_ORDER.size(); ++i) {
    EXPECT_EQ(columns[i].first, TASK_HIT_ORDER[i].column) << i;
    EXPECT_EQ(columns[i].second, TASK_HIT_ORDER[i].descending) << i;
  }

  struct Case {
    std::string_view columns;
    bool leads;
  };
  const Case cases[] = {
      {"scheduled_date DESC, sort_order, id, deleted_at) WHERE deleted_at IS NULL", true},
      {"scheduled_date DESC, sort_order, id)", true},
      {"scheduled_date, sort_order, id)", false},        // undated first, earlier dates first
      {"scheduled_date DESC, sort_order DESC, id)", false},
      {"scheduled_date DESC, id, sort_order)", false},
      {"scheduled_date DESC, sort_order, identity)", false},
      {"scheduled_date DESC, sort_order)", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(leads_with_task_hit_order(c.columns), c.leads) << c.columns;
}

// ---- Same results with and without them ----------------------------------------------------------

// A planner made the way people use it: several days of additions, completions, moves,
// deletions, reorders, routines and notes, each day opened once (which makes its routine tasks).
void fill_random_planner(Store& s, unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](const auto& list) { return list[rng() % list.size()]; };
  const std::vector<std::string> words = {"budget", "Budget", "review", "REVIEW", "call", "café", "CAFÉ",
                                          "plan",   "report", "bank",   "日本",   "tea"};
  const std::vector<std::string> cadences = {"daily", "weekday", "weekly", "monthly"};
  std::vector<std::string> ids;
  const Date first{2026, 2, 20};
  for (int day = 0; day < 19; ++day) {
    const Date today = add_days(first, day);
    s.set_clock(fixed_clock(LocalDateTime{today.year, today.month, today.day, 8 + day % 10, 15, 0}));
    ASSERT_TRUE(load_day(s, format_date(today)));
    std::vector<json> ops;
    for (int n = 0; n < 30; ++n) {
      const unsigned roll = rng() % 100;
      if (roll < 45 || ids.empty()) {
        json extra = json::object();
        if (rng() % 5 != 0) extra["scheduledDate"] = format_date(add_days(today, static_cast<int>(rng() % 25) - 12));
        if (rng() % 3 == 0) extra["startTime"] = "09:00";
        if (rng() % 4 == 0) extra["note"] = pick(words) + " and " + pick(words);
        std::string id = "task-" + std::to_string(seed) + "-" + std::to_string(day) + "-" + std::to_string(n);
        extra["id"] = id;
        ids.push_back(id);
        ops.push_back(add_op(pick(words) + " " + pick(words) + " " + std::to_string(rng() % 50), extra));
      } else if (roll < 70) {
        ops.push_back({{"type", "task.update"}, {"id", pick(ids)}, {"patch", {{"status", rng() % 4 ? "done" : "todo"}}}});
      } else if (roll < 78) {
        json date = rng() % 4 ? json(format_date(add_days(today, static_cast<int>(rng() % 9) - 4))) : json(nullptr);
        ops.push_back({{"type", "task.update"}, {"id", pick(ids)}, {"patch", {{"scheduledDate", date}}}});
      } else if (roll < 86) {
        ops.push_back({{"type", "task.delete"}, {"id", pick(ids)}});
      } else if (roll < 90) {
        ops.push_back({{"type", "task.reorder"}, {"ids", {pick(ids), pick(ids)}}});
      } else if (roll < 94) {
        ops.push_back({{"type", "routine.add"},
                       {"routine", {{"title", pick(words) + " routine"}, {"cadence", pick(cadences)}, {"weekdayMask", rng() % 128}}}});
      } else {
        ops.push_back({{"type", "note.write"}, {"date", format_date(add_days(today, static_cast<int>(rng() % 5) - 2))},
                       {"markdown", pick(words) + " " + pick(words)}});
      }
    }
    ASSERT_TRUE(apply_batch(s, ops, rng() % 2 ? "user" : "agent:helper", std::nullopt));
  }
}

// Everything the indexes could change: day pages (today's with its overdue lists), the task
// lists and searches of every size, through the dispatcher's JSON.
json planner_reads(Store& s) {
  json out = json::object();
  const Date today = date_of(s.read_clock().at);
  for (int d = -14; d <= 14; ++d) {
    const std::string date = format_date(add_days(today, d));
    out["day " + date] = call(s, "dayGet", {{"date", date}});
  }
  out["overdue"] = call(s, "tasksList", {{"kind", "overdue"}});
  out["unscheduled"] = call(s, "tasksList", {{"kind", "unscheduled"}});
  for (const char* status : {"todo", "done"}) {
    out[std::string("range ") + status] =
        call(s, "tasksList", {{"kind", "range"}, {"from", "2026-02-01"}, {"to", "2026-04-01"}, {"status", status}});
  }
  out["range"] = call(s, "tasksList", {{"kind", "range"}, {"from", "2026-02-01"}, {"to", "2026-04-01"}});
  for (const char* query : {"budget", "budget review", "review bud", "café", "CAFÉ", "tea", "日本", "an", "bank 1"}) {
    for (int limit : {1, 3, 10, 50, 200}) {
      out[std::string("search ") + query + " " + std::to_string(limit)] =
          call(s, "search", {{"query", query}, {"limit", limit}});
    }
  }
  return out;
}

TEST(AuxIndexes, ResultsAreTheSameWithAndWithoutThem) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Store s = memory_planner(kNow);
    fill_random_planner(s, seed);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GT(count_rows(s, "SELECT COUNT(*) FROM tasks WHERE status = 'done' AND deleted_at IS NULL"), 30);
    ASSERT_GT(count_rows(s, "SELECT COUNT(*) FROM tasks WHERE source = 'routine'"), 10);

    const json with = planner_reads(s);
    EXPECT_GT(with["overdue"].size(), 5u);
    EXPECT_FALSE(with["search budget 200"].empty());
    ASSERT_TRUE(drop_aux_indexes(s));
    const json without = planner_reads(s);
    ASSERT_TRUE(create_aux_indexes(s));
    const json again = planner_reads(s);
    for (const auto& [key, value] : with.items()) {
      EXPECT_EQ(value, without[key]) << key;
      EXPECT_EQ(value, again[key]) << key;
    }
  }
}

// Search finds its first hits by walking the live tasks when candidates are many, and loads the
// candidates one by one when they are few or sit at the end of the order. Each way gives what the
// scan gives.
TEST(AuxIndexes, SearchGivesTheScansHitsWhicheverWayItFindsThem) {
  struct Case {
    const char* name;
    int tasks;          // live tasks, one a day going back from today, then undated ones
    int candidates;     // how many hold the word
    bool at_the_end;    // the candidates are the oldest and undated tasks
  };
  const Case cases[] = {
      {"few candidates: sorted by the database", 400, 12, false},
      {"few candidates among the oldest: sorted by the database", 400, 60, true},
      {"many candidates: the walk", 1200, 400, false},
      {"many candidates among the oldest: the walk runs out of steps, then one by one", 2000, 260, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Store s = memory_planner(kNow);
    exec_sql(s, "BEGIN");
    for (int i = 0; i < c.tasks; ++i) {
      const bool candidate = c.at_the_end ? i >= c.tasks - c.candidates : i % (c.tasks / c.candidates) == 0;
      std::optional<std::string> date;
      if (i < c.tasks * 3 / 4) date = format_date(add_days(Date{2026, 3, 10}, -i / 2));
      Task t = task("t-" + std::to_string(10000 + i), candidate ? "Pay the gas BILL" : "Pay the rent", date, (i * 7) % 13);
      // Candidates of the full-text table that the term test refuses (non-ASCII letters differ).
      if (candidate && i % 5 == 0) t.title = "PAY THE GAS BILL ÉTÉ";
      put(s, t);
    }
    exec_sql(s, "COMMIT");
    for (const char* query : {"gas bill", "bill été"}) {
      for (int limit : {1, 10, 50, 200}) {
        auto full_text = run_search_via(s, query, limit, SearchPath::FullText);
        auto scan = run_search_via(s, query, limit, SearchPath::Scan);
        ASSERT_TRUE(full_text && scan);
        EXPECT_EQ(search_hits_to_json(*full_text), search_hits_to_json(*scan)) << query << " " << limit;
      }
    }
  }
}

// A file as a build without these indexes (or another program) leaves it, and one as an earlier
// build left it, with an index this build replaced.
TEST(AuxIndexes, AFileWithoutThemOrWithRetiredOnesOpensGainsThemAndReadsTheSame) {
  struct Case {
    const char* name;
    const char* leave;  // run on the file after the indexes were dropped
  };
  const Case cases[] = {
      {"without them", ""},
      {"with a retired one",
       "CREATE INDEX aux_tasks_overdue ON tasks(scheduled_date, sort_order, id) WHERE deleted_at IS NULL AND "
       "status = 'todo' AND source != 'routine' AND scheduled_date IS NOT NULL"},
  };
  ASSERT_EQ(retired_aux_indexes().size(), 1u);
  ASSERT_EQ(retired_aux_indexes()[0], "aux_tasks_overdue");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const auto file = dir.path() / "q.db";
    json before;
    {
      Store s = open_file_store(file, kNow);
      fill_random_planner(s, 7);
      ASSERT_FALSE(HasFatalFailure());
      ASSERT_TRUE(drop_aux_indexes(s));
      exec_sql(s, c.leave);
      before = planner_reads(s);
    }
    CapturedWarnings warnings;
    Store s = open_file_store(file, clock_at(2026, 3, 10, 18, 0, 0));
    EXPECT_EQ(aux_present(s), aux_all());
    EXPECT_TRUE(warnings.lines().empty());
    EXPECT_EQ(planner_reads(s), before);
  }
}

// ---- What a store knows of them ------------------------------------------------------------------

// 200 live tasks, every other one holding "bill": a two-character search of them walks the live
// tasks when the file has the index for it.
void put_bills(Store& s) {
  exec_sql(s, "BEGIN");
  for (int i = 0; i < 200; ++i) {
    put(s, task("t-" + std::to_string(10000 + i), i % 2 ? "Pay the bill" : "Pay rent",
                format_date(add_days(Date{2026, 3, 10}, -i / 3)), i % 7));
  }
  exec_sql(s, "COMMIT");
}

// What one search reads: its hits, whether it walked the index and whether it listed the indexes.
struct SearchSeen {
  json hits;
  bool walked = false;
  bool listed_indexes = false;
};

SearchSeen search_bills(Store& s) {
  StatementLog log;
  sqlite3_trace_v2(s.db(), SQLITE_TRACE_STMT, &StatementLog::on_statement, &log);
  SearchSeen seen;
  seen.hits = call(s, "search", {{"query", "bi"}, {"limit", 20}});
  sqlite3_trace_v2(s.db(), 0, nullptr, nullptr);
  auto ran = [&](std::string_view piece) {
    return std::any_of(log.texts.begin(), log.texts.end(),
                       [&](const std::string& sql) { return sql.find(piece) != std::string::npos; });
  };
  seen.walked = ran("INDEXED BY aux_tasks_live_order");
  seen.listed_indexes = ran("index_list") || ran("sqlite_schema");
  return seen;
}

std::string live_order_index_sql() {
  for (const AuxIndex& ix : aux_indexes()) {
    if (ix.name == AUX_TASKS_LIVE_ORDER) return std::string(ix.sql);
  }
  return {};
}

// Search learns whether the file has the index its walk goes by once, and again only after the
// schema changed, whoever changed it: this store or another program, while the store is open.
// Each search then goes the way the file allows, with the same hits.
TEST(AuxIndexes, SearchLearnsOfTheWalksIndexOnceAndAgainAfterEachChangeOfTheSchema) {
  ScratchDir dir;
  const auto file = dir.path() / "q.db";
  Store s = open_file_store(file, kNow);
  put_bills(s);
  ASSERT_FALSE(HasFatalFailure());
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  auto other_runs = [&](const std::string& sql) {
    return [&, sql] { EXPECT_EQ(sqlite3_exec(other, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; };
  };
  const json want = search_bills(s).hits;
  ASSERT_EQ(want.size(), 20u);

  struct Step {
    const char* name;
    std::function<void()> change;
    bool walks;
    bool lists_indexes;
  };
  const Step steps[] = {
      {"nothing changed", [] {}, true, false},
      {"another program writes a task", other_runs("UPDATE tasks SET sort_order = sort_order WHERE id = 't-10001'"),
       true, false},
      {"another program drops the index", other_runs("DROP INDEX aux_tasks_live_order"), false, true},
      {"nothing changed since", [] {}, false, false},
      {"another program makes it again", other_runs(live_order_index_sql()), true, true},
      {"this store drops them", [&] { EXPECT_TRUE(drop_aux_indexes(s)); }, false, true},
      {"this store makes them again", [&] { EXPECT_TRUE(create_aux_indexes(s)); }, true, true},
      {"another program adds a table", other_runs("CREATE TABLE other_programs_own (x)"), true, true},
      {"nothing changed since", [] {}, true, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    const SearchSeen seen = search_bills(s);
    EXPECT_EQ(seen.hits, want);
    EXPECT_EQ(seen.walked, step.walks);
    EXPECT_EQ(seen.listed_indexes, step.lists_indexes);
  }
  sqlite3_close(other);
}

// What a search learns inside a write transaction is not kept: a rollback takes that schema back,
// and its cookie can come again with another schema, one without the index.
TEST(AuxIndexes, SearchKeepsNothingItLearnedInAWriteTransaction) {
  Store s = memory_planner(kNow);
  put_bills(s);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(drop_aux_indexes(s));
  const json want = search_bills(s).hits;

  exec_sql(s, "BEGIN IMMEDIATE");
  exec_sql(s, live_order_index_sql());
  const int64_t cookie_in_the_transaction = count_rows(s, "PRAGMA schema_version");
  SearchSeen seen = search_bills(s);
  EXPECT_EQ(seen.hits, want);
  EXPECT_TRUE(seen.walked);
  exec_sql(s, "ROLLBACK");
  exec_sql(s, "CREATE TABLE other_schema (x)");
  ASSERT_EQ(count_rows(s, "PRAGMA schema_version"), cookie_in_the_transaction);

  seen = search_bills(s);
  EXPECT_EQ(seen.hits, want);
  EXPECT_FALSE(seen.walked);
}

// ---- When they cannot be made --------------------------------------------------------------------

// Another connection takes the write lock for 4 s just as the open comes to the indexes (the
// migration has its own lock by then). The open waits the busy timeout, writes a warning and
// succeeds without them; the next open adds them.
std::mutex g_hold_mutex;
std::condition_variable g_hold_cv;
bool g_hold_wanted = false, g_hold_taken = false;

int on_open_statement(unsigned, void*, void*, void* text) {
  // The open lists the table's indexes before it takes the write lock to make the missing ones.
  if (std::string_view(static_cast<const char*>(text)).find("index_list") == std::string_view::npos) return 0;
  std::unique_lock lock(g_hold_mutex);
  if (g_hold_wanted) return 0;
  g_hold_wanted = true;
  g_hold_cv.notify_all();
  g_hold_cv.wait(lock, [] { return g_hold_taken; });
  return 0;
}

int watch_new_connection(sqlite3* db, const char**, const struct sqlite3_api_routines*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, on_open_statement, nullptr);
  return SQLITE_OK;
}

TEST(AuxIndexes, OpenWhileTheOtherProgramHoldsTheWriteLockStillOpens) {
  ScratchDir dir;
  const auto file = dir.path() / "q.db";
  json before;
  {
    Store s = open_file_store(file, kNow);
    fill_random_planner(s, 11);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(drop_aux_indexes(s));
    before = call(s, "dayGet", {{"date", "2026-03-10"}});
  }
  std::thread other([&] {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    {
      std::unique_lock lock(g_hold_mutex);
      g_hold_cv.wait(lock, [] { return g_hold_wanted; });
    }
    EXPECT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    {
      std::lock_guard lock(g_hold_mutex);
      g_hold_taken = true;
    }
    g_hold_cv.notify_all();
    std::this_thread::sleep_for(std::chrono::seconds(4));
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  });

  CapturedWarnings warnings;
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(watch_new_connection));
  const auto started = std::chrono::steady_clock::now();
  auto opened = open_store(file, fixed_clock(kNow));
  const auto waited = std::chrono::steady_clock::now() - started;
  sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(watch_new_connection));
  other.join();

  ASSERT_TRUE(opened) << format_core_error(opened.error());
  EXPECT_GE(waited, std::chrono::milliseconds(2900));
  ASSERT_EQ(warnings.lines().size(), 1u);
  EXPECT_EQ(warnings.lines()[0], "cannot create the auxiliary indexes: db: database is locked");
  EXPECT_TRUE(aux_present(*opened).empty());
  EXPECT_EQ(call(*opened, "dayGet", {{"date", "2026-03-10"}}), before);

  Store next = open_file_store(file, kNow);
  EXPECT_EQ(aux_present(next), aux_all());
  EXPECT_EQ(warnings.lines().size(), 1u);
}

TEST(AuxIndexes, ReadOnlyOrFullDatabaseIsAWarningAndTheStoreWorks) {
  struct Case {
    const char* name;
    const char* setup;
    const char* warning;
  };
  const Case cases[] = {
      {"read-only", "PRAGMA query_only = 1", "cannot create the auxiliary indexes: db: attempt to write a readonly database"},
      // VACUUM first: the pages of the dropped indexes would otherwise be used again.
      {"full", "VACUUM; PRAGMA max_page_count = 1", "cannot create the auxiliary indexes: db: database or disk is full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Store s = memory_planner(kNow);
    put(s, task("t-overdue-1", "Old open task", "2026-03-01", 1));
    ASSERT_TRUE(drop_aux_indexes(s));
    const json before = call(s, "tasksList", {{"kind", "overdue"}});
    exec_sql(s, c.setup);
    CapturedWarnings warnings;
    ensure_aux_indexes(s);
    ASSERT_EQ(warnings.lines().size(), 1u);
    EXPECT_EQ(warnings.lines()[0], c.warning);
    EXPECT_TRUE(aux_present(s).empty());
    EXPECT_FALSE(s.in_transaction());
    EXPECT_EQ(call(s, "tasksList", {{"kind", "overdue"}}), before);
  }
}

TEST(Warnings, DefaultSinkWritesOneLineToStderr) {
  WarningSink previous = set_warning_sink({});
  ::testing::internal::CaptureStderr();
  warn("something to look at");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[quillary] warning: something to look at\n");
  set_warning_sink(std::move(previous));
}

}  // namespace
}  // namespace quillary
