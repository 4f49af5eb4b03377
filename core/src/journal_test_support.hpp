#pragma once
// Test helpers for undo, redo and the dispatcher: in-memory planners with a settable clock, a
// way to journal a batch of changes by hand (rows written the way a committed batch leaves them),
// and a dump of every table so a test can prove that a failed call changed nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "quillary/dates.hpp"
#include "quillary/records.hpp"
#include "quillary/store.hpp"
#include "ids.hpp"
#include "test_support.hpp"

namespace quillary::testing {

inline Task make_task(std::string id, std::string title, std::optional<std::string> date = {},
                      int64_t sort_order = 1) {
  Task t;
  t.id = std::move(id);
  t.title = std::move(title);
  t.scheduled_date = std::move(date);
  t.sort_order = sort_order;
  t.created_at = "2026-03-10 08:00:00";
  t.updated_at = "2026-03-10 08:00:00";
  t.created_by = "user";
  t.updated_by = "user";
  return t;
}

inline Routine make_routine(std::string id, std::string title, std::string cadence = "daily") {
  Routine r;
  r.id = std::move(id);
  r.title = std::move(title);
  r.cadence = std::move(cadence);
  r.sort_order = 1;
  r.created_at = "2026-03-01 08:00:00";
  return r;
}

inline std::optional<std::string> meta_value(Store& s, const std::string& key) {
  auto st = s.prepare("SELECT value FROM meta WHERE key = ?1");
  if (!st) return std::nullopt;
  (void)st->bind_text(1, key);
  auto row = st->step();
  if (!row || !*row) return std::nullopt;
  auto v = st->column_opt_text(0);
  return v ? *v : std::nullopt;
}

// Every row of every table (the full-text table's shadow tables included), in a stable order:
// equal dumps mean the file holds the same data.
inline std::string dump_tables(Store& s) {
  std::string out;
  std::vector<std::string> names;
  {
    auto st = s.prepare("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name");
    while (st && *st->step()) names.push_back(*st->column_text(0));
  }
  for (const auto& name : names) {
    out += "== " + name + "\n";
    sqlite3_stmt* raw = nullptr;
    std::string sql = "SELECT * FROM \"" + name + "\"";
    if (sqlite3_prepare_v2(s.db(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
      out += "(unreadable)\n";
      continue;
    }
    while (sqlite3_step(raw) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(raw); ++c) {
        if (sqlite3_column_type(raw, c) == SQLITE_NULL) {
          out += "NULL";
        } else {
          const auto* p = static_cast<const char*>(sqlite3_column_blob(raw, c));
          out.append(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(raw, c)));
        }
        out += '|';
      }
      out += '\n';
    }
    sqlite3_finalize(raw);
  }
  return out;
}

// One batch journaled by hand: each call changes the tables and writes the change row exactly as
// a committed batch would (same batch id, time, actor and label on every row).
class HandBatch {
 public:
  HandBatch(Store& s, std::string actor, std::string label = "Changes", std::string at = "2026-03-10 09:00:00")
      : s_(s), id_(new_id()), actor_(std::move(actor)), label_(std::move(label)), at_(std::move(at)) {}

  const std::string& id() const { return id_; }

  void add_task(const Task& t) {
    ASSERT_TRUE(insert_task(s_, t));
    row("task", t.id, std::nullopt, task_snapshot(t));
  }
  void change_task(const Task& before, const Task& after) {
    ASSERT_TRUE(update_task(s_, after));
    row("task", after.id, task_snapshot(before), task_snapshot(after));
  }
  void add_routine(const Routine& r) {
    ASSERT_TRUE(upsert_routine(s_, r));
    row("routine", r.id, std::nullopt, routine_snapshot(r));
  }
  void delete_routine(const Routine& r) {
    auto del = execute_pair(s_, "DELETE FROM routines WHERE id = ?1 AND ?2 IS NULL", r.id, std::nullopt);
    ASSERT_TRUE(del);
    row("routine", r.id, routine_snapshot(r), std::nullopt);
  }
  void write_note(const std::optional<Note>& before, const Note& after) {
    ASSERT_TRUE(upsert_note(s_, after));
    row("note", after.date, before ? std::optional(note_snapshot(*before)) : std::nullopt,
        note_snapshot(after));
  }
  // A change row with the given snapshot texts and no table change.
  void row(const std::string& entity, const std::string& entity_id,
           const std::optional<std::string>& before, const std::optional<std::string>& after) {
    auto st = s_.prepare(
        "INSERT INTO changes (batch_id, at, actor, label, entity, entity_id, before_json, after_json) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    ASSERT_TRUE(st);
    ASSERT_TRUE(st->bind_text(1, id_));
    ASSERT_TRUE(st->bind_text(2, at_));
    ASSERT_TRUE(st->bind_text(3, actor_));
    ASSERT_TRUE(st->bind_text(4, label_));
    ASSERT_TRUE(st->bind_text(5, entity));
    ASSERT_TRUE(st->bind_text(6, entity_id));
    ASSERT_TRUE(st->bind_opt_text(7, before));
    ASSERT_TRUE(st->bind_opt_text(8, after));
    ASSERT_TRUE(st->run());
  }

 private:
  Store& s_;
  std::string id_;
  std::string actor_;
  std::string label_;
  std::string at_;
};

}  // namespace quillary::testing
