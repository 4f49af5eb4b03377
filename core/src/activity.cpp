#include "activity.hpp"

#include <algorithm>
#include <exception>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "quillary/json.hpp"
#include "results.hpp"

namespace quillary {

namespace {

// What an activity line needs of a stored snapshot: whether it parses (as parse_json would take
// it), whether it is an object, its top-level "title" when that is a string and whether its
// top-level "deletedAt" is there and not null. Read by a SAX pass, without building the value:
// the activity list reads two snapshots per changed entity.
struct SnapshotFacts {
  bool object = false;
  std::optional<std::string> title;
  bool deleted = false;
};

class SnapshotScan : public nlohmann::json_sax<nlohmann::json> {
 public:
  SnapshotFacts facts;

  bool null() override { return value(Kind::null); }
  bool boolean(bool) override { return value(Kind::other); }
  bool number_integer(number_integer_t) override { return value(Kind::other); }
  bool number_unsigned(number_unsigned_t) override { return value(Kind::other); }
  bool number_float(number_float_t, const string_t&) override { return value(Kind::other); }
  bool string(string_t& v) override {
    if (depth_ == 1 && member_ == Member::title) facts.title = std::move(v);
    return value(Kind::string);
  }
  bool binary(binary_t&) override { return value(Kind::other); }
  bool start_object(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    if (depth_ == 1) member_ = k == "title" ? Member::title : k == "deletedAt" ? Member::deleted_at : Member::other;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Kind { null, string, other };
  enum class Member { other, title, deleted_at };

  // A value directly inside the top-level object settles its member (the last of a name wins).
  bool value(Kind kind) {
    if (depth_ == 1) {
      if (member_ == Member::title && kind != Kind::string) facts.title.reset();
      if (member_ == Member::deleted_at) facts.deleted = kind != Kind::null;
    }
    return true;
  }
  bool open(bool object) {
    if (depth_ == 0) facts.object = object;
    value(Kind::other);
    // The nesting limit of parse_json.
    return ++depth_ <= kMaxJsonDepth;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  Member member_ = Member::other;
};

// The facts of a stored snapshot, or none when it is absent or does not parse.
std::optional<SnapshotFacts> scan_snapshot(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  SnapshotScan scan;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text->begin(), text->end(), &scan,
                                   nlohmann::json::input_format_t::json, true, false);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) return std::nullopt;
  return std::move(scan.facts);
}

}  // namespace

ActivityChange describe_change(std::string entity, std::string entity_id,
                               const std::optional<std::string>& before_json,
                               const std::optional<std::string>& after_json) {
  auto before = scan_snapshot(before_json);
  auto after = scan_snapshot(after_json);

  ActivityChange c;
  if (!before) {
    c.kind = "added";
  } else if (!after) {
    c.kind = "deleted";
  } else if (after->object && after->deleted && !(before->object && before->deleted)) {
    c.kind = "deleted";
  } else {
    c.kind = "updated";
  }

  c.title = entity_id;
  if (entity != "note" && (before || after)) {
    SnapshotFacts& snap = after ? *after : *before;
    if (snap.object && snap.title) c.title = std::move(*snap.title);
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

  return with_read_tx(store, [&]() -> Result<ActivityPage> {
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

    // The batch ids first, newest last change first; the batches are read afterwards, one
    // statement each. Walking the log from its newest row, a batch first met there is met at its
    // last change, so the walk stops as soon as it has `cap` batches instead of grouping the
    // whole log.
    std::vector<std::string> batch_ids;
    {
      auto st = store.prepare("SELECT batch_id FROM changes WHERE id > ?1 ORDER BY id DESC");
      if (!st) return fail(st.error());
      if (auto b = st->bind_int(1, after); !b) return fail(b.error());
      std::unordered_set<std::string> seen;
      while (static_cast<std::int64_t>(batch_ids.size()) < cap) {
        auto row = st->step();
        if (!row) return fail(row.error());
        if (!*row) break;
        auto id = st->column_text(0);
        if (!id) return fail(id.error());
        if (seen.insert(*id).second) batch_ids.push_back(std::move(*id));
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
  });
}

nlohmann::json activity_to_json(const ActivityPage& page) { return parse_json(answer_text(page)).value(); }

}  // namespace quillary
