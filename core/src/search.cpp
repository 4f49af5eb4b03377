#include "quillary/search.hpp"

#include <sqlite3.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <utility>

#include "quillary/json.hpp"
#include "quillary/text.hpp"
#include "aux_indexes.hpp"
#include "results.hpp"
#include "search_sql.hpp"

namespace quillary {

namespace {

constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";  // U+2026

// The length in bytes of the code point starting at byte `i` of `s`: a byte that is not part of a
// well-formed sequence counts as one code point. ASCII is answered without decoding.
std::size_t code_point_length(std::string_view s, std::size_t i) {
  return static_cast<unsigned char>(s[i]) < 0x80 ? 1 : decode_utf8_at(s, i).length;
}

// Where `lower_term` first occurs in `text` with its ASCII letters folded to lower case (the byte
// offset), as ascii_lower(text).find(lower_term), without the folded copy. A term without letters
// a-z matches exactly where it matches the unfolded text, so it is found by the library's search.
std::size_t find_folded(std::string_view text, std::string_view lower_term) {
  if (lower_term.empty()) return 0;
  if (lower_term.size() > text.size()) return std::string_view::npos;
  const bool has_letter =
      std::any_of(lower_term.begin(), lower_term.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  if (!has_letter) {
    const void* at = ::memmem(text.data(), text.size(), lower_term.data(), lower_term.size());
    return at == nullptr ? std::string_view::npos : static_cast<std::size_t>(static_cast<const char*>(at) - text.data());
  }
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const char first = lower_term.front();
  const std::size_t last = text.size() - lower_term.size();
  for (std::size_t i = 0; i <= last; ++i) {
    if (fold(text[i]) != first) continue;
    std::size_t j = 1;
    while (j < lower_term.size() && fold(text[i + j]) == lower_term[j]) ++j;
    if (j == lower_term.size()) return i;
  }
  return std::string_view::npos;
}

// The white-space-separated pieces of `text`, joined by single spaces.
std::string normalise_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::string_view piece : split_white_space(text)) {
    if (!out.empty()) out.push_back(' ');
    out.append(piece);
  }
  return out;
}

bool is_title_marker(std::string_view s, std::size_t i, std::size_t* len) {
  char c = s[i];
  if (c == '#' || c == '*' || c == '+' || c == '-' || c == '>') {
    *len = 1;
    return true;
  }
  Utf8Char u = decode_utf8_at(s, i);
  if (u.valid && is_white_space(u.code_point)) {
    *len = u.length;
    return true;
  }
  return false;
}

std::string task_text(const Task& t) {
  std::string s;
  s.reserve(t.title.size() + 1 + t.note.size());
  s.append(t.title);
  s.push_back('\n');
  s.append(t.note);
  return s;
}

}  // namespace

std::vector<std::string> search_terms(std::string_view query) {
  std::vector<std::string> terms;
  for (std::string_view piece : split_white_space(query)) terms.push_back(ascii_lower(piece));
  return terms;
}

bool needs_scan(const std::vector<std::string>& terms) {
  return std::any_of(terms.begin(), terms.end(),
                     [](const std::string& t) { return count_code_points(t) < 3; });
}

std::string fts_match_text(const std::vector<std::string>& terms) {
  std::string out;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i > 0) out.append(" AND ");
    out.push_back('"');
    for (char c : terms[i]) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
  }
  return out;
}

bool contains_all_terms(std::string_view text, const std::vector<std::string>& terms) {
  return std::all_of(terms.begin(), terms.end(), [&](const std::string& t) {
    return find_folded(text, t) != std::string_view::npos;
  });
}

