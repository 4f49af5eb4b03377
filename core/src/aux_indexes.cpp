#include "aux_indexes.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "quillary/log.hpp"
#include "search_sql.hpp"

namespace quillary {

namespace {

// Each entry names the statement it serves; their texts live in day.cpp, task_lists.cpp,
// sort_orders.cpp and search.cpp, and the index must keep matching them.
constexpr std::array<AuxIndex, 5> kAuxIndexes = {{
    // The largest task sort order ("SELECT COALESCE(MAX(sort_order), 0) + 1 FROM tasks"), asked
    // by every batch that adds tasks: one step at the end of this index instead of a full read.
    {"aux_tasks_sort_order", "CREATE INDEX IF NOT EXISTS aux_tasks_sort_order ON tasks(sort_order)"},
    // Open earlier tasks, today's page and the overdue list: the few open past tasks in their
    // list order, instead of every past task of tasks_by_day. It holds every column the list
    // reads, so the hundreds of overdue rows come out of the index alone, without a lookup in
    // the table for each.
    {"aux_tasks_open_dated",
     "CREATE INDEX IF NOT EXISTS aux_tasks_open_dated ON tasks(scheduled_date, sort_order, id, title, note, "
     "status, start_time, end_time, source, source_ref, created_at, updated_at, completed_at, deleted_at, "
     "created_by, updated_by) "
     "WHERE deleted_at IS NULL AND status = 'todo' AND source != 'routine' AND scheduled_date IS NOT NULL"},
    // Earlier tasks completed today (today's page): keyed by the day of completion, so that no
    // done task is loaded to test its completed_at.
    {"aux_tasks_done_on",
     "CREATE INDEX IF NOT EXISTS aux_tasks_done_on ON tasks(substr(completed_at, 1, 10), scheduled_date, "
     "sort_order, id) WHERE deleted_at IS NULL AND status = 'done' AND source != 'routine' AND "
     "scheduled_date IS NOT NULL"},
    // Whether a routine already has a task made today (today's page, for every routine due): one
    // lookup by routine and day of creation instead of a walk through all its instances.
    {"aux_tasks_routine_made_on",
     "CREATE INDEX IF NOT EXISTS aux_tasks_routine_made_on ON tasks(source_ref, substr(created_at, 1, 10)) "
     "WHERE source = 'routine'"},
    // Live tasks in the order of search hits (NULL dates sort last when descending), which is also
    // a day's list order: search walks it to find the first hits among many candidates, and a
    // day's tasks come out of it already sorted. deleted_at is always NULL here; as a column it
    // lets the walk read the index alone. Its leading columns are TASK_HIT_ORDER (checked below).
    {AUX_TASKS_LIVE_ORDER,
     "CREATE INDEX IF NOT EXISTS aux_tasks_live_order ON tasks(scheduled_date DESC, sort_order, id, "
     "deleted_at) WHERE deleted_at IS NULL"},
}};

// The column list of the index `name` as its statement gives it (what follows "ON tasks(").
constexpr std::string_view indexed_columns(std::string_view name) {
  for (const AuxIndex& ix : kAuxIndexes) {
    if (ix.name == name) return ix.sql.substr(ix.sql.find('(') + 1);
  }
  return {};
}
static_assert(leads_with_task_hit_order(indexed_columns(AUX_TASKS_LIVE_ORDER)),
              "aux_tasks_live_order must give the live tasks in the order of TASK_HIT_ORDER (search_sql.hpp)");

// Auxiliary indexes that earlier builds made and this one replaced: dropped where present.
constexpr std::array<std::string_view, 1> kRetiredAuxIndexes = {"aux_tasks_overdue"};

// The indexes of the table, from the schema the connection already holds in memory (a query of
// sqlite_schema would read and test every row of the catalogue at each open).
constexpr std::string_view kTaskIndexesSql = "PRAGMA index_list(tasks)";

// The schema cookie from the file's header: every change of the schema moves it on, whichever
// connection makes it.
constexpr std::string_view kSchemaCookieSql = "PRAGMA schema_version";

Result<std::int64_t> schema_cookie(Store& store) {
  auto st = store.prepare(kSchemaCookieSql);
  if (!st) return fail(st.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(CoreError{ErrorCode::db, "PRAGMA schema_version gave no row"});
  return st->column_int(0);
}

Result<std::vector<std::string>> task_index_names(Store& store) {
  std::vector<std::string> present;
  {
    auto st = store.prepare(kTaskIndexesSql);
    if (!st) return fail(st.error());
    for (;;) {
      auto row = st->step();
      if (!row) return fail(row.error());
      if (!*row) break;
      auto name = st->column_text(1);
      if (!name) return fail(name.error());
      present.push_back(std::move(*name));
    }
  }
  return present;
}

bool listed(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::span<const AuxIndex> aux_indexes() { return kAuxIndexes; }

std::span<const std::string_view> retired_aux_indexes() { return kRetiredAuxIndexes; }

Result<std::vector<std::string_view>> missing_aux_indexes(Store& store) {
  auto present = task_index_names(store);
  if (!present) return fail(present.error());
  std::vector<std::string_view> missing;
  for (const AuxIndex& ix : kAuxIndexes) {
    if (!listed(*present, ix.name)) missing.push_back(ix.name);
  }
  return missing;
}

Result<bool> KnownTaskIndexes::holds(Store& store, std::string_view name) {
  auto now = schema_cookie(store);
  if (!now) return fail(now.error());
  if (*now != cookie_) {
    auto present = task_index_names(store);
    if (!present) return fail(present.error());
    // Inside a write transaction the schema may be one that a rollback takes back, and its cookie
    // may then come again with another schema: what is learned there is used, not kept.
    if (sqlite3_txn_state(store.db(), "main") == SQLITE_TXN_WRITE) return listed(*present, name);
    names_ = std::move(*present);
    cookie_ = *now;
  }
  return listed(names_, name);
}

Result<int> create_aux_indexes(Store& store) {
  auto present = task_index_names(store);
  if (!present) return fail(present.error());
  for (std::string_view name : kRetiredAuxIndexes) {
    if (!listed(*present, name)) continue;
    auto dropped = with_write_tx(store, [&]() -> Result<void> {
      return store.exec("DROP INDEX IF EXISTS " + std::string(name));
    });
    if (!dropped) return fail(dropped.error());
  }
  int created = 0;
  for (const AuxIndex& ix : kAuxIndexes) {
    if (listed(*present, ix.name)) continue;
    // Run outside the statement cache: a schema statement is run once.
    auto made = with_write_tx(store, [&]() -> Result<void> { return store.exec(ix.sql); });
    if (!made) return fail(made.error());
    ++created;
  }
  return created;
}

void ensure_aux_indexes(Store& store) {
  if (auto made = create_aux_indexes(store); !made) {
    warn("cannot create the auxiliary indexes: " + format_core_error(made.error()));
  }
}

Result<void> drop_aux_indexes(Store& store) {
  return with_write_tx(store, [&]() -> Result<void> {
    for (const AuxIndex& ix : kAuxIndexes) {
      if (auto r = store.exec("DROP INDEX IF EXISTS " + std::string(ix.name)); !r) return r;
    }
    return {};
  });
}

}  // namespace quillary
