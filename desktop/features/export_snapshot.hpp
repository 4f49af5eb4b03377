#pragma once
// The JSON export of a large planner with a short hold of the Db lock. Under the lock only the
// live tasks' cells are copied into one buffer (plus the time stamp, the routines, the notes and
// the settings through the core); the file's text is written afterwards, without the lock. The
// text is byte for byte the core's export document writer's (quillary::write_export_document).
#include <cstdint>
#include <string>
#include <vector>

#include <quillary/export.hpp>
#include <quillary/store.hpp>

#include "features/replace_file.hpp"

namespace quillary::desktop {

struct ExportSnapshot {
  // Everything but the tasks, as the core reads it; `tasks` stays empty when `cells` holds them.
  quillary::ExportDocument rest;
  // The live tasks (in the order read; the writer puts them in export order), 16 cells per task
  // in the declared member order.
  struct Cell {
    std::uint64_t offset = 0;  // into `arena`
    std::uint32_t size = 0;
    bool null = false;
    bool number = false;  // written as it stands (an integer's decimal text)
  };
  std::string arena;
  std::vector<Cell> cells;
};

// Under the Db lock. A task row whose cells do not have the types of the record (a number where a
// text belongs, ...) makes the whole read go through the core's `build_export_document`, so the
// failure is the core's own.
quillary::Result<ExportSnapshot> snapshot_export(quillary::Store& store);

// Outside the lock: the export file's bytes (the document's text and one line feed), given to
// `sink` in pieces of about 1 MiB (a sink failure ends the writing and is answered).
Result<void> render_export_snapshot(const ExportSnapshot& snapshot, const ContentSink& sink);
// The same bytes as one text.
std::string render_export_snapshot(const ExportSnapshot& snapshot);

}  // namespace quillary::desktop