std::string snippet_around_match(std::string_view text, std::string_view first_term) {
  const std::string norm = normalise_spaces(text);
  const std::string term = ascii_lower(first_term);

  // Positions in code points: the match's and the text's length, then the window's ends in bytes.
  const std::size_t found = find_folded(norm, term);
  std::size_t length = 0;
  std::size_t pos = 0;  // the first code point starting at or after the match (0 without one)
  for (std::size_t i = 0; i < norm.size(); i += code_point_length(norm, i)) {
    if (found != std::string_view::npos && i < found) ++pos;
    ++length;
  }
  const std::size_t n = count_code_points(term);
  const std::size_t from = pos < 20 ? 0 : pos - 20;
  const std::size_t to = std::min(length, pos + n + 60);
  std::size_t from_byte = norm.size(), to_byte = norm.size();
  std::size_t k = 0;
  for (std::size_t i = 0; i < norm.size(); i += code_point_length(norm, i), ++k) {
    if (k == from) from_byte = i;
    if (k == to) {
      to_byte = i;
      break;
    }
  }

  std::string out;
  out.reserve(to_byte - std::min(from_byte, to_byte) + 2 * ELLIPSIS.size());
  if (from > 0) out.append(ELLIPSIS);
  if (from < to) out.append(norm, from_byte, to_byte - from_byte);
  if (to < length) out.append(ELLIPSIS);
  return out;
}

std::string note_title(std::string_view content_md, std::string_view date) {
  std::size_t line_start = 0;
  while (line_start <= content_md.size()) {
    std::size_t nl = content_md.find('\n', line_start);
    std::size_t line_end = nl == std::string_view::npos ? content_md.size() : nl;
    std::string_view line = content_md.substr(line_start, line_end - line_start);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::size_t i = 0, len = 0;
    while (i < line.size() && is_title_marker(line, i, &len)) i += len;
    line.remove_prefix(i);
    if (line.starts_with("[ ]") || line.starts_with("[x]") || line.starts_with("[X]")) line.remove_prefix(3);
    line = trim(line);
    if (!line.empty()) return std::string(take_code_points(line, 80));

    if (nl == std::string_view::npos) break;
    line_start = nl + 1;
  }
  return std::string(date);
}

std::vector<SearchHit> build_search_hits(const std::vector<Task>& tasks,
                                         const std::vector<Note>& notes,
                                         std::string_view first_term, std::int64_t limit) {
  std::vector<SearchHit> hits;
  const std::size_t cap = limit < 1 ? 1 : static_cast<std::size_t>(limit);
  for (const Task& t : tasks) {
    if (hits.size() >= cap) return hits;
    SearchHit h;
    h.kind = "task";
    h.id = t.id;
    h.date = t.scheduled_date;
    h.title = t.title;
    h.snippet = snippet_around_match(task_text(t), first_term);
    h.status = t.status;
    hits.push_back(std::move(h));
  }
  for (const Note& n : notes) {
    if (hits.size() >= cap) return hits;
    SearchHit h;
    h.kind = "note";
    h.date = n.date;
    h.title = note_title(n.content_md, n.date);
    h.snippet = snippet_around_match(n.content_md, first_term);
    hits.push_back(std::move(h));
  }
  return hits;
}

Result<std::vector<SearchHit>> run_search(Store& store, std::string_view query,
                                          std::optional<std::int64_t> limit) {
  return run_search_via(store, query, limit, SearchPath::Auto);
}

namespace {

// Whether the file has aux_tasks_live_order, as the store knows it (learned once, and again only
// after a change of the schema: aux_indexes.hpp).
Result<bool> has_live_order_index(Store& store) {
  return known_task_indexes(store).holds(store, AUX_TASKS_LIVE_ORDER);
}

// ---- The scan: every live task and every note ----------------------------------------------------

// The term test inside SQL, as quillary_has_terms(?1, text, ...): 1 when every term (the list bound
// to ?1 with sqlite3_bind_pointer) occurs in one of the texts, ASCII letters folded; else 0. With
// the title and the note of a task as the texts this is contains_all_terms of the task's text:
// a term holds no white space, so it never spans the line feed between the two. It lets the
// database drop the rows that are no hits without handing them over or copying their texts.
constexpr const char* kTermsPointerType = "quillary.search_terms";

// Whether every term occurs in one of `texts` (a term never spans two of them).
bool terms_in_texts(std::span<const std::string_view> texts, const std::vector<std::string>& terms) {
  return std::all_of(terms.begin(), terms.end(), [&](const std::string& t) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](std::string_view text) { return find_folded(text, t) != std::string_view::npos; });
  });
}

constexpr int kMaxSearchedTexts = 4;

