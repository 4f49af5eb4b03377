#include "quillary/search.hpp"

#include <gtest/gtest.h>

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
