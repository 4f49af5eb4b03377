/*
 * Read side of the store, plus the settings patch: task lists by filter, routines, per-day
 * summaries, meta key/value rows, settings and the data version. Settings live as one JSON text
 * under META_SETTINGS in the meta table. for_each_setting drives every pass over them, giving each
 * key with its member and its allowed-values descriptor, and the allowed_value overloads pick the
 * check by the type of that descriptor. Reading stored settings is lenient and keeps defaults for
 * members that fail, while write_settings refuses a whole patch at its first bad member, inside a
 * write transaction.
 */
#include "quillary/read.hpp"

#include <sqlite3.h>

#include <cmath>
#include <limits>
#include <type_traits>

#include "quillary/dates.hpp"
#include "quillary/json.hpp"
#include "quillary/text.hpp"

namespace quillary {

namespace {

// Dates are YYYY-MM-DD text, so string comparison, BETWEEN and ORDER BY all follow calendar order.
constexpr std::string_view kUnscheduledClause =
    "WHERE scheduled_date IS NULL AND deleted_at IS NULL ORDER BY sort_order, id";
// ?1 is today. Only open tasks strictly before it qualify, and tasks made by routines are
// excluded; tasks scheduled for today are not overdue.
constexpr std::string_view kOverdueClause =
    "WHERE deleted_at IS NULL AND status = 'todo' AND source != 'routine' AND scheduled_date IS NOT "
    "NULL AND scheduled_date < ?1 ORDER BY scheduled_date, sort_order, id";
// BETWEEN is inclusive at both ends. A range whose start is after its end matches no row and
// raises no error.
constexpr std::string_view kRangeClause =
    "WHERE deleted_at IS NULL AND scheduled_date BETWEEN ?1 AND ?2 ORDER BY scheduled_date, "
    "sort_order, id";
constexpr std::string_view kRangeStatusClause =
    "WHERE deleted_at IS NULL AND scheduled_date BETWEEN ?1 AND ?2 AND status = ?3 ORDER BY "
    "scheduled_date, sort_order, id";

// Built once, on the first call, as a function-local static; the returned reference stays valid
// for the rest of the program.
const std::string& routines_sql() {
  static const std::string sql = "SELECT " + routine_columns() + " FROM routines ORDER BY sort_order, id";
  return sql;
}

constexpr std::string_view kDayCountsSql =
    "SELECT scheduled_date, SUM(status = 'todo'), SUM(status = 'done') FROM tasks WHERE "
    "deleted_at IS NULL AND scheduled_date BETWEEN ?1 AND ?2 GROUP BY scheduled_date";
constexpr std::string_view kDayNotesSql =
    "SELECT date, content_md FROM notes WHERE date BETWEEN ?1 AND ?2";

constexpr std::string_view kMetaGetSql = "SELECT value FROM meta WHERE key = ?1";
// Upsert: writing the same key again replaces its value instead of failing on the key.
constexpr std::string_view kMetaSetSql =
    "INSERT INTO meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = "
    "excluded.value";

// The value of `v` when the setting allows it.
std::optional<std::string> allowed_value(const nlohmann::json& v, std::span<const std::string_view> allowed) {
  // Exact, case-sensitive match, so "Dark" and "dark " are both refused.
  if (!v.is_string()) return std::nullopt;
  const auto& s = v.get_ref<const std::string&>();
  for (auto a : allowed) {
    if (s == a) return s;
  }
  return std::nullopt;
}

// A JSON integer from the list (7.0 is not an integer).
std::optional<int64_t> allowed_value(const nlohmann::json& v, std::span<const int64_t> allowed) {
  std::optional<int64_t> n;
  // nlohmann stores non-negative integers as unsigned. Values above the int64 maximum are refused
  // rather than wrapped, and floats such as 7.0 reach neither branch and are refused.
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) n = static_cast<int64_t>(u);
  } else if (v.is_number_integer()) {
    n = v.get<int64_t>();
  }
  if (!n) return std::nullopt;
  for (auto a : allowed) {
    if (*n == a) return n;
  }
  return std::nullopt;
}

// Only JSON true or false is accepted; 1 or "no" is refused.
std::optional<bool> allowed_value(const nlohmann::json& v, AnyFlag) {
  if (!v.is_boolean()) return std::nullopt;
  return v.get<bool>();
}

// Any JSON number whose value is a whole number from 0 to the largest value.
std::optional<int64_t> allowed_value(const nlohmann::json& v, Milliseconds ms) {
  if (v.is_number_unsigned()) {
    auto n = v.get<uint64_t>();
    if (n <= static_cast<uint64_t>(ms.max)) return static_cast<int64_t>(n);
  } else if (v.is_number_integer()) {
    auto n = v.get<int64_t>();
    if (n >= 0 && n <= ms.max) return n;
  } else if (v.is_number_float()) {
    double d = v.get<double>();
    if (std::isfinite(d) && d >= 0.0 && d <= static_cast<double>(ms.max) && std::floor(d) == d) {
      return static_cast<int64_t>(d);
    }
  }
  return std::nullopt;
}

