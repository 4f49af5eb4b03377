// Seeded, bounded random tests of the operation reader, the dispatcher and undo/redo: no input
// crashes, a refused call leaves the file as it was, and any batch that commits can be undone and
// redone back to exactly the state it started from.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <string>
#include <vector>

#include "journal_test_support.hpp"
#include "quillary/dispatch.hpp"
#include "quillary/json.hpp"
#include "quillary/op_records.hpp"
#include "quillary/records.hpp"

using namespace quillary;
using namespace quillary::testing;
using nlohmann::json;

namespace {

class Gen {
 public:
  explicit Gen(uint32_t seed) : rng_(seed) {}

  // Draws uniformly from 0 to n-1, so n must be at least 1; `pick` therefore needs a non-empty
  // vector.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return below(100) < percent; }
  // Draws one element at random from the vector.
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(below(static_cast<int>(v.size())))];
  }

  // Any JSON value, nesting at most `depth` levels.
  json any(int depth) {
    // Above depth 0 all ten cases are possible, including objects (7, 8) and arrays (default). At
    // depth 0 only cases 0 to 6 can come up, all of them scalars, which ends the recursion.
    switch (below(depth > 0 ? 10 : 7)) {
      case 0: return nullptr;
      case 1: return chance(50);
      // Integer edge cases: the signed 64-bit limits, the unsigned maximum, and 2^63, one past
      // INT64_MAX, which fits only as an unsigned number.
      case 2: return pick(std::vector<json>{json(0), json(-1), json(5), json(INT64_MIN), json(INT64_MAX),
                                            json(UINT64_MAX), json(9223372036854775808ULL)});
      // Floats include one with an integral value (3.0), negative zero and a very large magnitude,
      // to probe readers that expect integers.
      case 3: return pick(std::vector<json>{json(2.5), json(3.0), json(-0.0), json(1e300)});
      case 4:
      case 5: return text();
      // Strings that look like operation types or fields, so they can land where those are read.
      case 6: return pick(std::vector<json>{json("task.add"), json("note.write"), json("range"), json("user")});
      case 7:
      case 8: {
        json o = json::object();
        const int n = below(5);
        // Keys are drawn with repeats and later ones overwrite earlier ones, so an object can have
        // fewer than `n` members.
        for (int i = 0; i < n; ++i) o[key()] = any(depth - 1);
        return o;
      }
      default: {
        json a = json::array();
        const int n = below(4);
        for (int i = 0; i < n; ++i) a.push_back(any(depth - 1));
        return a;
      }
    }
  }

  std::string text() {
    // The texts include an empty string, a 600-character run and, given an explicit length of 8,
    // one with an embedded NUL byte that a plain C string would cut short.
    static const std::vector<std::string> texts = {
        "", " ", "x", "Buy milk", "2026-03-10", "2026-02-30", "09:00", "25:00", "\xe6\x97\xa5\xe6\x9c\xac",
        "task-001", "agent:Claude", "agent: ", "user", "system", "\"quoted\"\n", std::string(600, 'a'),
        std::string("nul\0byte", 8)};
    return pick(texts);
  }

  std::string key() {
    // Mostly real member names of operations and methods, plus a case variant of `type`, an
    // unknown name and the empty key.
    static const std::vector<std::string> keys = {
        "type", "task", "id", "title", "note", "patch", "ids", "routine", "cadence", "date", "mode",
        "markdown", "expectedRev", "status", "scheduledDate", "startTime", "endTime", "sourceRef",
        "weekdayMask", "monthdayMask", "ops", "actor", "label", "kind", "from", "to", "query", "limit",
        "batchId", "actorKind", "afterChangeId", "contentMd", "zzz", "Type", ""};
    return pick(keys);
  }

  // An operation that is usually well formed, over a small pool of ids so that operations meet.
  json op() {
    // The pools are small and overlap with the seeded rows, so updates and deletes often hit
    // existing tasks and adds often reuse ids already taken.
    static const std::vector<json> task_ids = {"task-001", "task-002", "task-003", "new-0001", "new-0002", "x"};
    static const std::vector<json> routine_ids = {"rout-001", "rout-new", "nope-01"};
    static const std::vector<json> titles = {"Walk", "  Tidy up  ", "", "\xe6\x97\xa5\xe6\x9c\xac", json(5)};
    static const std::vector<json> dates = {"2026-03-10", "2026-03-11", "2026-03-09", nullptr, "2026-02-30"};
    static const std::vector<json> times = {"09:00", "10:30", nullptr, "9:00"};
    json o;
    // Eight cases, one for each operation type.
    switch (below(8)) {
      case 0: {
        json t = {{"title", pick(titles)}};
        if (chance(50)) t["id"] = pick(task_ids);
        if (chance(50)) t["scheduledDate"] = pick(dates);
        if (chance(30)) t["startTime"] = pick(times);
        if (chance(20)) t["endTime"] = pick(times);
        if (chance(20)) t["sourceRef"] = "ref-1";
        o = {{"type", "task.add"}, {"task", t}};
        break;
      }
      case 1: {
        json p = json::object();
        if (chance(50)) p["title"] = pick(titles);
        if (chance(40)) p["status"] = pick(std::vector<json>{"done", "todo", "open"});
        if (chance(40)) p["scheduledDate"] = pick(dates);
        if (chance(30)) p["startTime"] = pick(times);
        if (chance(20)) p["note"] = "a note";
        o = {{"type", "task.update"}, {"id", pick(task_ids)}, {"patch", p}};
        break;
      }
      case 2: o = {{"type", "task.delete"}, {"id", pick(task_ids)}}; break;
      case 3: {
        json ids = json::array();
        // Zero to three ids, with repeats possible.
        for (int i = below(4); i > 0; --i) ids.push_back(pick(task_ids));
        o = {{"type", "task.reorder"}, {"ids", ids}};
        break;
      }
      case 4: {
        json r = {{"title", pick(titles)}, {"cadence", pick(std::vector<json>{"daily", "weekly", "Daily"})}};
        if (chance(50)) r["id"] = pick(routine_ids);
        if (chance(30)) r["weekdayMask"] = pick(std::vector<json>{3, 127, 128, -1});
        o = {{"type", "routine.add"}, {"routine", r}};
        break;
      }
      case 5: {
        json p = json::object();
        if (chance(60)) p["title"] = pick(titles);
        if (chance(30)) p["startTime"] = pick(times);
        o = {{"type", "routine.update"}, {"id", pick(routine_ids)}, {"patch", p}};
        break;
      }
      case 6: o = {{"type", "routine.delete"}, {"id", pick(routine_ids)}}; break;
      default: {
        o = {{"type", "note.write"},
             {"date", pick(dates)},
             {"mode", pick(std::vector<json>{"append", "replace", "prepend"})},
             {"markdown", pick(std::vector<json>{"", "- called Ann", "# Plan"})}};
        // `3.0` is a float where a revision number is expected.
        if (chance(50)) o["expectedRev"] = pick(std::vector<json>{0, 1, 2, 3.0});
        break;
      }
    }
    // The extra key may be `type` or another real member, which would overwrite it with a random
    // value.
    if (chance(5)) o[key()] = any(1);  // an extra member somewhere
    return o;
  }

 private:
  // The only randomness. The same seed always replays the same inputs, so a failure can be
  // reproduced.
  std::mt19937 rng_;
};

