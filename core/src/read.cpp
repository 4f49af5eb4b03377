#include "quillary/read.hpp"

#include <sqlite3.h>

#include <cmath>

#include "quillary/dates.hpp"
#include "quillary/json.hpp"
#include "quillary/text.hpp"

namespace quillary {

namespace {

constexpr std::string_view kUnscheduledClause =
    "WHERE scheduled_date IS NULL AND deleted_at IS NULL ORDER BY sort_order, id";
constexpr std::string_view kOverdueClause =
    "WHERE deleted_at IS NULL AND status = 'todo' AND source != 'routine' AND scheduled_date IS NOT "
    "NULL AND scheduled_date < ?1 ORDER BY scheduled_date, sort_order, id";
constexpr std::string_view kRangeClause =
    "WHERE deleted_at IS NULL AND scheduled_date BETWEEN ?1 AND ?2 ORDER BY scheduled_date, "
    "sort_order, id";
constexpr std::string_view kRangeStatusClause =
    "WHERE deleted_at IS NULL AND scheduled_date BETWEEN ?1 AND ?2 AND status = ?3 ORDER BY "
    "scheduled_date, sort_order, id";

constexpr std::string_view kRoutinesSql =
    "SELECT id, title, note, cadence, weekday_mask, monthday_mask, start_time, end_time, "
    "sort_order, created_at FROM routines ORDER BY sort_order, id";
static_assert(kRoutinesSql.substr(7, ROUTINE_COLUMNS.size()) == ROUTINE_COLUMNS);

constexpr std::string_view kDayCountsSql =
    "SELECT scheduled_date, SUM(status = 'todo'), SUM(status = 'done') FROM tasks WHERE "
    "deleted_at IS NULL AND scheduled_date BETWEEN ?1 AND ?2 GROUP BY scheduled_date";
constexpr std::string_view kDayNotesSql =
    "SELECT date, content_md FROM notes WHERE date BETWEEN ?1 AND ?2";

constexpr std::string_view kMetaGetSql = "SELECT value FROM meta WHERE key = ?1";
constexpr std::string_view kMetaSetSql =
    "INSERT INTO meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = "
    "excluded.value";

bool one_of(const nlohmann::json& v, std::initializer_list<std::string_view> allowed) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  for (auto a : allowed) {
    if (s == a) return true;
  }
  return false;
}

const std::initializer_list<std::string_view> kThemes = {"system", "light", "dark"};
const std::initializer_list<std::string_view> kLocales = {"system", "en", "zh-Hans"};
const std::initializer_list<std::string_view> kAccess = {"off", "read", "write"};

// weekStart: the JSON integer 1 or 7 (7.0 is not an integer).
std::optional<int64_t> week_start_value(const nlohmann::json& v) {
  if (v.is_number_unsigned()) {
    auto n = v.get<uint64_t>();
    if (n == 1 || n == 7) return static_cast<int64_t>(n);
  } else if (v.is_number_integer()) {
    auto n = v.get<int64_t>();
    if (n == 1 || n == 7) return n;
  }
  return std::nullopt;
}

// updateCheckedAt: any JSON number whose value is a whole number from 0 to 2^53 - 1.
std::optional<int64_t> checked_at_value(const nlohmann::json& v) {
  if (v.is_number_unsigned()) {
    auto n = v.get<uint64_t>();
    if (n <= static_cast<uint64_t>(MAX_UPDATE_CHECKED_AT)) return static_cast<int64_t>(n);
  } else if (v.is_number_integer()) {
    auto n = v.get<int64_t>();
    if (n >= 0 && n <= MAX_UPDATE_CHECKED_AT) return n;
  } else if (v.is_number_float()) {
    double d = v.get<double>();
    if (std::isfinite(d) && d >= 0.0 && d <= static_cast<double>(MAX_UPDATE_CHECKED_AT) &&
        std::floor(d) == d) {
      return static_cast<int64_t>(d);
    }
  }
  return std::nullopt;
}

}  // namespace

// ---- Task lists --------------------------------------------------------------------------------

Result<std::vector<Task>> query_tasks(Store& store, const TasksFilter& filter, std::string_view today) {
  if (std::holds_alternative<tasks_filter::Unscheduled>(filter)) {
    return select_tasks_where(store, kUnscheduledClause);
  }
  if (std::holds_alternative<tasks_filter::Overdue>(filter)) {
    return select_tasks_where(store, kOverdueClause, {std::string(today)});
  }
  const auto& range = std::get<tasks_filter::Range>(filter);
  if (auto d = parse_date(range.from); !d) return fail(d.error());
  if (auto d = parse_date(range.to); !d) return fail(d.error());
  if (!range.status) return select_tasks_where(store, kRangeClause, {range.from, range.to});
  if (*range.status != "todo" && *range.status != "done") {
    return fail(ErrorCode::invalid_args, "status must be todo or done, got " + quote_text(*range.status));
  }
  return select_tasks_where(store, kRangeStatusClause, {range.from, range.to, *range.status});
}

Result<std::vector<Routine>> query_routines(Store& store) {
  auto stmt = store.prepare(kRoutinesSql);
  if (!stmt) return fail(stmt.error());
  return collect_routines(*stmt);
}

// ---- Days summary ------------------------------------------------------------------------------