void has_terms_function(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  const auto* terms = argc > 0 ? static_cast<const std::vector<std::string>*>(
                                     sqlite3_value_pointer(argv[0], kTermsPointerType))
                               : nullptr;
  if (terms == nullptr || argc - 1 > kMaxSearchedTexts) {
    sqlite3_result_error(ctx, "quillary_has_terms: takes the bound search terms and up to four texts", -1);
    return;
  }
  std::array<std::string_view, kMaxSearchedTexts> texts;
  for (int i = 1; i < argc; ++i) texts[static_cast<std::size_t>(i - 1)] = value_text(argv[i]);
  sqlite3_result_int(ctx, terms_in_texts(std::span(texts.data(), static_cast<std::size_t>(argc - 1)), *terms) ? 1 : 0);
}

Result<Statement> prepare_with_terms(Store& store, std::string_view sql, const std::vector<std::string>& terms) {
  auto st = store.prepare(sql);
  if (!st) return fail(st.error());
  const int rc = sqlite3_bind_pointer(st->raw(), 1, const_cast<std::vector<std::string>*>(&terms), kTermsPointerType,
                                      nullptr);
  if (rc != SQLITE_OK) return fail(sqlite_error_to_core(store.db(), rc));
  return st;
}

// The live tasks in hit order through aux_tasks_live_order.
const std::string& live_order_walk_sql() {
  static const std::string sql = "SELECT " + task_columns() + " FROM tasks INDEXED BY " +
                                 std::string(AUX_TASKS_LIVE_ORDER) + " WHERE deleted_at IS NULL " +
                                 task_hit_order_by();
  return sql;
}
// Where the walk finds the texts it tests: the task's columns come in field order (id, title, note, ...).
constexpr int kTitleColumn = 1;
constexpr int kNoteColumn = 2;

// Every live task read in table order, the hits put in order by the database, which keeps only
// the first ?2.
const std::string& scan_tasks_sql() {
  static const std::string sql = "SELECT " + task_columns() +
                                 " FROM tasks NOT INDEXED WHERE deleted_at IS NULL AND quillary_has_terms(?1, title, note) " +
                                 task_hit_order_by() + " LIMIT ?2";
  return sql;
}
const std::string& scan_notes_sql() {
  static const std::string sql = "SELECT " + note_columns() +
                                 " FROM notes NOT INDEXED WHERE quillary_has_terms(?1, content_md) ORDER BY date DESC LIMIT ?2";
  return sql;
}

// ---- The walk: the live tasks in hit order, up to the last hit wanted ------------------------------
//
// Both paths can find their first task hits by walking the live tasks in hit order through
// aux_tasks_live_order and stopping at the last hit wanted: the quickest way to the first hits of
// a common term (a term in one task of ten gives fifty hits within about five hundred steps,
// where the scan reads every task). When the hits are rare the walk would go on long, so it is
// given a budget of steps in place of the other way its path has (the scan of every task, or
// loading the candidates one by one), which runs once the steps are spent:
//  - what the other way allows: a share of its work counted in steps of the walk, below;
//  - never fewer than kWalkStepsPerHit steps for each hit wanted (a small planner is walked whole);
//  - where it is known how many live tasks can be hits (the full-text candidates), no walk at all
//    when at that rate the last hit wanted is expected beyond the budget.
// Either way the hits are the same: the first `cap` live tasks in hit order that pass the term
// test, and the order leaves no ties (the id is unique).
constexpr std::int64_t kWalkStepsPerHit = 4;
// A step costs a few times what the scan pays for a row: the walk is allowed one step for this
// many rows of the table, a small part of what the scan costs.
constexpr std::int64_t kScanRowsPerWalkStep = 50;
// A step costs a fraction of loading one candidate: the walk is allowed this many steps for each
// candidate.
constexpr std::int64_t kWalkStepsPerCandidate = 4;