// A planner with a few tasks, a routine with today's instance, and a note.
Store seeded_planner() {
  // The clock is fixed at 09:00 so every written stamp is predictable.
  Store s = memory_planner(clock_at(2026, 3, 10, 9));
  for (int i = 1; i <= 3; ++i) {
    Task t = make_task("task-00" + std::to_string(i), "Task " + std::to_string(i), "2026-03-10", i);
    EXPECT_TRUE(insert_task(s, t));
  }
  Routine r = make_routine("rout-001", "Stretch");
  EXPECT_TRUE(upsert_routine(s, r));
  // This task stands as the routine's instance for the seeded day: it is marked as coming from the
  // routine and created by the system actor.
  Task inst = make_task("inst-001", "Stretch", "2026-03-10", 9);
  inst.source = "routine";
  inst.source_ref = "rout-001";
  inst.created_by = inst.updated_by = "system";
  EXPECT_TRUE(insert_task(s, inst));
  // The note starts at revision 2, so fuzzed `expectedRev` values sometimes match and sometimes
  // conflict.
  EXPECT_TRUE(upsert_note(s, Note{"2026-03-10", "Morning", 2, "2026-03-10 08:00:00", "user"}));
  return s;
}

// The planner's content as undo promises to bring it back: tasks and routines without their
// update stamps, notes by their text only.
std::string content(Store& s) {
  // Each line is one task, routine or note, in id or date order, so two snapshots compare equal as
  // plain strings.
  std::string out;
  auto tasks = select_tasks_where(s, "ORDER BY id");
  EXPECT_TRUE(tasks);
  for (const Task& t : *tasks) {
    json j = task_to_json(t);
    // The update stamps are dropped because undo and redo restamp rows with the current clock and
    // actor.
    j.erase("updatedAt");
    j.erase("updatedBy");
    out += dump_json(j) + "\n";
  }
  auto st = s.prepare("SELECT id FROM routines ORDER BY id");
  std::vector<std::string> ids;
  while (st && *st->step()) ids.push_back(*st->column_text(0));
  // Replacing the finished statement releases it before `load_routine` runs its own queries on the
  // same store.
  st = Statement();
  for (const auto& id : ids) out += dump_json(routine_to_json(**load_routine(s, id))) + "\n";
  // Notes with empty text are skipped, so a note emptied by undo matches one that was never
  // written.
  auto notes = s.prepare("SELECT date, content_md FROM notes WHERE content_md <> '' ORDER BY date");
  while (notes && *notes->step()) out += *notes->column_text(0) + "=" + *notes->column_text(1) + "\n";
  return out;
}

