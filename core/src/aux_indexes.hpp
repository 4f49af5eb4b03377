#pragma once
// Auxiliary indexes: speed-ups of our own beside the fixed schema.
//
// The schema is a file format shared with every program that opens the planner, so it never
// changes; these indexes are not part of it. They live outside the migration script and leave
// `PRAGMA user_version` alone; each name begins with "aux_". `open_store` adds the missing ones
// after a successful migration (never on a refused file), each "CREATE INDEX IF NOT EXISTS" in a
// short "BEGIN IMMEDIATE" transaction of its own. A file without them, one made or cleaned by
// another program, works the same and gives the same results, only more slowly.
//
// Each index matches the text of the statement it serves, so that SQLite picks it: a partial
// index repeats the statement's conditions, an expression index its expression.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillary/error.hpp"
#include "quillary/store.hpp"

namespace quillary {

struct AuxIndex {
  std::string_view name;  // "aux_..."
  std::string_view sql;   // the whole "CREATE INDEX IF NOT EXISTS aux_... ON ..." statement
};

// Every auxiliary index of this build, in the order they are created.
std::span<const AuxIndex> aux_indexes();

// The index over live tasks in the order of search hits (later dates first, undated last, then
// sort order and id); search walks it when it exists.
inline constexpr std::string_view AUX_TASKS_LIVE_ORDER = "aux_tasks_live_order";

// Names of this build's auxiliary indexes that the database lacks, in creation order. Reads the
// schema only.
Result<std::vector<std::string_view>> missing_aux_indexes(Store& store);
// Names of auxiliary indexes that earlier builds made and this one no longer uses.
std::span<const std::string_view> retired_aux_indexes();
// The indexes of the tasks table as a connection knows them, for a reader that goes by an
// auxiliary index when the file has it (search's walk). They are listed once (from the schema the
// connection holds in memory, as missing_aux_indexes lists them) and listed again only once the
// schema has changed: a file can gain or lose an index while a store has it open, by the store
// itself (create_aux_indexes, drop_aux_indexes) or by another connection (another process's open
// adding what this one could not, another program dropping them). Each question reads the schema
// cookie of the file's header, which every change of the schema moves on, whoever makes it.
class KnownTaskIndexes {
 public:
  // Whether the database holds the index `name` on tasks.
  Result<bool> holds(Store& store, std::string_view name);

 private:
  std::optional<std::int64_t> cookie_;  // the schema cookie the names were listed at
  std::vector<std::string> names_;
};

// The store's own KnownTaskIndexes (it lives as long as the store's connection).
KnownTaskIndexes& known_task_indexes(Store& store);

// Drops the retired auxiliary indexes the database holds, then creates the missing ones, one
// "BEGIN IMMEDIATE" ... "COMMIT" each; takes no lock at all when there is nothing to do. Stops at the first failure (busy past the timeout, a read-only or full
// database) and returns it; the indexes made before it stay. Otherwise returns how many it made.
Result<int> create_aux_indexes(Store& store);

// What `open_store` runs after migrating: `create_aux_indexes`, with a failure written as a
// warning (log.hpp), "cannot create the auxiliary indexes: {code}: {message}", and never
// returned: the store works without them.
void ensure_aux_indexes(Store& store);

// Drops every auxiliary index of this build in one transaction (tests and benchmarks: a file as
// another program leaves it).
Result<void> drop_aux_indexes(Store& store);

}  // namespace quillary
