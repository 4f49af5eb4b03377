#include "quillary/search.hpp"

#include <gtest/gtest.h>

#include "quillary/text.hpp"

#include <random>
#include <string>
#include <vector>

namespace quillary {
namespace {

using Terms = std::vector<std::string>;

TEST(SearchTerms, SplitsAtUnicodeWhiteSpaceAndFoldsAsciiOnly) {
  EXPECT_EQ(search_terms("  Buy\tMILK\u3000Café\u00A0ÉCOLE\n"), (Terms{"buy", "milk", "café", "École"}));
  EXPECT_TRUE(search_terms("").empty());
  EXPECT_TRUE(search_terms(" \n\t\u2028 ").empty());
  // U+FEFF is not white space: it stays part of the word.
  EXPECT_EQ(search_terms("a\uFEFFb"), (Terms{"a\uFEFFb"}));
}

TEST(SearchTerms, PathChoiceCountsCodePoints) {
  EXPECT_TRUE(needs_scan(search_terms("to buy")));
  EXPECT_FALSE(needs_scan(search_terms("buy milk")));
  EXPECT_TRUE(needs_scan(search_terms("éé")));      // two characters, four bytes
  EXPECT_FALSE(needs_scan(search_terms("日本語")));  // three characters
  EXPECT_TRUE(needs_scan(search_terms("milk 本")));
}

TEST(SearchTerms, MatchTextQuotesEveryTerm) {
  EXPECT_EQ(fts_match_text({"buy", "milk"}), "\"buy\" AND \"milk\"");
  EXPECT_EQ(fts_match_text({"o\"k", "\"\""}), "\"o\"\"k\" AND \"\"\"\"\"\"");
  EXPECT_EQ(fts_match_text({"near(", "or", "*x"}), "\"near(\" AND \"or\" AND \"*x\"");
}

TEST(SearchTerms, ContainsAllTermsFoldsAsciiOnly) {
  struct Case { const char* text; Terms terms; bool want; };
  const Case cases[] = {
      {"buy MILK", {"milk"}, true},
      {"buy MILK", {"milk", "buy"}, true},
      {"buy MILK", {"milk", "bread"}, false},
      {"CAFÉ au lait", {"café"}, false},
      {"café au lait", {"café"}, true},
      {"title\nnote", {"title\nnote"}, true},
      {"title\nnote", {"enot"}, false},
      {"", {"a"}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(contains_all_terms(c.text, c.terms), c.want) << c.text;
}

TEST(SearchSnippet, WindowAndEllipsesCountCodePoints) {
  const std::string twenty(20, 'x');
  // Match at position 20: window starts at 0, no leading ellipsis.
  EXPECT_EQ(snippet_around_match(twenty + "milk", "milk"), twenty + "milk");
  // Match at position 21: one character cut, leading ellipsis.
  EXPECT_EQ(snippet_around_match("y" + twenty + "milk", "milk"), "…" + twenty + "milk");
  // Multi-byte characters before the match count one each.
  const std::string accents = "ééééééééééééééééééééé";  // 21 code points, 42 bytes
  EXPECT_EQ(snippet_around_match(accents + "milk", "milk"), "…" + accents.substr(2) + "milk");
  // 60 characters after the match fit, 61 do not.
  const std::string sixty(60, 'z');
  EXPECT_EQ(snippet_around_match("milk" + sixty, "milk"), "milk" + sixty);
  EXPECT_EQ(snippet_around_match("milk" + sixty + "!", "milk"), "milk" + sixty + "…");
  const std::string cjk60 = [] { std::string s; for (int i = 0; i < 60; ++i) s += "本"; return s; }();
  EXPECT_EQ(snippet_around_match("milk" + cjk60 + "本", "milk"), "milk" + cjk60 + "…");
}

TEST(SearchSnippet, NormalisesWhiteSpaceKeepsCase) {
  EXPECT_EQ(snippet_around_match("Buy\n\n  MILK\ttoday ", "milk"), "Buy MILK today");
  // With the first term absent the window starts at 0.
  EXPECT_EQ(snippet_around_match("abc", "zzz"), "abc");
  // Invalid UTF-8 bytes count one each and never split a sequence.
  std::string bad = std::string(25, 'a') + "\xFF" + "milk";
  std::string s = snippet_around_match(bad, "milk");
  EXPECT_EQ(s, "…" + std::string(19, 'a') + "\xFF" + "milk");
}

TEST(SearchNoteTitle, MarkersCheckboxAndLength) {
  struct Case { const char* content; const char* want; };
  const std::string long_line(100, 'w');
  const Case cases[] = {
      {"## Plan for Monday\nrest", "Plan for Monday"},
      {"- [x] call the bank", "call the bank"},
      {"#\n- [ ] water the plants", "water the plants"},
      {"---\n>", "2026-03-02"},
      {"", "2026-03-02"},
      {"  > * + - [X]  done thing  \r\nnext", "done thing"},
      {"[ ][ ] twice", "[ ] twice"},
      {"\r\n\r\nplain\r\n", "plain"},
      {"#hashtag", "hashtag"},
  };
  for (const Case& c : cases) EXPECT_EQ(note_title(c.content, "2026-03-02"), c.want) << c.content;
  EXPECT_EQ(note_title(long_line, "d"), std::string(80, 'w'));
  std::string cjk;
  for (int i = 0; i < 90; ++i) cjk += "字";
  EXPECT_EQ(note_title(cjk, "d"), cjk.substr(0, 80 * 3));
}

}  // namespace
}  // namespace quillary

// ---- Searching a planner ----

#include "reads_test_support.hpp"
#include "aux_indexes.hpp"
#include "search_sql.hpp"

namespace quillary {
namespace {

using namespace quillary::testing;

std::vector<std::string> keys(const std::vector<SearchHit>& hits) {
  std::vector<std::string> out;
  for (const SearchHit& h : hits) out.push_back(h.kind + ":" + (h.id ? *h.id : h.date.value_or("?")));
  return out;
}

class SearchStore : public ::testing::Test {
 protected:
  void SetUp() override { store_.emplace(memory_planner(clock_at(2026, 3, 2))); }
  Store& s() { return *store_; }
  std::vector<SearchHit> search(std::string_view q, std::optional<int64_t> limit = std::nullopt,
                                SearchPath path = SearchPath::Auto) {
    auto r = run_search_via(s(), q, limit, path);
    if (!r) {
      ADD_FAILURE() << format_core_error(r.error());
      return {};
    }
    return *r;
  }
  std::optional<Store> store_;
};

TEST_F(SearchStore, CaseFoldingIsAsciiOnly) {
  put(s(), task("t-milk-001", "buy MILK", "2026-03-02"));
  put_note(s(), "2026-03-01", "Le CAFÉ est fermé");
  auto milk = search("Milk");
  ASSERT_EQ(keys(milk), (std::vector<std::string>{"task:t-milk-001"}));
  EXPECT_EQ(milk[0].title, "buy MILK");
  EXPECT_EQ(milk[0].snippet, "buy MILK");
  EXPECT_EQ(milk[0].status, "todo");
  EXPECT_EQ(milk[0].date, "2026-03-02");
  // The full-text table offers the note (it folds É), the term test refuses it.
  EXPECT_TRUE(search("café").empty());
  EXPECT_EQ(keys(search("CAFÉ")), (std::vector<std::string>{"note:2026-03-01"}));
}

TEST_F(SearchStore, PathsAndQuotes) {
  put(s(), task("t-buy-0001", "to buy: bread", "2026-03-02"));
  put(s(), task("t-buy-0002", "buy milk", "2026-03-02", 1));
  put(s(), task("t-quote-01", "say \"hi\" there"));
  EXPECT_TRUE(needs_scan(search_terms("to buy")));
  EXPECT_EQ(keys(search("to buy")), (std::vector<std::string>{"task:t-buy-0001"}));
  // A two-character term finds nothing through the trigram table: only the scan finds it.
  EXPECT_EQ(keys(search("to", std::nullopt, SearchPath::FullText)), std::vector<std::string>{});
  EXPECT_EQ(keys(search("to")), (std::vector<std::string>{"task:t-buy-0001"}));
  EXPECT_EQ(keys(search("buy milk")), (std::vector<std::string>{"task:t-buy-0002"}));
  // Quotes and FTS operators inside terms are plain text.
  for (const char* q : {"\"hi\"", "say\"", "\"", "\"\"\"", "hi\" OR \"buy", "NEAR(buy", "buy*", "-milk", "^buy", "a:b"}) {
    auto r = run_search(s(), q, std::nullopt);
    EXPECT_TRUE(r) << q << ": " << (r ? "" : format_core_error(r.error()));
  }
  EXPECT_EQ(keys(search("\"hi\"")), (std::vector<std::string>{"task:t-quote-01"}));
  EXPECT_TRUE(search("hi\" OR \"buy").empty());
}

TEST_F(SearchStore, OrderingLimitAndNoteHits) {
  put(s(), task("t-undated-b", "plan b", std::nullopt, 1));
  put(s(), task("t-undated-a", "plan a", std::nullopt, 1));
  put(s(), task("t-old-00001", "plan old", "2026-01-01", 0));
  put(s(), task("t-new-00002", "plan new 2", "2026-03-05", 2));
  put(s(), task("t-new-00001", "plan new 1", "2026-03-05", -3));
  Task done = task("t-done-0001", "plan done", "2026-02-01");
  done.status = "done";
  put(s(), done);
  Task deleted = task("t-deleted-1", "plan deleted", "2026-03-09");
  deleted.deleted_at = "2026-03-01 10:00:00";
  put(s(), deleted);
  put_note(s(), "2026-02-10", "#\n- [ ] plan the garden");
  put_note(s(), "2026-02-20", "plan the trip");

  const std::vector<std::string> want = {"task:t-new-00001", "task:t-new-00002", "task:t-done-0001", "task:t-old-00001",
                                         "task:t-undated-a", "task:t-undated-b", "note:2026-02-20", "note:2026-02-10"};
  EXPECT_EQ(keys(search("plan")), want);
  EXPECT_EQ(keys(search("pl")), want);
  auto hits = search("plan");
  EXPECT_EQ(hits[2].status, "done");
  EXPECT_FALSE(hits[4].date);
  EXPECT_EQ(hits[7].title, "plan the garden");
  EXPECT_FALSE(hits[7].id);
  EXPECT_FALSE(hits[7].status);
  EXPECT_EQ(hits[7].date, "2026-02-10");
  EXPECT_EQ(hits[7].snippet, "# - [ ] plan the garden");

  EXPECT_EQ(search("plan", 0).size(), 1u);
  EXPECT_EQ(search("plan", -4).size(), 1u);
  EXPECT_EQ(keys(search("plan", 6)), std::vector<std::string>(want.begin(), want.begin() + 6));  // no note hit
  EXPECT_EQ(search("plan", 7).size(), 7u);

  // Restoring the deleted task brings it back.
  exec_sql(s(), "UPDATE tasks SET deleted_at = NULL WHERE id = 't-deleted-1'");
  EXPECT_EQ(keys(search("deleted")), (std::vector<std::string>{"task:t-deleted-1"}));
}

// The order of task hits has one definition: the comparator and the ORDER BY built from it put
// the same tasks in the same order, each key breaking the ties of the one before (undated last,
// negative sort orders first, ids compared byte by byte as SQLite compares them: upper case before
// lower, a byte past ASCII after every ASCII one).
TEST(SearchHitOrder, ComparatorAndStatementsAgree) {
  Store s = memory_planner(clock_at(2026, 3, 2));
  const std::vector<Task> tasks = {
      task("t-b", "x", std::nullopt, 1),    task("t-a", "x", std::nullopt, 1),   task("t-c", "x", std::nullopt, -2),
      task("t-\xC3\xA9", "x", "2026-03-01"), task("t-z", "x", "2026-03-01"),     task("T-z", "x", "2026-03-01"),
      task("t-y", "x", "2026-03-01", -5),   task("t-x", "x", "2026-03-01", 7),  task("t-w", "x", "2026-02-28", -9),
      task("t-v", "x", "2026-03-10", 100),  task("t-u", "x", "2025-12-31"),
  };
  for (const Task& t : tasks) put(s, t);
  const std::vector<std::string> want = {"t-v", "t-y", "T-z", "t-z", "t-\xC3\xA9", "t-x",
                                         "t-w", "t-u", "t-c", "t-a", "t-b"};

  std::vector<Task> sorted = tasks;
  std::sort(sorted.begin(), sorted.end(), task_hit_before);
  std::vector<std::string> by_comparator;
  for (const Task& t : sorted) by_comparator.push_back(t.id);
  EXPECT_EQ(by_comparator, want);
  for (std::string_view qualifier : {"", "t."}) {
    SCOPED_TRACE(std::string(qualifier));
    auto st = s.prepare("SELECT t.id FROM tasks t " + task_hit_order_by(qualifier));
    ASSERT_TRUE(st);
    std::vector<std::string> by_statement;
    while (*st->step()) by_statement.push_back(*st->column_text(0));
    EXPECT_EQ(by_statement, want);
  }
}

// The full-text query syntax cannot carry a NUL byte (it ends the quoted string): such terms are
// searched by the scan, on every path, with the same hits.
TEST_F(SearchStore, OddBytesInTermsRaiseNoError) {
  put(s(), task("t-odd-00001", std::string("nul\0inside", 10), "2026-03-02"));
  const std::string queries[] = {std::string("nul\0ins", 7), std::string("\0\0\0", 3), "\xFF\xFE\xFD",
                                 "\xC3", std::string(5000, 'q'), "\xE2\x80\xA6\xE2\x80\xA6\xE2\x80\xA6"};
  for (const std::string& q : queries) {
    for (SearchPath path : {SearchPath::Auto, SearchPath::FullText, SearchPath::Scan}) {
      auto r = run_search_via(s(), q, std::nullopt, path);
      EXPECT_TRUE(r) << (r ? "" : format_core_error(r.error()));
    }
  }
  for (SearchPath path : {SearchPath::Auto, SearchPath::FullText, SearchPath::Scan}) {
    EXPECT_EQ(keys(search(std::string("nul\0ins", 7), std::nullopt, path)),
              (std::vector<std::string>{"task:t-odd-00001"}));
  }
}

TEST_F(SearchStore, ManyTermsAndRepeatedTerms) {
  // Nine distinct terms: the ninth decides between the two tasks on both paths.
  put(s(), task("t-nine-0001", "aaa bbb ccc ddd eee fff ggg hhh", "2026-03-05"));
  put(s(), task("t-nine-0002", "aaa bbb ccc ddd eee fff ggg hhh iii", "2026-03-01"));
  for (SearchPath path : {SearchPath::FullText, SearchPath::Scan}) {
    EXPECT_EQ(keys(search("aaa bbb ccc ddd eee fff ggg hhh iii", 1, path)),
              (std::vector<std::string>{"task:t-nine-0002"}));
    EXPECT_EQ(keys(search("AAA aaa Aaa", std::nullopt, path)),
              (std::vector<std::string>{"task:t-nine-0001", "task:t-nine-0002"}));
  }
}

TEST_F(SearchStore, LimitIsCappedAndEmptyQueryReadsNothing) {
  exec_sql(s(), "BEGIN");
  for (int i = 0; i < 260; ++i) put(s(), task("t-many-" + std::to_string(1000 + i), "common", "2026-03-02", i));
  exec_sql(s(), "COMMIT");
  EXPECT_EQ(search("common").size(), 50u);
  EXPECT_EQ(search("common", 1000).size(), 200u);
  EXPECT_EQ(search("co", 1000).size(), 200u);
  exec_sql(s(), "DROP TABLE notes");  // any read would now fail
  EXPECT_TRUE(search("").empty());
  EXPECT_TRUE(search(" \n\t\u3000").empty());
}

TEST_F(SearchStore, SnippetOfATaskSpansTitleAndNote) {
  Task t = task("t-snippet1", "Call the bank", "2026-03-02");
  t.note = "Ask about the\n\nmortgage rate and the fees for early repayment of the loan, then write it all down";
  put(s(), t);
  auto hits = search("mortgage rate");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].snippet,
            "… bank Ask about the mortgage rate and the fees for early repayment of the loan, then wri…");
  // The snippet sits around the first term even when the second stands earlier.
  auto second = search("loan bank");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].snippet, "…ly repayment of the loan, then write it all down");
}