// 20,000 inputs, about half of them near-valid operations and half arbitrary JSON up to four
// levels deep.
TEST(Fuzz, OperationReaderNeverCrashesAndRoundTrips) {
  Gen g(20260310);
  int parsed = 0;
  for (int i = 0; i < 20000; ++i) {
    const json input = g.chance(50) ? g.op() : g.any(4);
    auto op = parse_op(input);
    if (!op) {
      // Every refusal must carry a message.
      EXPECT_FALSE(op.error().empty()) << input.dump();
      continue;
    }
    ++parsed;
    // What was read writes back to a form that reads as the same operation.
    auto again = parse_op(op_to_json(*op));
    ASSERT_TRUE(again) << input.dump() << " -> " << again.error();
    EXPECT_EQ(*again, *op) << input.dump();
  }
  // Guards against the generator drifting so that almost nothing parses and the round-trip check
  // stops testing anything.
  EXPECT_GT(parsed, 1000);
}

TEST(Fuzz, DispatchNeverCrashesAndRefusalsChangeNothing) {
  Gen g(7);
  Store s = seeded_planner();
  // Starts from the dispatcher's own method list, then adds near-miss names: a case variant, a
  // trailing space, the empty name, `apply` with an embedded NUL (length 7), and an all-lowercase
  // variant of a real name.
  std::vector<std::string> methods(dispatch_methods().begin(), dispatch_methods().end());
  // backupNow writes beside the file and is covered elsewhere; this planner is in memory anyway.
  methods.insert(methods.end(), {"DayGet", "undo ", "", std::string("apply\0x", 7), "exportjson"});
  int refused = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string method = g.pick(methods);
    json params;
    // About 70% of `apply` calls get zero to three generated operations, sometimes with a real or
    // unknown actor. All other calls get arbitrary JSON.
    if (method == "apply" && g.chance(70)) {
      json ops = json::array();
      for (int k = g.below(4); k > 0; --k) ops.push_back(g.op());
      params = {{"ops", ops}};
      if (g.chance(30)) params["actor"] = g.pick(std::vector<json>{"user", "agent:fuzz", "system", "bot"});
    } else {
      params = g.any(3);
      // Removing a random key from an object turns some valid argument records into ones missing a
      // field.
      if (params.is_object() && g.chance(40)) params.erase(g.key());
    }
    // A full table dump is taken only on every tenth call to keep the test quick; the change
    // counter below is checked on every call.
    const std::string before = (i % 10 == 0) ? dump_tables(s) : std::string();
    // `sqlite3_total_changes64` counts rows written on this connection, so an unchanged value
    // means the call wrote nothing.
    const int64_t changes_before = sqlite3_total_changes64(s.db());
    auto r = dispatch(s, method, params);
    // No call may leave a transaction open, whether it succeeded or failed.
    EXPECT_FALSE(s.in_transaction()) << method << " " << params.dump();
    if (r) {
      (void)dump_json(*r);  // every answer serializes
      continue;
    }
    // Only these three codes are held to changing nothing. Other failures, such as conflicts or
    // database errors, are not counted here.
    if (r.error().code == ErrorCode::invalid_args || r.error().code == ErrorCode::unknown_method ||
        r.error().code == ErrorCode::invalid_actor) {
      ++refused;
      EXPECT_EQ(sqlite3_total_changes64(s.db()), changes_before) << method << " " << params.dump();
      if (!before.empty()) {
        EXPECT_EQ(dump_tables(s), before) << method << " " << params.dump();
      }
    }
  }
  EXPECT_GT(refused, 500);
}

