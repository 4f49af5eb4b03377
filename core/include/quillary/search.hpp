#pragma once
// Search over live tasks and day notes: every word of the query must occur in the item's text,
// ASCII letters compared without case. Candidates come from the trigram full-text table when
// every word has at least three characters, otherwise from a scan of all live tasks and notes;
// the same term test decides in both cases, so both paths give the same hits.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "quillary/error.hpp"
#include "quillary/records.hpp"
#include "quillary/store.hpp"

namespace quillary {

struct SearchHit {
  std::string kind;                  // "task" or "note"
  std::optional<std::string> id;     // task hits only
  std::optional<std::string> date;   // task's scheduled date (if any) or the note's date
  std::string title;                 // task title, or the note title (at most 80 characters)
  std::string snippet;               // text around the first term
  std::optional<std::string> status; // task hits only
};

inline constexpr std::int64_t SEARCH_DEFAULT_LIMIT = 50;
inline constexpr std::int64_t SEARCH_MAX_LIMIT = 200;

// Finds the live tasks and notes that contain every word of `query`. Task hits come first
// (dated before undated, later dates first, then sort order, then id), then note hits (later
// dates first); at most `limit` hits (default 50, clamped to 1..200). An empty or blank query
// gives an empty list without touching the database.
Result<std::vector<SearchHit>> run_search(Store& store, std::string_view query,
                                          std::optional<std::int64_t> limit);

// How the candidates are gathered. `Auto` is what run_search does; the other two force one
// path (the full-text path only finds terms of three or more characters).
enum class SearchPath { Auto, FullText, Scan };
Result<std::vector<SearchHit>> run_search_via(Store& store, std::string_view query,
                                              std::optional<std::int64_t> limit, SearchPath path);

// ---- The steps of a search, usable on their own ----

// The words of a query: split at Unicode white space, ASCII letters folded to lower case.
std::vector<std::string> search_terms(std::string_view query);
// True when any term has fewer than three code points (the scan path is taken).
bool needs_scan(const std::vector<std::string>& terms);
// The full-text match text: each term in double quotes (inner quotes doubled), joined by " AND ".
std::string fts_match_text(const std::vector<std::string>& terms);
// The term test: every term occurs in `text` with ASCII letters folded to lower case.
bool contains_all_terms(std::string_view text, const std::vector<std::string>& terms);
// Up to 20 code points before the first occurrence of `first_term`, the term, and up to 60
// after, in white-space-normalised text, with "…" on each side that was cut.
std::string snippet_around_match(std::string_view text, std::string_view first_term);
// The title of a note hit: the first line that is not empty once list, heading and quote
// markers and a leading checkbox are removed, at most 80 code points; else the date.
std::string note_title(std::string_view content_md, std::string_view date);
// Turns ordered task and note candidates into at most `limit` hits.
std::vector<SearchHit> build_search_hits(const std::vector<Task>& tasks,
                                         const std::vector<Note>& notes,
                                         std::string_view first_term, std::int64_t limit);

// The method result: one object per hit; `date`, `id` and `status` are left out when absent.
nlohmann::json search_hits_to_json(const std::vector<SearchHit>& hits);

}  // namespace quillary