// Tells optional settings, which may be unset and written as null, apart from plain ones at
// compile time.
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// The settings as a value tree of either kind, members in list order (the sorted tree sorts them).
template <class Json>
Json settings_tree(const Settings& s) {
  Json j = Json::object();
  for_each_setting(s, [&](std::string_view key, const auto& m, const auto&) {
    using M = std::decay_t<decltype(m)>;
    if constexpr (is_optional<M>::value) {
      // Unset optional members become JSON null, so they still appear as keys in the output.
      j[std::string(key)] = m ? Json(*m) : Json(nullptr);
    } else {
      j[std::string(key)] = m;
    }
  });
  return j;
}

}  // namespace

// ---- Task lists --------------------------------------------------------------------------------

Result<std::vector<Task>> query_tasks(Store& store, const TasksFilter& filter, std::string_view today) {
  // Unscheduled ignores today and Overdue binds it as ?1; any other filter must be a Range.
  if (std::holds_alternative<tasks_filter::Unscheduled>(filter)) {
    return select_tasks_where(store, kUnscheduledClause);
  }
  if (std::holds_alternative<tasks_filter::Overdue>(filter)) {
    return select_tasks_where(store, kOverdueClause, {std::string(today)});
  }
  const auto& range = std::get<tasks_filter::Range>(filter);
  // Both dates are checked before the status, so a bad date is reported even when the status is
  // also bad.
  if (auto d = parse_date(range.from); !d) return fail(d.error());
  if (auto d = parse_date(range.to); !d) return fail(d.error());
  if (!range.status) return select_tasks_where(store, kRangeClause, {range.from, range.to});
  if (*range.status != "todo" && *range.status != "done") {
    return fail(ErrorCode::invalid_args, "status must be todo or done, got " + quote_text(*range.status));
  }
  return select_tasks_where(store, kRangeStatusClause, {range.from, range.to, *range.status});
}

Result<std::vector<Routine>> query_routines(Store& store) {
  // Routines come back ordered by sort_order, with ties broken by id.
  auto stmt = store.prepare(routines_sql());
  if (!stmt) return fail(stmt.error());
  return collect_routines(*stmt);
}

// ---- Days summary ------------------------------------------------------------------------------

std::vector<DaySummary> collect_day_summaries(const std::map<std::string, DaySummary>& days) {
  std::vector<DaySummary> out;
  // The map keys are dates, so the output is in ascending date order. Days with zero counts and no
  // note are dropped; a row from the counts query can have zero counts when all of its tasks carry
  // some other status.
  for (const auto& [date, s] : days) {
    if (s.open + s.done > 0 || s.has_note) {
      DaySummary d = s;
      d.date = date;
      out.push_back(std::move(d));
    }
  }
  return out;
}

Result<std::vector<DaySummary>> summarize_days(Store& store, std::string_view from, std::string_view to) {
  // Both bounds are validated as dates before any query runs. from is checked first, so it is the
  // one reported when both are bad.
  if (auto d = parse_date(from); !d) return fail(d.error());
  if (auto d = parse_date(to); !d) return fail(d.error());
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
      // GROUP BY gives each date once, so this assignment never overwrites counts from the same
      // query.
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
      // Blank notes add nothing, so a day with only a blank note and no live tasks is left out
      // entirely.
      if (is_blank(*content)) continue;
      // try_emplace keeps the existing counts when the day already has tasks, and adds a
      // zero-count entry for a day that has only a note.
      auto [it, inserted] = days.try_emplace(*date, DaySummary{*date, 0, 0, false});
      it->second.has_note = true;
    }
  }
  return collect_day_summaries(days);
}

// ---- Meta values -------------------------------------------------------------------------------

Result<std::optional<std::string>> meta_get(Store& store, std::string_view key) {
  auto stmt = store.prepare(kMetaGetSql);
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind_text(1, key); !r) return fail(r.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  // A missing row and a NULL value both read as absent.
  if (!*row) return std::optional<std::string>();
  if (stmt->column_type(0) == SQLITE_NULL) return std::optional<std::string>();
  // Stored values are read leniently: a value that another tool stored as a number or blob is
  // taken as its text.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt->raw(), 0));
  // The byte count is read after sqlite3_column_text, so it gives the length of the text form.
  // Using that length keeps any embedded NUL bytes.
  int n = sqlite3_column_bytes(stmt->raw(), 0);
  // A null pointer here, for example from a zero-length blob, reads as an empty string rather than
  // as absent.
  if (p == nullptr) return std::optional<std::string>(std::string());
  return std::optional<std::string>(std::string(p, static_cast<std::size_t>(n)));
}