TEST(Fuzz, EveryCommittedBatchUndoesAndRedoesExactly) {
  Gen g(42);
  Store s = seeded_planner();
  int batches = 0;
  for (int i = 0; i < 400; ++i) {
    // Each round gets its own clock value: i/60 and i%60 are passed as the last two arguments, so
    // i = 125 passes 2 and 5, and no two rounds below 400 share a pair.
    s.set_clock(fixed_clock(clock_at(2026, 3, 10, 9, i / 60, i % 60)));
    json ops = json::array();
    // One to five operations per batch, about 30% of them by an agent actor.
    for (int k = 1 + g.below(5); k > 0; --k) ops.push_back(g.op());
    const std::string actor = g.chance(30) ? "agent:fuzz" : "user";
    const std::string start = content(s);
    // `apply` itself must succeed even when every operation in it fails.
    auto applied = dispatch(s, "apply", {{"ops", ops}, {"actor", actor}});
    ASSERT_TRUE(applied) << format_core_error(applied.error());
    // A null batch id means nothing committed, and the content must match the snapshot taken
    // before the call.
    if ((*applied)["batchId"].is_null()) {
      EXPECT_EQ(content(s), start) << ops.dump();
      continue;
    }
    ++batches;
    const std::string batch = (*applied)["batchId"];
    const std::string after = content(s);

    // Undo by batch id must bring back the starting content exactly.
    auto undone = dispatch(s, "undo", {{"batchId", batch}});
    ASSERT_TRUE(undone) << format_core_error(undone.error()) << "\n" << ops.dump();
    EXPECT_EQ(content(s), start) << ops.dump();

    // Redo picks its stack by actor kind, from the actor that applied the batch. Right after the
    // undo, that stack's top is this batch.
    auto redone = dispatch(s, "redo", {{"actorKind", actor == "user" ? "user" : "agent"}});
    ASSERT_TRUE(redone) << format_core_error(redone.error()) << "\n" << ops.dump();
    EXPECT_EQ((*redone)["batchId"], batch);
    EXPECT_EQ(content(s), after) << ops.dump();
  }
  // Ensures enough batches actually commit for the undo and redo checks to mean something.
  EXPECT_GT(batches, 100);
}

// A batch whose one large operation hits a full file in the middle of its writes loses that
// operation whole and keeps the others; nothing of it is half-written.
TEST(Fuzz, PageLimitInTheMiddleOfABatchLeavesNothingHalfApplied) {
  Store s = memory_planner();
  // VACUUM compacts the file so the page count is the smallest it can be, and the limit below
  // gives exactly 24 pages of room.
  exec_sql(s, "VACUUM");
  const int64_t pages = count_rows(s, "PRAGMA page_count");
  // 24 free pages hold the three small tasks but not the 400,000-byte note.
  exec_sql(s, "PRAGMA max_page_count = " + std::to_string(pages + 24));
  auto add = [](std::string id, std::string note) {
    return json{{"type", "task.add"}, {"task", {{"id", id}, {"title", "T " + id}, {"note", note}}}};
  };
  json ops = json::array({add("small-1", "a"), add("small-2", "b"), add("huge-01", std::string(400000, 'n')),
                          add("small-3", "c")});
  // The full-file failure at index 2 is reported in that operation's result; the batch still
  // commits the others.
  auto r = dispatch(s, "apply", {{"ops", ops}});
  ASSERT_TRUE(r) << format_core_error(r.error());
  const json& results = (*r)["results"];
  EXPECT_TRUE(results[0]["ok"]);
  EXPECT_TRUE(results[1]["ok"]);
  EXPECT_EQ(dump_json(results[2]),
            R"({"error":{"code":"db","message":"database or disk is full"},"index":2,"ok":false})");
  EXPECT_TRUE(results[3]["ok"]);
  // Only the three small tasks exist, and each left exactly one change row and one search
  // reference.
  EXPECT_EQ(count_rows(s, "SELECT count(*) FROM tasks"), 3);
  EXPECT_EQ(count_rows(s, "SELECT count(*) FROM tasks WHERE id = 'huge-01'"), 0);
  EXPECT_EQ(count_rows(s, "SELECT count(*) FROM changes"), 3);
  EXPECT_EQ(count_rows(s, "SELECT count(*) FROM search_ref"), 3);
  // None of the huge note's text reached the full-text index.
  EXPECT_EQ(count_rows(s, "SELECT count(*) FROM search_fts WHERE search_fts MATCH 'nnnnnn'"), 0);
  // The failure did not leave a transaction open.
  EXPECT_FALSE(s.in_transaction());

}

}  // namespace