// How many steps a walk for `cap` hits may take, or none when it is not to be tried: the file
// lacks the index the walk goes by, or `hits_among` (when known: how many live tasks at most can
// be hits) makes it expect to run out. `allowance(rows)` is what the other way allows, given an
// upper bound on the number of tasks: the largest row number, read from the end of the table
// without a scan.
template <class Allowance>
Result<std::optional<std::int64_t>> walk_budget(Store& store, std::int64_t cap, Allowance allowance,
                                                std::optional<std::int64_t> hits_among = std::nullopt) {
  auto has = has_live_order_index(store);
  if (!has) return fail(has.error());
  if (!*has) return std::optional<std::int64_t>();
  auto st = store.prepare("SELECT COALESCE(MAX(rowid), 0) FROM tasks");
  if (!st) return fail(st.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  std::int64_t rows = 0;  // an aggregate gives its one row even for an empty table
  if (*row) QY_ASSIGN(rows, st->column_int(0));
  const std::int64_t budget = std::max(allowance(rows), kWalkStepsPerHit * cap);
  // A hit turns up about every rows / hits_among steps.
  if (hits_among &&
      static_cast<double>(cap) * static_cast<double>(rows) / static_cast<double>(*hits_among) > static_cast<double>(budget)) {
    return std::optional<std::int64_t>();
  }
  return std::optional<std::int64_t>(budget);
}

// The walk itself: steps through `st` (the live tasks in hit order, a row each) and hands each row
// to `take`, which keeps the hits it finds and answers whether it has all it wants. True when it
// has them or every live task was seen; false when `budget` rows went by first.
template <class Take>
Result<bool> walk_in_hit_order(Statement& st, std::int64_t budget, Take take) {
  for (std::int64_t steps = 0; steps < budget; ++steps) {
    auto row = st.step();
    if (!row) return fail(row.error());
    if (!*row) return true;
    auto enough = take(st);
    if (!enough) return fail(enough.error());
    if (*enough) return true;
  }
  return false;
}

// The scan's walk: the first `cap` task hits, with the term test on each task; none when the
// budget ran out.
Result<std::optional<std::vector<Task>>> walk_live_tasks(Store& store, const std::vector<std::string>& terms,
                                                         std::int64_t cap, std::int64_t budget) {
  auto st = store.prepare(live_order_walk_sql());
  if (!st) return fail(st.error());
  auto text_at = [raw = st->raw()](int col) { return value_text(sqlite3_column_value(raw, col)); };
  std::vector<Task> hits;
  auto complete = walk_in_hit_order(*st, budget, [&](const Statement& row) -> Result<bool> {
    const std::string_view texts[] = {text_at(kTitleColumn), text_at(kNoteColumn)};
    if (terms_in_texts(texts, terms)) {
      auto t = task_from_row(row);
      if (!t) return fail(t.error());
      hits.push_back(std::move(*t));
    }
    return static_cast<std::int64_t>(hits.size()) >= cap;
  });
  if (!complete) return fail(complete.error());
  if (!*complete) return std::optional<std::vector<Task>>();
  return std::optional<std::vector<Task>>(std::move(hits));
}

// Reads the rows of a statement with the terms at ?1 and the limit at ?2.
template <class R, class FromRow>
Result<std::vector<R>> read_limited(Store& store, const std::string& sql, const std::vector<std::string>& terms,
                                    std::int64_t limit, FromRow from_row) {
  auto st = prepare_with_terms(store, sql, terms);
  if (!st) return fail(st.error());
  if (auto b = st->bind_int(2, limit); !b) return fail(b.error());
  std::vector<R> out;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto r = from_row(*st);
    if (!r) return fail(r.error());
    out.push_back(std::move(*r));
  }
  return out;
}

Result<std::vector<SearchHit>> search_by_scan(Store& store, const std::vector<std::string>& terms, std::int64_t cap) {
  std::optional<std::vector<Task>> tasks;
  auto budget = walk_budget(store, cap, [](std::int64_t rows) { return rows / kScanRowsPerWalkStep; });
  if (!budget) return fail(budget.error());
  if (*budget) {
    auto walked = walk_live_tasks(store, terms, cap, **budget);
    if (!walked) return fail(walked.error());
    tasks = std::move(*walked);
  }
  if (!tasks) {
    auto scanned = read_limited<Task>(store, scan_tasks_sql(), terms, cap, task_from_row);
    if (!scanned) return fail(scanned.error());
    tasks = std::move(*scanned);
  }

  std::vector<Note> notes;
  const std::int64_t note_room = cap - static_cast<std::int64_t>(tasks->size());
  if (note_room > 0) {
    auto scanned = read_limited<Note>(store, scan_notes_sql(), terms, note_room, note_from_row);
    if (!scanned) return fail(scanned.error());
    notes = std::move(*scanned);
  }
  return build_search_hits(*tasks, notes, terms.front(), cap);
}

// ---- The full-text path --------------------------------------------------------------------------