Result<void> meta_set(Store& store, std::string_view key, std::string_view value) {
  auto stmt = store.prepare(kMetaSetSql);
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind_text(1, key); !r) return fail(r.error());
  if (auto r = stmt->bind_text(2, value); !r) return fail(r.error());
  if (auto r = stmt->run(); !r) return fail(r.error());
  return {};
}

// ---- Settings ----------------------------------------------------------------------------------

Settings settings_from_stored_text(std::string_view text) {
  Settings s;
  auto parsed = parse_json(text);
  // Starts from defaults. Text that does not parse, or that is not an object, leaves every setting
  // at its default.
  if (!parsed || !parsed->is_object()) return s;
  const nlohmann::json& j = *parsed;
  for_each_setting(s, [&](std::string_view key, auto& m, const auto& allowed) {
    auto it = j.find(std::string(key));
    if (it == j.end()) return;
    // Each member is judged on its own: a bad or missing member keeps its default, and keys that
    // match no setting are ignored.
    if (auto v = allowed_value(*it, allowed)) m = std::move(*v);
  });
  return s;
}

Result<Settings> read_settings(Store& store) {
  auto text = meta_get(store, META_SETTINGS);
  if (!text) return fail(text.error());
  // No stored row means defaults, and reading never writes the defaults back.
  if (!*text) return Settings{};
  return settings_from_stored_text(**text);
}

nlohmann::ordered_json settings_to_ordered_json(const Settings& s) {
  return settings_tree<nlohmann::ordered_json>(s);
}

nlohmann::json settings_to_json(const Settings& s) { return settings_tree<nlohmann::json>(s); }

std::string settings_stored_text(const Settings& s) {
  // The ordered form keeps members in for_each_setting order, so equal settings always give the
  // same stored text.
  return dump_json(settings_to_ordered_json(s));
}

CoreError invalid_setting_error(std::string_view key, const nlohmann::json& value) {
  std::string msg = "invalid value for ";
  msg += key;
  msg += ": ";
  // The value is dumped as JSON, so strings keep their quotes and 7.0 stays 7.0 in the message.
  msg += dump_json(value);
  return CoreError(ErrorCode::invalid_setting, std::move(msg));
}

namespace {

// Applies one patch member to `s`; the first failure refuses the patch. Null clears a setting
// that may be unset.
Result<void> apply_setting(Settings& s, const std::string& key, const nlohmann::json& v) {
  bool known = false;
  Result<void> status;
  for_each_setting(s, [&](std::string_view name, auto& m, const auto& allowed) {
    // Once a key has matched, known makes later visits return at once. It also separates an
    // unknown key from a bad value after the loop.
    if (known || name != key) return;
    known = true;
    using M = std::decay_t<decltype(m)>;
    if constexpr (is_optional<M>::value) {
      // Null is accepted only for optional settings. For a plain setting it falls through to
      // allowed_value and is refused.
      if (v.is_null()) {
        m.reset();
        return;
      }
    }
    auto value = allowed_value(v, allowed);
    if (!value) {
      status = fail(invalid_setting_error(key, v));
      return;
    }
    m = std::move(*value);
  });
  if (!known) return fail(ErrorCode::invalid_setting, "unknown setting " + quote_text(key));
  return status;
}

}  // namespace

Result<Settings> write_settings(Store& store, const nlohmann::json& patch) {
  return with_write_tx(store, [&]() -> Result<Settings> {
    // Arrays, strings, numbers and null are refused here, before anything is read or written.
    if (!patch.is_object()) return fail(ErrorCode::invalid_setting, "settings patch must be an object");
    auto current = read_settings(store);
    if (!current) return fail(current.error());
    Settings s = *current;
    // nlohmann::json keeps object members in ascending byte order of their keys.
    for (const auto& [key, value] : patch.items()) {
      // The first failing member ends the call before meta_set, so a refused patch writes nothing.
      if (auto r = apply_setting(s, key, value); !r) return fail(r.error());
    }
    // Even an empty patch rewrites the stored text in its ordered form, dropping unknown or
    // invalid members that other tools left behind.
    if (auto r = meta_set(store, META_SETTINGS, settings_stored_text(s)); !r) return fail(r.error());
    return s;
  });
}

// ---- Data version ------------------------------------------------------------------------------

Result<int64_t> query_data_version(Store& store) {
  // SQLite's data_version changes when another connection commits to the database, so two readings
  // can be compared to notice outside changes.
  auto stmt = store.prepare("PRAGMA data_version");
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(db_layer_error("PRAGMA data_version returned no row"));
  return stmt->column_int(0);
}

}  // namespace quillary