// Random small corpora: for terms of three or more characters the full-text path and the scan
// path must give the same hits in the same order.
TEST(SearchProperty, FullTextAndScanAgree) {
  std::mt19937 rng(20260302);
  const std::vector<std::string> pieces = {"ab", "abc", "ABC", "bca", "é", "É", "ée", "x", "y\"", "\"z", "本", "日本",
                                           " ", " ", "\n", "\t", "\u3000", "a", "b", "c"};
  auto random_text = [&](int max_pieces) {
    std::string s;
    int n = std::uniform_int_distribution<int>(0, max_pieces)(rng);
    for (int i = 0; i < n; ++i) s += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(rng)];
    return s;
  };
  int compared = 0, nonempty = 0;
  for (int round = 0; round < 40; ++round) {
    Store s = memory_planner(clock_at(2026, 3, 2));
    exec_sql(s, "BEGIN");
    for (int i = 0; i < 30; ++i) {
      Task t = task("t-prop-" + std::to_string(1000 + i), "x" + random_text(6),
                    i % 4 == 0 ? std::nullopt : std::optional<std::string>("2026-03-0" + std::to_string(1 + i % 5)),
                    i % 3);
      t.note = random_text(8);
      if (i % 7 == 0) t.deleted_at = "2026-03-01 00:00:00";
      put(s, t);
    }
    for (int d = 1; d <= 9; ++d) put_note(s, "2026-04-0" + std::to_string(d), random_text(10));
    exec_sql(s, "COMMIT");
    for (int q = 0; q < 25; ++q) {
      std::string query;
      int words = std::uniform_int_distribution<int>(1, 2)(rng);
      for (int w = 0; w < words; ++w) {
        std::string word;
        while (count_code_points(word) < 3) word += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(rng)];
        std::erase_if(word, [](char c) { return c == ' ' || c == '\n' || c == '\t'; });
        if (count_code_points(word) < 3 || word.find("\u3000") != std::string::npos) word = "abc";
        query += word + " ";
      }
      auto fts = run_search_via(s, query, 200, SearchPath::FullText);
      auto scan = run_search_via(s, query, 200, SearchPath::Scan);
      ASSERT_TRUE(fts) << format_core_error(fts.error());
      ASSERT_TRUE(scan) << format_core_error(scan.error());
      ASSERT_EQ(keys(*fts), keys(*scan)) << "query: " << query;
      for (size_t i = 0; i < fts->size(); ++i) {
        EXPECT_EQ((*fts)[i].snippet, (*scan)[i].snippet);
        EXPECT_EQ((*fts)[i].title, (*scan)[i].title);
      }
      ++compared;
      if (!fts->empty()) ++nonempty;
    }
  }
  EXPECT_EQ(compared, 1000);
  EXPECT_GT(nonempty, 100);  // the corpora are dense enough for the comparison to mean something
}

