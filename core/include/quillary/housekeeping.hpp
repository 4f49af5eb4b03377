#pragma once
// Keeping the database small and recoverable: the start-up purge of old deleted tasks and
// change rows, the daily automatic backup, and the backup itself (also taken on request).
#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>

#include "quillary/error.hpp"
#include "quillary/store.hpp"

namespace quillary {

// How long soft-deleted tasks and change rows are kept: 30 days, in seconds.
inline constexpr long long RETENTION_SECONDS = 2'592'000;
// Backups kept in the backups folder, the newest one included.
inline constexpr std::size_t BACKUPS_KEPT = 7;
inline constexpr std::string_view BACKUP_DIR_NAME = "backups";

// Deletes, in one transaction, the tasks soft-deleted more than 30 days ago and the change
// rows older than 30 days (by local wall-clock time; a row stamped exactly at the cutoff stays).
Result<void> housekeeping(Store& store);

// Takes the automatic backup unless one was already taken today. Writes at most one line to
// `log` ("[quillary] backup written: {path}" or "[quillary] automatic backup failed: {error}").
void daily_backup(Store& store, std::ostream& log);
void daily_backup(Store& store);  // logs to stderr

// Writes a compacted copy of the database into the `backups` folder beside the database file
// ("quillary-YYYYmmdd-HHMMSS.db", or with "-2", "-3", ... when that name is taken) and prunes
// the folder to the newest seven backups. The file just written is never pruned. Fails with
// `no_db_file` for an in-memory store (creating nothing); a pruning failure is reported as `io`
// although the new backup is in place.
Result<std::filesystem::path> make_backup(Store& store);

// ---- Pieces of make_backup ----

// "quillary-{stamp}.db" for n <= 1, else "quillary-{stamp}-{n}.db".
std::string backup_file_name(std::string_view stamp, int n);

// Removes the oldest backups in `dir` until `kept` remain: every item named "quillary-*.db"
// (at least 12 bytes, any kind of item) is a backup, ordered by the text between prefix and
// suffix, highest first. `just_written` (a file name in `dir`, may be empty) is always kept and
// counts toward `kept`. Removal uses unlink, so a folder named like a backup is never deleted:
// the first failing removal ends the call with `io`.
Result<void> prune_backups(const std::filesystem::path& dir, std::string_view just_written,
                           std::size_t kept = BACKUPS_KEPT);

}  // namespace quillary
