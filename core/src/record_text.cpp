#include "record_text.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace quillary {

namespace {

// One field of a record as the writer sees it: its key and exactly one of the three kinds of
// member.
struct FieldRef {
  std::string_view key;
  const std::string* text = nullptr;
  const std::optional<std::string>* opt_text = nullptr;
  const int64_t* number = nullptr;
};

FieldRef ref(std::string_view key, const std::string& v) { return {key, &v, nullptr, nullptr}; }
FieldRef ref(std::string_view key, const std::optional<std::string>& v) { return {key, nullptr, &v, nullptr}; }
FieldRef ref(std::string_view key, const int64_t& v) { return {key, nullptr, nullptr, &v}; }

constexpr std::size_t kMaxFields = 16;

// The positions of a record's fields in the order of their keys.
template <class R>
std::vector<std::size_t> key_order() {
  std::vector<std::string_view> keys;
  const R blank{};
  for_each_field(blank, [&](FieldName name, const auto&) { keys.push_back(name.key); });
  std::vector<std::size_t> order(keys.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  return order;
}

template <class R>
void write_record(JsonWriter& w, const R& record) {
  static const std::vector<std::size_t> order = key_order<R>();
  std::array<FieldRef, kMaxFields> fields;
  std::size_t n = 0;
  for_each_field(record, [&](FieldName name, const auto& v) { fields[n++] = ref(name.key, v); });
  w.begin_object();
  for (const std::size_t i : order) {
    const FieldRef& f = fields[i];
    w.key(f.key);
    if (f.text) {
      w.value(*f.text);
    } else if (f.opt_text) {
      w.value(*f.opt_text);
    } else {
      w.value(*f.number);
    }
  }
  w.end_object();
}

}  // namespace

void write_json(JsonWriter& w, const Task& task) { write_record(w, task); }
void write_json(JsonWriter& w, const Routine& routine) { write_record(w, routine); }
void write_json(JsonWriter& w, const Note& note) { write_record(w, note); }

}  // namespace quillary