// The scan as the rules give it: every live task and every note read, the term test on each
// task's text and note's text, the hits put in order. The reference for the scan's quicker ways.
std::vector<SearchHit> scan_by_reading_everything(Store& s, std::string_view query, int64_t limit) {
  const Terms terms = search_terms(query);
  std::vector<Task> tasks;
  auto live = select_tasks_where(s, "WHERE deleted_at IS NULL");
  EXPECT_TRUE(live);
  for (Task& t : *live) {
    if (contains_all_terms(t.title + "\n" + t.note, terms)) tasks.push_back(std::move(t));
  }
  std::sort(tasks.begin(), tasks.end(), [](const Task& a, const Task& b) {
    if (a.scheduled_date.has_value() != b.scheduled_date.has_value()) return a.scheduled_date.has_value();
    if (a.scheduled_date != b.scheduled_date) return *a.scheduled_date > *b.scheduled_date;
    if (a.sort_order != b.sort_order) return a.sort_order < b.sort_order;
    return a.id < b.id;
  });
  std::vector<Note> notes;
  auto dates = s.prepare("SELECT date FROM notes");
  EXPECT_TRUE(dates);
  while (*dates->step()) {
    auto n = load_note(s, *dates->column_text(0));
    if (*n && contains_all_terms((*n)->content_md, terms)) notes.push_back(**n);
  }
  std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.date > b.date; });
  return build_search_hits(tasks, notes, terms.front(), std::clamp<int64_t>(limit, 1, SEARCH_MAX_LIMIT));
}

