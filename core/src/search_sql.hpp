#pragma once
// Search's pieces that live outside search.cpp: the SQL function of its scan, quillary_has_terms,
// which open_store registers on the connection before the first statement (so that it exists for
// every statement the store prepares), and the order of task hits, which the auxiliary index
// aux_tasks_live_order holds (aux_indexes.cpp checks its columns against it).
#include <sqlite3.h>

#include <array>
#include <compare>
#include <string>
#include <string_view>

#include "quillary/records.hpp"

namespace quillary {

// Registers quillary_has_terms on `db`; returns SQLite's result code.
int register_search_functions(sqlite3* db);

// ---- The order of task hits ----------------------------------------------------------------------

// One key of the order: a column of the tasks table, its direction, and its values compared as
// SQLite compares the column's cells (a NULL before every value, texts byte by byte).
struct HitOrderKey {
  std::string_view column;
  bool descending;
  std::strong_ordering (*compare)(const Task& a, const Task& b);
};

// Task hits: later dates first, undated last (a NULL sorts last when descending), then sort order,
// then id. The id is unique, so no two tasks tie. Every statement that puts tasks in hit order
// says so with task_hit_order_by, and C++ sorts them with task_hit_before.
inline constexpr std::array<HitOrderKey, 3> TASK_HIT_ORDER = {{
    {"scheduled_date", true, [](const Task& a, const Task& b) { return a.scheduled_date <=> b.scheduled_date; }},
    {"sort_order", false, [](const Task& a, const Task& b) { return a.sort_order <=> b.sort_order; }},
    {"id", false, [](const Task& a, const Task& b) { return a.id <=> b.id; }},
}};

// Whether task `a` comes before task `b` among the hits.
inline bool task_hit_before(const Task& a, const Task& b) {
  for (const HitOrderKey& key : TASK_HIT_ORDER) {
    const std::strong_ordering c = key.compare(a, b);
    if (c != 0) return key.descending ? c > 0 : c < 0;
  }
  return false;
}

// "ORDER BY scheduled_date DESC, sort_order, id", each column after `qualifier` ("t." for a
// statement that names the table t).
inline std::string task_hit_order_by(std::string_view qualifier = {}) {
  std::string out = "ORDER BY ";
  for (const HitOrderKey& key : TASK_HIT_ORDER) {
    if (&key != &TASK_HIT_ORDER.front()) out += ", ";
    out.append(qualifier).append(key.column);
    if (key.descending) out += " DESC";
  }
  return out;
}

// Whether the column list of an index ("scheduled_date DESC, sort_order, id, ...") begins with
// the keys of the hit order, each in its direction, so that the index gives the tasks in hit order.
constexpr bool leads_with_task_hit_order(std::string_view columns) {
  for (const HitOrderKey& key : TASK_HIT_ORDER) {
    if (&key != &TASK_HIT_ORDER.front()) {
      if (!columns.starts_with(", ")) return false;
      columns.remove_prefix(2);
    }
    if (!columns.starts_with(key.column)) return false;
    columns.remove_prefix(key.column.size());
    if (key.descending) {
      if (!columns.starts_with(" DESC")) return false;
      columns.remove_prefix(5);
    }
  }
  return columns.empty() || columns.front() == ',' || columns.front() == ')';
}

}  // namespace quillary
