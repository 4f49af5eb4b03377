#include "activity.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "quillary/json.hpp"

namespace quillary {

namespace {

// A stored snapshot as a JSON value, or none when it is absent or does not parse.
std::optional<nlohmann::json> parse_snapshot(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto v = parse_json(*text);
  if (!v) return std::nullopt;
  return std::move(*v);
}

bool has_non_null(const std::optional<nlohmann::json>& v, const char* key) {
  if (!v || !v->is_object()) return false;
  auto it = v->find(key);
  return it != v->end() && !it->is_null();
}

}  // namespace

ActivityChange describe_change(std::string entity, std::string entity_id,
                               const std::optional<std::string>& before_json,
                               const std::optional<std::string>& after_json) {
  auto before = parse_snapshot(before_json);
  auto after = parse_snapshot(after_json);

  ActivityChange c;
  if (!before) {
    c.kind = "added";
  } else if (!after) {
    c.kind = "deleted";
  } else if (has_non_null(after, "deletedAt") && !has_non_null(before, "deletedAt")) {
    c.kind = "deleted";
  } else {
    c.kind = "updated";
  }

  c.title = entity_id;
  if (entity != "note" && (before || after)) {
    const nlohmann::json& snap = after ? *after : *before;
    if (snap.is_object()) {
      auto it = snap.find("title");
      if (it != snap.end() && it->is_string()) c.title = it->get<std::string>();
    }
  }
  c.entity = std::move(entity);
  c.entity_id = std::move(entity_id);
  return c;
}

Result<ActivityPage> read_activity(Store& store, std::optional<std::int64_t> after_change_id,
                                   std::optional<std::int64_t> limit) {
  const std::int64_t after = after_change_id.value_or(0);
  const std::int64_t cap =
      limit ? std::clamp<std::int64_t>(*limit, 1, ACTIVITY_MAX_LIMIT) : ACTIVITY_DEFAULT_LIMIT;

  ActivityPage page;
  {
    auto st = store.prepare("SELECT COALESCE(MAX(id), 0) FROM changes");
    if (!st) return fail(st.error());
    auto row = st->step();
    if (!row) return fail(row.error());
    if (*row) {
      auto v = st->column_int(0);
      if (!v) return fail(v.error());
      page.last_change_id = *v;
    }
  }

  // Every batch id first; the batches are read afterwards, one statement each.
  std::vector<std::string> batch_ids;
  {
    auto st = store.prepare(
        "SELECT batch_id, MAX(id) AS mx FROM changes WHERE id > ?1 GROUP BY batch_id "
        "ORDER BY mx DESC LIMIT ?2");
    if (!st) return fail(st.error());
    if (auto b = st->bind_int(1, after); !b) return fail(b.error());
    if (auto b = st->bind_int(2, cap); !b) return fail(b.error());
    while (true) {
      auto row = st->step();
      if (!row) return fail(row.error());
      if (!*row) break;
      auto id = st->column_text(0);
      if (!id) return fail(id.error());
      batch_ids.push_back(std::move(*id));
    }
  }

  for (std::string& batch_id : batch_ids) {
    auto st = store.prepare(
        "SELECT at, actor, label, entity, entity_id, before_json, after_json, undone_at FROM changes "
        "WHERE batch_id = ?1 AND id > ?2 ORDER BY id");
    if (!st) return fail(st.error());
    if (auto b = st->bind_text(1, batch_id); !b) return fail(b.error());
    if (auto b = st->bind_int(2, after); !b) return fail(b.error());
    std::optional<ActivityBatch> batch;
    while (true) {
      auto row = st->step();
      if (!row) return fail(row.error());
      if (!*row) break;
      if (!batch) {
        auto at = st->column_text(0);
        if (!at) return fail(at.error());
        auto actor = st->column_text(1);
        if (!actor) return fail(actor.error());
        auto label = st->column_text(2);
        if (!label) return fail(label.error());
        auto undone_at = st->column_opt_text(7);
        if (!undone_at) return fail(undone_at.error());
        batch.emplace();
        batch->batch_id = batch_id;
        batch->at = std::move(*at);
        batch->actor = std::move(*actor);
        batch->label = std::move(*label);
        batch->undone = undone_at->has_value();
      }
      auto entity = st->column_text(3);
      if (!entity) return fail(entity.error());
      auto entity_id = st->column_text(4);
      if (!entity_id) return fail(entity_id.error());
      auto before = st->column_opt_text(5);
      if (!before) return fail(before.error());
      auto after_json = st->column_opt_text(6);
      if (!after_json) return fail(after_json.error());
      batch->changes.push_back(
          describe_change(std::move(*entity), std::move(*entity_id), *before, *after_json));
    }
    if (batch) page.batches.push_back(std::move(*batch));
  }
  return page;
}

nlohmann::json activity_to_json(const ActivityPage& page) {
  nlohmann::json batches = nlohmann::json::array();
  for (const ActivityBatch& b : page.batches) {
    nlohmann::json changes = nlohmann::json::array();
    for (const ActivityChange& c : b.changes) {
      changes.push_back({{"entity", c.entity}, {"entityId", c.entity_id}, {"kind", c.kind}, {"title", c.title}});
    }
    nlohmann::json o = nlohmann::json::object();
    o["actor"] = b.actor;
    o["at"] = b.at;
    o["batchId"] = b.batch_id;
    o["changes"] = std::move(changes);
    o["label"] = b.label;
    o["undone"] = b.undone;
    batches.push_back(std::move(o));
  }
  nlohmann::json out = nlohmann::json::object();
  out["batches"] = std::move(batches);
  out["lastChangeId"] = page.last_change_id;
  return out;
}

}  // namespace quillary