// The scan walks the live tasks in hit order while that finds the hits soon (a common term), and
// reads every task when it does not (a rare term) or when the file lacks the index the walk
// needs. Each way gives the hits of reading everything.
TEST(SearchScan, GivesTheHitsOfReadingEverythingWhicheverWayItGoes) {
  struct Case {
    const char* name;
    int tasks;        // one a day going back from today, the last quarter undated
    int every;        // one task in `every` holds the words
    bool at_the_end;  // only the oldest and undated tasks hold them
    bool walks;       // the walk finds all the hits it looks for (else the full read does)
  };
  const Case cases[] = {
      {"common words: the walk", 1500, 3, false, true},
      {"rare words among the oldest: the walk runs out of steps, then everything is read", 1500, 50, true, false},
      {"a small planner: the walk sees every task", 40, 4, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store s = memory_planner(clock_at(2026, 3, 10));
    exec_sql(s, "BEGIN");
    for (int i = 0; i < c.tasks; ++i) {
      const bool holds = c.at_the_end ? i >= c.tasks - c.tasks / c.every : i % c.every == 0;
      std::optional<std::string> date;
      if (i < c.tasks * 3 / 4) date = format_date(add_days(Date{2026, 3, 10}, -i / 2));
      Task t = task("t-" + std::to_string(10000 + i), holds ? (i % 2 ? "PAY the 会议 Bill" : "pay 会议 bill") : "Pay rent",
                    date, (i * 7) % 13);
      if (holds && i % 5 == 0) t.note = "zz";
      if (i % 11 == 0) t.deleted_at = "2026-03-01 10:00:00";
      if (i % 6 == 0) t.status = "done";
      put(s, t);
    }
    for (int d = 0; d < 30; ++d) {
      put_note(s, format_date(add_days(Date{2026, 3, 10}, -d)), d % 3 ? "- pay the 会议 bill\nzz" : "rent");
    }
    exec_sql(s, "COMMIT");

    StatementLog log;
    for (bool with_index : {true, false}) {
      SCOPED_TRACE(with_index ? "with the index" : "without it");
      if (!with_index) {
        ASSERT_TRUE(drop_aux_indexes(s));
      }
      sqlite3_trace_v2(s.db(), SQLITE_TRACE_STMT, &StatementLog::on_statement, &log);
      for (const char* query : {"会议", "pa", "Bi 会议", "zz pA", "会议 rent", "xx"}) {
        for (int64_t limit : {1, 10, 50, 200}) {
          auto scan = run_search_via(s, query, limit, SearchPath::Scan);
          ASSERT_TRUE(scan) << format_core_error(scan.error());
          EXPECT_EQ(search_hits_to_json(*scan), search_hits_to_json(scan_by_reading_everything(s, query, limit)))
              << query << " " << limit;
        }
      }
      sqlite3_trace_v2(s.db(), 0, nullptr, nullptr);
      // Which ways were taken for the common words at the default limit.
      log.texts.clear();
      sqlite3_trace_v2(s.db(), SQLITE_TRACE_STMT, &StatementLog::on_statement, &log);
      ASSERT_TRUE(run_search_via(s, "会议", std::nullopt, SearchPath::Scan));
      sqlite3_trace_v2(s.db(), 0, nullptr, nullptr);
      auto ran = [&](std::string_view piece) {
        return std::any_of(log.texts.begin(), log.texts.end(),
                           [&](const std::string& sql) { return sql.find(piece) != std::string::npos; });
      };
      EXPECT_EQ(ran("INDEXED BY aux_tasks_live_order"), with_index);
      EXPECT_EQ(ran("FROM tasks NOT INDEXED"), !with_index || !c.walks);
      log.texts.clear();
    }
  }
}

}  // namespace
}  // namespace quillary

namespace quillary {
namespace {

TEST(ResultForms, SearchHitsLeaveAbsentFieldsOut) {
  std::vector<SearchHit> hits = {
      SearchHit{"note", std::nullopt, "2026-03-02", "Plan", "plan it", std::nullopt},
      SearchHit{"task", "t-undated1", std::nullopt, "Buy", "Buy", "todo"},
  };
  EXPECT_EQ(search_hits_to_json(hits).dump(),
            R"([{"date":"2026-03-02","kind":"note","snippet":"plan it","title":"Plan"},)"
            R"({"id":"t-undated1","kind":"task","snippet":"Buy","status":"todo","title":"Buy"}])");
}

}  // namespace
}  // namespace quillary
