// Benchmark fixture: writes a planner file with many tasks.
//
//   make_planner <path> <task count>
//
// The tasks spread over ten years around today: past ones done (about one in five thousand left
// open, so today's page has overdue tasks), later ones open; one in seven has a short note. The
// file is created through the core, so it has the current schema.
#include <cstdlib>
#include <iostream>
#include <string>

#include <quillary/store.hpp>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_planner <path> <task count>\n";
    return 2;
  }
  const long count = std::strtol(argv[2], nullptr, 10);
  if (count <= 0) {
    std::cerr << "make_planner: the task count must be a positive number\n";
    return 2;
  }
  auto store = quillary::open_store(argv[1]);
  if (!store) {
    std::cerr << "make_planner: " << quillary::format_core_error(store.error()) << "\n";
    return 1;
  }
  const std::string sql =
      "BEGIN;"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " + std::to_string(count) +
      ") INSERT INTO tasks (id, title, note, status, scheduled_date, start_time, end_time, source, source_ref, "
      "sort_order, created_at, updated_at, completed_at, deleted_at, created_by, updated_by) "
      "SELECT printf('b%011d', i), 'Task number ' || i, CASE WHEN i % 7 = 0 THEN 'a short note' ELSE '' END, "
      "CASE WHEN (i % 3650) < 1825 AND i % 5000 <> 0 THEN 'done' ELSE 'todo' END, "
      "date('now', 'localtime', ((i % 3650) - 1825) || ' days'), "
      "CASE WHEN i % 4 = 0 THEN printf('%02d:00', 8 + i % 10) END, NULL, 'manual', NULL, i, "
      "'2024-01-01 00:00:00', '2024-01-01 00:00:00', "
      "CASE WHEN (i % 3650) < 1825 AND i % 5000 <> 0 THEN '2024-01-01 00:00:00' END, NULL, 'user', 'user' FROM n;"
      "COMMIT;";
  if (auto r = store->exec(sql); !r) {
    std::cerr << "make_planner: " << quillary::format_core_error(r.error()) << "\n";
    return 1;
  }
  return 0;
}