constexpr std::string_view kCandidatesSql =
    "SELECT r.id, r.kind, r.ref FROM search_fts f JOIN search_ref r ON r.id = f.rowid "
    "WHERE search_fts MATCH ?1";

// Live tasks in hit order, each with the number of its full-text row. The index
// aux_tasks_live_order gives this order without sorting; CROSS JOIN keeps the tasks as the outer
// loop.
const std::string& live_order_candidates_walk_sql() {
  static const std::string sql =
      "SELECT r.id, t.id FROM tasks t CROSS JOIN search_ref r ON r.kind = 'task' AND r.ref = t.id "
      "WHERE t.deleted_at IS NULL " +
      task_hit_order_by("t.");
  return sql;
}

// Up to this many task candidates, the live ones are read whole by one statement and put in hit
// order by the database (`sorted_candidate_hits`): cheaper than walking the live tasks to meet
// them, and than loading them one by one.
constexpr std::size_t kSortedCandidatesMax = 256;

// The full-text rows, read to the end before any candidate is loaded. Task candidates are kept by
// row number alone: there can be tens of thousands of them, and their ids are needed only when
// they are loaded one by one.
struct Candidates {
  std::vector<std::int64_t> task_rows;  // full-text row numbers of the task candidates, ascending
  std::vector<std::string> note_dates;
};

Result<Candidates> read_candidates(Store& store, const std::vector<std::string>& terms) {
  Candidates c;
  auto st = store.prepare(kCandidatesSql);
  if (!st) return fail(st.error());
  if (auto b = st->bind_text(1, fts_match_text(terms)); !b) return fail(b.error());
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto id = st->column_int(0);
    if (!id) return fail(id.error());
    auto kind = st->column_text(1);
    if (!kind) return fail(kind.error());
    if (*kind == "task") {
      c.task_rows.push_back(*id);
      continue;
    }
    auto ref = st->column_text(2);
    if (!ref) return fail(ref.error());
    c.note_dates.push_back(std::move(*ref));
  }
  std::sort(c.task_rows.begin(), c.task_rows.end());
  return c;
}

// A task candidate as the full-text path keeps it: found, live, and passing the term test.
Result<std::optional<Task>> load_task_hit(Store& store, std::string_view id, const std::vector<std::string>& terms) {
  auto t = load_task(store, id);
  if (!t) return fail(t.error());
  if (!*t || (*t)->deleted_at || !contains_all_terms(task_text(**t), terms)) return std::optional<Task>();
  return t;
}

// Candidates are loaded this many at a time, by one statement with as many parameters.
constexpr int kLoadBatch = 16;

const std::string& load_batch_sql() {
  static const std::string sql = [] {
    std::string s = "SELECT " + task_columns() + " FROM tasks WHERE id IN (";
    for (int i = 1; i <= kLoadBatch; ++i) s += (i > 1 ? ",?" : "?") + std::to_string(i);
    return s + ")";
  }();
  return sql;
}

// Loads the tasks named by `ids` (at most kLoadBatch) and appends those that are hits as
// load_task_hit decides to `hits`, in the order of `ids`.
Result<void> load_hits_in_order(Store& store, const std::vector<std::string>& ids,
                                const std::vector<std::string>& terms, std::vector<Task>& hits) {
  auto st = store.prepare(load_batch_sql());
  if (!st) return fail(st.error());
  for (int i = 0; i < kLoadBatch; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    auto b = k < ids.size() ? st->bind_text(i + 1, ids[k]) : st->bind_null(i + 1);
    if (!b) return fail(b.error());
  }
  auto loaded = collect_tasks(*st);
  if (!loaded) return fail(loaded.error());
  for (const std::string& id : ids) {
    auto it = std::find_if(loaded->begin(), loaded->end(), [&](const Task& t) { return t.id == id; });
    if (it == loaded->end() || it->deleted_at || !contains_all_terms(task_text(*it), terms)) continue;
    hits.push_back(std::move(*it));
  }
  return {};
}