std::vector<DaySummary> collect_day_summaries(const std::map<std::string, DaySummary>& days) {
  std::vector<DaySummary> out;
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
        auto [it, inserted] = days.try_emplace(*date, DaySummary{*date, 0, 0, false});
        it->second.has_note = true;
      }
    }
    return collect_day_summaries(days);
  });
}

// ---- Meta values -------------------------------------------------------------------------------

Result<std::optional<std::string>> meta_get(Store& store, std::string_view key) {
  auto stmt = store.prepare(kMetaGetSql);
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind_text(1, key); !r) return fail(r.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<std::string>();
  if (stmt->column_type(0) == SQLITE_NULL) return std::optional<std::string>();
  // Stored values are read leniently: a value that another tool stored as a number or blob is
  // taken as its text.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt->raw(), 0));
  int n = sqlite3_column_bytes(stmt->raw(), 0);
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
  if (!parsed || !parsed->is_object()) return s;
  const nlohmann::json& j = *parsed;
  if (auto it = j.find("theme"); it != j.end() && one_of(*it, kThemes)) s.theme = it->get<std::string>();
  if (auto it = j.find("weekStart"); it != j.end()) {
    if (auto v = week_start_value(*it)) s.week_start = *v;
  }
  if (auto it = j.find("locale"); it != j.end() && one_of(*it, kLocales)) s.locale = it->get<std::string>();
  if (auto it = j.find("agentAccess"); it != j.end() && one_of(*it, kAccess)) {
    s.agent_access = it->get<std::string>();
  }
  if (auto it = j.find("onboarded"); it != j.end() && it->is_boolean()) s.onboarded = it->get<bool>();
  if (auto it = j.find("checkUpdates"); it != j.end() && it->is_boolean()) {
    s.check_updates = it->get<bool>();
  }
  if (auto it = j.find("updateCheckedAt"); it != j.end()) {
    if (auto v = checked_at_value(*it)) s.update_checked_at = *v;
  }
  return s;
}

Result<Settings> read_settings(Store& store) {
  auto text = meta_get(store, META_SETTINGS);
  if (!text) return fail(text.error());
  if (!*text) return Settings{};
  return settings_from_stored_text(**text);
}

nlohmann::ordered_json settings_to_ordered_json(const Settings& s) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["theme"] = s.theme;
  j["weekStart"] = s.week_start;
  j["locale"] = s.locale;
  j["agentAccess"] = s.agent_access;
  j["onboarded"] = s.onboarded;
  j["checkUpdates"] = s.check_updates;
  j["updateCheckedAt"] =
      s.update_checked_at ? nlohmann::ordered_json(*s.update_checked_at) : nlohmann::ordered_json(nullptr);
  return j;
}

std::string settings_stored_text(const Settings& s) {
  return dump_json(settings_to_ordered_json(s));
}

CoreError invalid_setting_error(std::string_view key, const nlohmann::json& value) {
  std::string msg = "invalid value for ";
  msg += key;
  msg += ": ";
  msg += dump_json(value);
  return CoreError(ErrorCode::invalid_setting, std::move(msg));
}

namespace {

// Applies one patch member to `s`; the first failure refuses the patch.
Result<void> apply_setting(Settings& s, const std::string& key, const nlohmann::json& v) {
  if (key == "theme" || key == "locale" || key == "agentAccess") {
    const auto& allowed = key == "theme" ? kThemes : key == "locale" ? kLocales : kAccess;
    if (!one_of(v, allowed)) return fail(invalid_setting_error(key, v));
    std::string& field = key == "theme" ? s.theme : key == "locale" ? s.locale : s.agent_access;
    field = v.get<std::string>();
    return {};
  }
  if (key == "weekStart") {
    auto n = week_start_value(v);
    if (!n) return fail(invalid_setting_error(key, v));
    s.week_start = *n;
    return {};
  }
  if (key == "onboarded" || key == "checkUpdates") {
    if (!v.is_boolean()) return fail(invalid_setting_error(key, v));
    (key == "onboarded" ? s.onboarded : s.check_updates) = v.get<bool>();
    return {};
  }
  if (key == "updateCheckedAt") {
    if (v.is_null()) {
      s.update_checked_at.reset();
      return {};
    }
    auto n = checked_at_value(v);
    if (!n) return fail(invalid_setting_error(key, v));
    s.update_checked_at = *n;
    return {};
  }
  return fail(ErrorCode::invalid_setting, "unknown setting " + quote_text(key));
}

}  // namespace

Result<Settings> write_settings(Store& store, const nlohmann::json& patch) {
  return with_write_tx(store, [&]() -> Result<Settings> {
    if (!patch.is_object()) return fail(ErrorCode::invalid_setting, "settings patch must be an object");
    auto current = read_settings(store);
    if (!current) return fail(current.error());
    Settings s = *current;
    // nlohmann::json keeps object members in ascending byte order of their keys.
    for (const auto& [key, value] : patch.items()) {
      if (auto r = apply_setting(s, key, value); !r) return fail(r.error());
    }
    if (auto r = meta_set(store, META_SETTINGS, settings_stored_text(s)); !r) return fail(r.error());
    return s;
  });
}

// ---- Data version ------------------------------------------------------------------------------

Result<int64_t> query_data_version(Store& store) {
  auto stmt = store.prepare("PRAGMA data_version");
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(db_layer_error("PRAGMA data_version returned no row"));
  return stmt->column_int(0);
}

}  // namespace quillary
