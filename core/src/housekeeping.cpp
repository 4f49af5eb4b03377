/*
 * Purges old deleted tasks and change records, and writes rotating database backups.
 * make_backup_at picks a free stamped name in a "backups" folder beside the database, copies the
 * database there with VACUUM INTO, then prunes to the highest-named files. daily_backup records
 * today in meta only after a successful copy, so a failed run is retried on the next call.
 */
#include "quillary/housekeeping.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <system_error>
#include <utility>
#include <vector>

#include <sqlite3.h>
#include <unistd.h>

#include "quillary/dates.hpp"
#include "quillary/meta.hpp"
#include "quillary/text.hpp"

namespace quillary {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view PREFIX = "quillary-";
constexpr std::string_view SUFFIX = ".db";

struct BackupEntry {
  std::string name;
  // The text between "quillary-" and ".db", e.g. "20260302-090000-2" for
  // "quillary-20260302-090000-2.db"; is_backup_name guarantees the name is long enough.
  std::string_view key() const {
    return std::string_view(name).substr(PREFIX.size(), name.size() - PREFIX.size() - SUFFIX.size());
  }
};

bool is_backup_name(std::string_view name) {
  // Twelve bytes is the prefix plus the suffix, so "quillary-.db" with an empty key still counts.
  return name.size() >= 12 && name.starts_with(PREFIX) && name.ends_with(SUFFIX) && is_valid_utf8(name);
}

std::string two(unsigned v) {
  std::string s(2, '0');
  s[0] = static_cast<char>('0' + (v / 10) % 10);
  s[1] = static_cast<char>('0' + v % 10);
  return s;
}

// "%Y%m%d-%H%M%S" of a clock reading.
std::string backup_stamp(const LocalDateTime& t) {
  std::string day = format_date(Date{t.year, t.month, t.day});  // "YYYY-MM-DD"
  std::erase(day, '-');
  // E.g. 2026-03-02 09:00:05 gives "20260302-090005".
  return day + "-" + two(t.hour) + two(t.minute) + two(t.second);
}

Result<fs::path> make_backup_at(Store& store, const LocalDateTime& at) {
  const auto& db_path = store.path();
  // No path, an empty one or a bare root has no folder to put backups beside.
  if (!db_path || db_path->empty() || *db_path == db_path->root_path()) {
    return fail(ErrorCode::no_db_file, "in-memory databases have no backup directory");
  }
  // A bare file name has the working folder as its parent: the folder is then "backups".
  const fs::path parent = db_path->parent_path();
  const fs::path dir = parent.empty() ? fs::path(std::string(BACKUP_DIR_NAME)) : parent / std::string(BACKUP_DIR_NAME);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(io_error_to_core(ec));

  const std::string stamp = backup_stamp(at);
  std::string name = backup_file_name(stamp, 1);
  for (int n = 2;; ++n) {
    std::error_code look;
    // Counters climb from 2: a second backup in the same second gets "-2", the next "-3".
    if (!fs::exists(dir / name, look) || look) break;  // a failure to look counts as free
    name = backup_file_name(stamp, n);
  }
  const fs::path target = dir / name;

  {
    auto st = store.prepare("VACUUM INTO ?1");
    if (!st) return fail(st.error());
    if (auto b = st->bind_text(1, target.native()); !b) return fail(b.error());
    if (auto r = st->run(); !r) return fail(r.error());
  }
  // The new file is written before pruning, so a pruning failure returns an error while the copy
  // stays on disk.
  if (auto pruned = prune_backups(dir, name); !pruned) return fail(pruned.error());
  return target;
}

}  // namespace

Result<void> housekeeping(Store& store) {
  const ClockReading clock = store.read_clock();
  // Thirty days earlier on the local wall clock, same time of day (no time zone involved).
  LocalDateTime cutoff_at = clock.at;
  // Only the date moves: RETENTION_SECONDS is turned into whole days and subtracted, e.g.
  // 2026-03-31 09:00:00 gives a cutoff of 2026-03-01 09:00:00.
  const Date cutoff_day = add_days(date_of(clock.at), -(RETENTION_SECONDS / 86'400));
  cutoff_at.year = cutoff_day.year;
  cutoff_at.month = cutoff_day.month;
  cutoff_at.day = cutoff_day.day;
  const std::string cutoff = format_timestamp(cutoff_at);

  return with_write_tx(store, [&]() -> Result<void> {
    // Both deletes share one write transaction and use a strict '<', so a row stamped exactly at
    // the cutoff is kept.
    for (std::string_view sql : {"DELETE FROM tasks WHERE deleted_at IS NOT NULL AND deleted_at < ?1",
                                 "DELETE FROM changes WHERE at < ?1"}) {
      auto st = store.prepare(sql);
      if (!st) return fail(st.error());
      if (auto b = st->bind_text(1, cutoff); !b) return fail(b.error());
      if (auto r = st->run(); !r) return fail(r.error());
    }
    return {};
  });
}

Result<fs::path> make_backup(Store& store) { return make_backup_at(store, store.read_clock().at); }

void daily_backup(Store& store) { daily_backup(store, std::cerr); }

void daily_backup(Store& store, std::ostream& log) {
  const ClockReading clock = store.read_clock();
  auto report = [&](const CoreError& e) {
    log << "[quillary] automatic backup failed: " << format_core_error(e) << '\n';
    log.flush();
  };
  auto last = meta_get(store, META_LAST_BACKUP_DATE);
  if (!last) return report(last.error());
  // Only an exact match with today skips; a stored date later than today still backs up and is
  // overwritten.
  if (*last && **last == clock.today) return;
  auto written = make_backup_at(store, clock.at);
  if (!written) return report(written.error());
  // One statement in autocommit mode: the file exists already, whatever happens here.
  if (auto saved = meta_set(store, META_LAST_BACKUP_DATE, clock.today); !saved) return report(saved.error());
  log << "[quillary] backup written: " << to_valid_utf8(written->native()) << '\n';
  log.flush();
}

std::string backup_file_name(std::string_view stamp, int n) {
  std::string name(PREFIX);
  name.append(stamp);
  if (n > 1) {
    name.push_back('-');
    name.append(std::to_string(n));
  }
  name.append(SUFFIX);
  return name;
}

Result<void> prune_backups(const fs::path& dir, std::string_view just_written, std::size_t kept) {
  std::vector<BackupEntry> others;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return fail(io_error_to_core(ec));
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return fail(io_error_to_core(ec));
    std::string name = it->path().filename().string();
    if (!is_backup_name(name)) continue;
    // The file just written is left out of the ranking so older-looking or future-dated names
    // never push it out.
    if (!just_written.empty() && name == just_written) continue;
    others.push_back(BackupEntry{std::move(name)});
  }
  // Keys compare as text in descending order, so "…-9" ranks above "…-10" and a letter key above
  // every stamp.
  std::stable_sort(others.begin(), others.end(),
                   [](const BackupEntry& a, const BackupEntry& b) { return a.key() > b.key(); });
  // The file just written is one of the kept ones; the rest of the places go to the highest others.
  const std::size_t keep_others = just_written.empty() ? kept : (kept > 0 ? kept - 1 : 0);
  for (std::size_t i = keep_others; i < others.size(); ++i) {
    fs::path victim = dir / others[i].name;
    // Deletion stops at the first failure (a folder with a backup name cannot be unlinked),
    // leaving later victims in place.
    if (::unlink(victim.c_str()) != 0) return fail(io_error_to_core_errno(errno));
  }
  return {};
}

}  // namespace quillary