// The live task candidates in hit order, sorted by the database over the candidates alone. The
// candidates' full-text row numbers come as one JSON array. "+r.kind": the rows are picked by
// number, never through the (kind, ref) index. Only the columns a hit is made of are read
// (build_search_hits and the term test): the database sorts and hands over a third of each row.
const std::string& sorted_candidates_sql() {
  static const std::string sql =
      "SELECT t.id, t.title, t.note, t.status, t.scheduled_date "
      "FROM search_ref r CROSS JOIN tasks t ON t.id = r.ref "
      "WHERE r.id IN (SELECT value FROM json_each(?1)) AND +r.kind = 'task' AND t.deleted_at IS NULL " +
      task_hit_order_by("t.");
  return sql;
}

// A task hit's fields from a row of sorted_candidates_sql(), each cell checked as task_from_row
// checks it; the task's other fields stay empty.
Result<Task> hit_fields_from_row(const Statement& st) {
  Task t;
  QY_ASSIGN(t.id, st.column_text(0));
  QY_ASSIGN(t.title, st.column_text(1));
  QY_ASSIGN(t.note, st.column_text(2));
  QY_ASSIGN(t.status, st.column_text(3));
  QY_ASSIGN(t.scheduled_date, st.column_opt_text(4));
  return t;
}

// The first `cap` task hits among few candidates (at most kSortedCandidatesMax), by one statement.
Result<std::vector<Task>> sorted_candidate_hits(Store& store, const Candidates& c,
                                                const std::vector<std::string>& terms, std::int64_t cap) {
  std::string rows = "[";
  for (const std::int64_t row : c.task_rows) {
    if (rows.size() > 1) rows.push_back(',');
    rows += std::to_string(row);
  }
  rows.push_back(']');
  auto st = store.prepare(sorted_candidates_sql());
  if (!st) return fail(st.error());
  if (auto b = st->bind_text(1, rows); !b) return fail(b.error());
  std::vector<Task> hits;
  while (static_cast<std::int64_t>(hits.size()) < cap) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto t = hit_fields_from_row(*st);
    if (!t) return fail(t.error());
    if (contains_all_terms(task_text(*t), terms)) hits.push_back(std::move(*t));
  }
  return hits;
}

// The full-text path's walk: the first `cap` task hits, found by walking the live tasks in hit
// order, each joined to its full-text row, and keeping those that are candidates; none when the
// budget ran out. The candidates met are loaded in batches: a batch is loaded once it is full or
// could complete the hits, so the walk takes the same steps as loading each candidate as it is met.
Result<std::optional<std::vector<Task>>> walk_task_hits(Store& store, const Candidates& c,
                                                        const std::vector<std::string>& terms, std::int64_t cap,
                                                        std::int64_t budget) {
  auto st = store.prepare(live_order_candidates_walk_sql());
  if (!st) return fail(st.error());
  std::vector<Task> hits;
  std::vector<std::string> pending;
  auto load_pending = [&]() -> Result<void> {
    if (pending.empty()) return {};
    QY_TRY(load_hits_in_order(store, pending, terms, hits));
    pending.clear();
    return {};
  };
  auto complete = walk_in_hit_order(*st, budget, [&](const Statement& row) -> Result<bool> {
    auto key = row.column_int(0);  // the full-text row
    if (!key) return fail(key.error());
    if (!std::binary_search(c.task_rows.begin(), c.task_rows.end(), *key)) return false;
    auto id = row.column_text(1);
    if (!id) return fail(id.error());
    pending.push_back(std::move(*id));
    if (static_cast<std::int64_t>(hits.size() + pending.size()) >= cap ||
        pending.size() == static_cast<std::size_t>(kLoadBatch)) {
      QY_TRY(load_pending());
    }
    return static_cast<std::int64_t>(hits.size()) >= cap;
  });
  if (!complete) return fail(complete.error());
  if (!*complete) return std::optional<std::vector<Task>>();
  QY_TRY(load_pending());
  return std::optional<std::vector<Task>>(std::move(hits));
}

