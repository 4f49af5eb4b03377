#include "days_summary.hpp"

#include "quillary/dates.hpp"
#include "quillary/text.hpp"

namespace quillary {

namespace {

constexpr std::string_view kDayCountsSql =
    "SELECT scheduled_date, SUM(status = 'todo'), SUM(status = 'done') FROM tasks WHERE "
    "deleted_at IS NULL AND scheduled_date BETWEEN ?1 AND ?2 GROUP BY scheduled_date";
constexpr std::string_view kDayNotesSql =
    "SELECT date, content_md FROM notes WHERE date BETWEEN ?1 AND ?2";

}  // namespace

// ---- Days summary ------------------------------------------------------------------------------

std::vector<DaySummary> collect_day_summaries(const std::map<std::string, DaySummary>& days) {
  std::vector<DaySummary> out;
  for (const auto& [date, s] : days) {
    // A day whose tasks all have some other status gets 0 and 0, and is kept only if its note has
    // text.
    if (s.open + s.done > 0 || s.has_note) {
      DaySummary d = s;
      d.date = date;
      out.push_back(std::move(d));
    }
  }
  return out;
}

Result<std::vector<DaySummary>> summarize_days(Store& store, std::string_view from, std::string_view to) {
  // These only validate; the original strings are what get bound, so the range compares as text,
  // and a from later than to matches no rows.
  if (auto d = parse_date(from); !d) return fail(d.error());
  if (auto d = parse_date(to); !d) return fail(d.error());
  // The counts and the notes from one state of the file.
  return with_read_tx(store, [&]() -> Result<std::vector<DaySummary>> {
    // Both queries take the date range as ?1 and ?2.
    auto prepare_range = [&](std::string_view sql) -> Result<Statement> {
      auto stmt = store.prepare(sql);
      if (!stmt) return fail(stmt.error());
      if (auto r = stmt->bind_text(1, from); !r) return fail(r.error());
      if (auto r = stmt->bind_text(2, to); !r) return fail(r.error());
      return stmt;
    };
    std::map<std::string, DaySummary> days;
    {
      auto stmt = prepare_range(kDayCountsSql);
      if (!stmt) return fail(stmt.error());
      for (;;) {
        auto row = stmt->step();
        if (!row) return fail(row.error());
        if (!*row) break;
        auto date = stmt->column_text(0);
        if (!date) return fail(date.error());
        auto open = stmt->column_int(1);
        if (!open) return fail(open.error());
        auto done = stmt->column_int(2);
        if (!done) return fail(done.error());
        DaySummary s{*date, *open, *done, false};
        days[*date] = std::move(s);
      }
    }
    {
      auto stmt = prepare_range(kDayNotesSql);
      if (!stmt) return fail(stmt.error());
      for (;;) {
        auto row = stmt->step();
        if (!row) return fail(row.error());
        if (!*row) break;
        auto date = stmt->column_text(0);
        if (!date) return fail(date.error());
        auto content = stmt->column_text(1);
        if (!content) return fail(content.error());
        if (is_blank(*content)) continue;
        // try_emplace keeps the counts of a day already found by the first query and adds a
        // zero-count entry for a day that has only a note.
        auto [it, inserted] = days.try_emplace(*date, DaySummary{*date, 0, 0, false});
        it->second.has_note = true;
      }
    }
    return collect_day_summaries(days);
  });
}

}  // namespace quillary
