#include "activity.hpp"

#include <algorithm>
#include <exception>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "quillary/json.hpp"
#include "quillary/text.hpp"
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

// The form the core writes its snapshots in, read without the parser: one flat object, no blanks,
// member names and string values without escapes (UTF-8 checked as the parser checks it), integers
// of at most 18 digits, null, true and false. Every text this accepts the parser accepts with the
// same members; for anything else (a nested value, an escape, a blank, a float, ...) it answers
// none and the parser decides.
std::optional<SnapshotFacts> scan_compact_snapshot(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  // A string without escapes starting at i (its opening quote); moves i past the closing quote.
  auto string_at = [&](std::string_view& out) {
    if (i >= n || text[i] != '"') return false;
    const std::size_t from = ++i;
    bool ascii = true;
    for (; i < n; ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c == '"') break;
      if (c < 0x20 || c == '\\') return false;
      if (c >= 0x80) ascii = false;
    }
    if (i >= n) return false;
    out = text.substr(from, i - from);
    ++i;
    return ascii || is_valid_utf8(out);
  };
  auto word_at = [&](std::string_view word) {
    if (text.substr(i, word.size()) != word) return false;
    i += word.size();
    return true;
  };
  auto integer_at = [&] {
    if (i < n && text[i] == '-') ++i;
    const std::size_t from = i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
    const std::size_t digits = i - from;
    if (digits == 0 || digits > 18) return false;
    return digits == 1 || text[from] != '0';
  };

  SnapshotFacts facts;
  facts.object = true;
  if (!word_at("{")) return std::nullopt;
  if (word_at("}")) return i == n ? std::optional<SnapshotFacts>(std::move(facts)) : std::nullopt;
  for (;;) {
    std::string_view key;
    if (!string_at(key) || !word_at(":") || i >= n) return std::nullopt;
    const bool is_title = key == "title";
    const bool is_deleted_at = key == "deletedAt";
    const char first = text[i];
    if (first == '"') {
      std::string_view v;
      if (!string_at(v)) return std::nullopt;
      if (is_title) facts.title = std::string(v);
      if (is_deleted_at) facts.deleted = true;
    } else {
      const bool null = first == 'n';
      if (!(null ? word_at("null") : first == 't' ? word_at("true") : first == 'f' ? word_at("false") : integer_at())) {
        return std::nullopt;
      }
      if (is_title) facts.title.reset();
      if (is_deleted_at) facts.deleted = !null;
    }
    if (word_at(",")) continue;
    if (word_at("}") && i == n) return facts;
    return std::nullopt;
  }
}

// The facts of a stored snapshot, or none when it is absent or does not parse.
std::optional<SnapshotFacts> scan_snapshot(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  if (auto facts = scan_compact_snapshot(*text)) return facts;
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