// The first `cap` task hits, by loading every candidate.
Result<std::vector<Task>> load_task_hits(Store& store, const Candidates& c, const std::vector<std::string>& terms,
                                         std::int64_t cap) {
  std::vector<Task> hits;
  for (const std::int64_t row : c.task_rows) {
    std::optional<std::string> id;
    {
      auto st = store.prepare("SELECT ref FROM search_ref WHERE id = ?1");
      if (!st) return fail(st.error());
      if (auto b = st->bind_int(1, row); !b) return fail(b.error());
      auto found = st->step();
      if (!found) return fail(found.error());
      if (!*found) continue;  // gone since the full-text rows were read
      auto ref = st->column_text(0);
      if (!ref) return fail(ref.error());
      id = std::move(*ref);
    }
    auto hit = load_task_hit(store, *id, terms);
    if (!hit) return fail(hit.error());
    if (*hit) hits.push_back(std::move(**hit));
  }
  const auto keep = std::min<std::size_t>(hits.size(), static_cast<std::size_t>(cap));
  std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(keep), hits.end(), task_hit_before);
  hits.resize(keep);
  return hits;
}

Result<std::vector<SearchHit>> search_by_full_text(Store& store, const std::vector<std::string>& terms,
                                                   std::int64_t cap) {
  auto c = read_candidates(store, terms);
  if (!c) return fail(c.error());

  std::vector<Task> tasks;
  if (!c->task_rows.empty() && c->task_rows.size() <= kSortedCandidatesMax) {
    auto sorted = sorted_candidate_hits(store, *c, terms, cap);
    if (!sorted) return fail(sorted.error());
    tasks = std::move(*sorted);
  } else if (!c->task_rows.empty()) {
    const auto n = static_cast<std::int64_t>(c->task_rows.size());
    auto budget = walk_budget(store, cap, [n](std::int64_t) { return kWalkStepsPerCandidate * n; }, n);
    if (!budget) return fail(budget.error());
    std::optional<std::vector<Task>> walked;
    if (*budget) {
      auto w = walk_task_hits(store, *c, terms, cap, **budget);
      if (!w) return fail(w.error());
      walked = std::move(*w);
    }
    if (walked) {
      tasks = std::move(*walked);
    } else {
      auto loaded = load_task_hits(store, *c, terms, cap);
      if (!loaded) return fail(loaded.error());
      tasks = std::move(*loaded);
    }
  }

  std::vector<Note> notes;
  if (static_cast<std::int64_t>(tasks.size()) < cap && !c->note_dates.empty()) {
    // Later dates first; only as many notes are loaded as there is room for.
    std::sort(c->note_dates.begin(), c->note_dates.end(), std::greater<>());
    const std::int64_t room = cap - static_cast<std::int64_t>(tasks.size());
    for (const std::string& date : c->note_dates) {
      if (static_cast<std::int64_t>(notes.size()) >= room) break;
      auto n = load_note(store, date);
      if (!n) return fail(n.error());
      if (*n && contains_all_terms((*n)->content_md, terms)) notes.push_back(std::move(**n));
    }
  }
  return build_search_hits(tasks, notes, terms.front(), cap);
}

}  // namespace

int register_search_functions(sqlite3* db) {
  // Only statements may call it, never the schema (a trigger, a view), which other programs
  // open without it.
  return sqlite3_create_function_v2(db, "quillary_has_terms", -1, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                    nullptr, has_terms_function, nullptr, nullptr, nullptr);
}

Result<std::vector<SearchHit>> run_search_via(Store& store, std::string_view query,
                                              std::optional<std::int64_t> limit, SearchPath path) {
  std::vector<std::string> terms = search_terms(query);
  if (terms.empty()) return std::vector<SearchHit>{};
  const std::int64_t cap = std::clamp<std::int64_t>(limit.value_or(SEARCH_DEFAULT_LIMIT), 1, SEARCH_MAX_LIMIT);
  if (path == SearchPath::Auto) path = needs_scan(terms) ? SearchPath::Scan : SearchPath::FullText;
  // The full-text query syntax ends a quoted string at a NUL byte; such a term is searched by the
  // scan (the term test decides either way, so the hits are the same).
  if (path == SearchPath::FullText &&
      std::any_of(terms.begin(), terms.end(), [](const std::string& t) { return t.find('\0') != std::string::npos; })) {
    path = SearchPath::Scan;
  }
  // One read transaction for the candidates and every hit loaded after them.
  return with_read_tx(store, [&]() -> Result<std::vector<SearchHit>> {
    if (path == SearchPath::FullText) return search_by_full_text(store, terms, cap);
    return search_by_scan(store, terms, cap);
  });
}

nlohmann::json search_hits_to_json(const std::vector<SearchHit>& hits) {
  return parse_json(answer_text(hits)).value();
}

}  // namespace quillary
