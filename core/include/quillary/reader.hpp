#pragma once
// The record reader: turns JSON values into the core's records and, when a value does not have
// the record's shape, produces the one reader message that names the first fault:
//
//   missing field `title`
//   unknown field `color`, expected one of `id`, `title`, `note`
//   unknown variant `task.Add`, expected one of `task.add`, `task.update`, ...
//   invalid type: floating point `3.0`, expected i64
//   invalid value: integer `18446744073709551615`, expected i64
//   invalid length 15, expected struct Task with 16 elements
//
// Found values are described as: null, boolean `true`, integer `5`, floating point `2.5`,
// string "text" (quoted form), sequence, map. Name lists: `a` / `a` or `b` /
// one of `a`, `b`, `c`.
//
// A failure is a plain message text (ReadResult's error). The caller chooses the code that
// carries it ("invalid_op", "invalid_args", or "db" with "corrupt change snapshot: {}").
//
// Reading a record (members are visited in ascending byte order of their names, which is the
// order nlohmann::json keeps; the first fault ends the read; a required member that is absent
// is reported only after every present member read cleanly, the first in declared order):
//
//   struct NewTask { std::optional<std::string> id; std::string title; ... };
//
//   ReadResult<NewTask> read_new_task(const nlohmann::json& v) {
//     NewTask t;
//     auto r = read_record(v, RecordShape{"struct NewTask"},
//                          {field("id", t.id), field("title", t.title), field("note", t.note),
//                           ...});
//     if (!r) return std::unexpected(std::move(r.error()));
//     return t;
//   }
//
//   // A nested record is a field with its own reader:
//   field_with("task", op.task, read_new_task)
//
// The kind of a field follows from the variable it fills:
//   T&                  required: absent is "missing field", null goes to the value reader
//                       (and so is "invalid type: null, expected ...")
//   std::optional<T>&   optional: absent and null both leave it empty
//   Patch<T>&           patch: absent = keep, null = clear, a value = set
// Value readers for T = std::string ("a string"), std::int64_t ("i64"), bool ("a boolean"),
// std::vector<std::string> ("a sequence" of "a string"), std::vector<nlohmann::json>
// ("a sequence"), nlohmann::json (any value, null included). Integers in a narrower range use
// int_field(name, out, kU8) and the like ("invalid value: integer `300`, expected u8").
// Another expected text: field(...).expecting("a date") replaces the value reader's text.
//
// Shapes: RecordShape{"struct NewTask"} refuses unknown members (naming the allowed list) and
// arrays. RecordShape{.expected = "struct Task", .unknown = UnknownMembers::skip,
// .array = ArrayForm::accept} reads a change-log snapshot: extra members ignored, the array
// form (elements in declared field order, every element present) accepted.
//
// An internally tagged choice (the operation object): read_tag finds the tag member wherever
// it stands and reports any problem with it first; the body is then read with
// UnknownMembers::skip so that members the kind does not define are ignored.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillary {

template <class T>
using ReadResult = std::expected<T, std::string>;

// A member of a patch record: keep (absent), clear (null) or set (a value).
template <class T>
class Patch {
 public:
  enum class State { keep, clear, set };

  Patch() = default;
  static Patch keep() { return Patch(); }
  static Patch clear() {
    Patch p;
    p.state_ = State::clear;
    return p;
  }
  static Patch set(T v) {
    Patch p;
    p.state_ = State::set;
    p.value_ = std::move(v);
    return p;
  }

  State state() const { return state_; }
  bool is_keep() const { return state_ == State::keep; }
  bool is_clear() const { return state_ == State::clear; }
  bool is_set() const { return state_ == State::set; }
  // The value; only meaningful when is_set().
  const T& value() const { return value_; }
  T& value() { return value_; }
  // The stored value after applying this patch to `current`: keep -> current, clear -> none.
  std::optional<T> apply_to(std::optional<T> current) const {
    if (state_ == State::keep) return current;
    if (state_ == State::clear) return std::nullopt;
    return value_;
  }

  bool operator==(const Patch&) const = default;

 private:
  State state_ = State::keep;
  T value_{};
};

// ---- Message pieces -----------------------------------------------------------------------

// Shortest decimal form that reads back as the same double: fixed notation for magnitudes
// from 1e-7 up to below 1e21, else d.ddde+N / d.ddde-N; ".0" is added when the text has no
// ".", "e" or "n" (3 -> "3.0", 1e300 -> "1e+300", 2.5 -> "2.5").
std::string format_float(double v);
// Description of a found value: "null", "boolean `true`", "integer `5`",
// "floating point `3.0`", "string \"x\"" (quoted form), "sequence", "map".
std::string describe_value(const nlohmann::json& v);
// `a` | `a` or `b` | one of `a`, `b`, `c`
std::string name_list(std::span<const std::string_view> names);
std::string name_list(std::initializer_list<std::string_view> names);

std::string missing_field(std::string_view name);
std::string unknown_field(std::string_view name, std::span<const std::string_view> allowed);
std::string unknown_variant(std::string_view given, std::span<const std::string_view> allowed);
std::string invalid_type(const nlohmann::json& found, std::string_view expected);
std::string invalid_value(const nlohmann::json& found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);

// ---- Value readers ------------------------------------------------------------------------

// A range of integers and the expected text naming it.
struct IntKind {
  std::int64_t min;
  std::int64_t max;
  std::string_view expected;
};
inline constexpr IntKind kI64{std::numeric_limits<std::int64_t>::min(),
                              std::numeric_limits<std::int64_t>::max(), "i64"};
inline constexpr IntKind kI32{std::numeric_limits<std::int32_t>::min(),
                              std::numeric_limits<std::int32_t>::max(), "i32"};
inline constexpr IntKind kU8{0, 255, "u8"};
inline constexpr IntKind kU16{0, 65535, "u16"};
inline constexpr IntKind kU32{0, 4294967295LL, "u32"};

// A JSON string. Else "invalid type: {}, expected a string".
ReadResult<std::string> read_string(const nlohmann::json& v, std::string_view expected = "a string");
// A JSON integer inside `kind`. A float (3.0, 2.5, an integer too large for 64 bits) or any
// non-number: "invalid type"; an integer outside the range: "invalid value".
ReadResult<std::int64_t> read_int(const nlohmann::json& v, const IntKind& kind = kI64);
// true or false. Else "invalid type: {}, expected a boolean".
ReadResult<bool> read_bool(const nlohmann::json& v, std::string_view expected = "a boolean");
// A JSON array of strings ("a sequence"; the first bad element fails as read_string does).
ReadResult<std::vector<std::string>> read_string_list(const nlohmann::json& v,
                                                      std::string_view expected = "a sequence");
// A JSON array of any values.
ReadResult<std::vector<nlohmann::json>> read_value_list(const nlohmann::json& v,
                                                        std::string_view expected = "a sequence");
// A string naming one of `variants`: returns its index. Not a string: "invalid type: {},
// expected {expected}"; another string: "unknown variant `{}`, expected {list}" (byte for byte,
// nothing trimmed).
ReadResult<std::size_t> read_variant(const nlohmann::json& v,
                                     std::span<const std::string_view> variants,
                                     std::string_view expected = "variant identifier");

// The default value reader for each supported member type.
template <class T>
struct ValueReader;
template <>
struct ValueReader<std::string> {
  static ReadResult<std::string> read(const nlohmann::json& v, std::string_view e) {
    return e.empty() ? read_string(v) : read_string(v, e);
  }
};
template <>
struct ValueReader<std::int64_t> {
  static ReadResult<std::int64_t> read(const nlohmann::json& v, std::string_view e) {
    return e.empty() ? read_int(v) : read_int(v, IntKind{kI64.min, kI64.max, e});
  }
};
template <>
struct ValueReader<bool> {
  static ReadResult<bool> read(const nlohmann::json& v, std::string_view e) {
    return e.empty() ? read_bool(v) : read_bool(v, e);
  }
};
template <>
struct ValueReader<std::vector<std::string>> {
  static ReadResult<std::vector<std::string>> read(const nlohmann::json& v, std::string_view e) {
    return e.empty() ? read_string_list(v) : read_string_list(v, e);
  }
};
template <>
struct ValueReader<std::vector<nlohmann::json>> {
  static ReadResult<std::vector<nlohmann::json>> read(const nlohmann::json& v, std::string_view e) {
    return e.empty() ? read_value_list(v) : read_value_list(v, e);
  }
};
template <>
struct ValueReader<nlohmann::json> {
  static ReadResult<nlohmann::json> read(const nlohmann::json& v, std::string_view) { return v; }
};

// ---- Fields -------------------------------------------------------------------------------

enum class Presence { required, optional, patch };

// One member of a record: its name, how absence and null are read, and what stores a value.
// Build fields with field / int_field / field_with below; a Field refers to the variable it
// fills, which must outlive the read_record call; the name is kept as a view (pass a literal).
class Field {
 public:
  using Store = std::function<std::optional<std::string>(const nlohmann::json*, std::string_view)>;

  Field(std::string_view name, Presence presence, Store store)
      : name_(name), presence_(presence), store_(std::move(store)) {}

  // Replaces the expected text of the value reader (for the string, integer, boolean and list
  // readers; a custom reader given to field_with receives it too).
  Field expecting(std::string_view expected) && {
    expected_ = expected;
    return std::move(*this);
  }

  std::string_view name() const { return name_; }
  Presence presence() const { return presence_; }
  // Reads `value` (nullptr = absent/not given, only for optional or patch members) into the
  // variable. Returns the failure message, or nothing.
  std::optional<std::string> store(const nlohmann::json* value) const {
    return store_(value, expected_);
  }

 private:
  std::string_view name_;
  Presence presence_;
  Store store_;
  std::string_view expected_;
};

// A member read by `read`, a callable (const nlohmann::json&) -> ReadResult<T>, or
// (const nlohmann::json&, std::string_view expected) -> ReadResult<T>.
template <class T, class Read>
Field field_with(std::string_view name, T& out, Read read);
template <class T, class Read>
Field field_with(std::string_view name, std::optional<T>& out, Read read);
template <class T, class Read>
Field field_with(std::string_view name, Patch<T>& out, Read read);

// A member read by ValueReader<T>.
template <class Out>
Field field(std::string_view name, Out& out);

// An integer member in a range other than i64.
Field int_field(std::string_view name, std::int64_t& out, IntKind kind);
Field int_field(std::string_view name, std::optional<std::int64_t>& out, IntKind kind);
Field int_field(std::string_view name, Patch<std::int64_t>& out, IntKind kind);

// ---- Records ------------------------------------------------------------------------------

enum class UnknownMembers {
  refuse,  // "unknown field `x`, expected {the record's names}" at the first one met
  skip,    // ignored
};
enum class ArrayForm {
  refuse,  // an array is a value of the wrong type: "invalid type: sequence, expected ..."
  accept,  // elements are the fields in declared order; every field needs its element
};

struct RecordShape {
  std::string_view expected;  // "struct NewTask"; arrays: "struct NewTask with 7 elements"
  UnknownMembers unknown = UnknownMembers::refuse;
  ArrayForm array = ArrayForm::refuse;
};

// Reads `value` into the variables of `fields` (listed in declared order). On failure the
// variables may hold part of the input; callers drop them.
ReadResult<void> read_record(const nlohmann::json& value, const RecordShape& shape,
                             std::span<const Field> fields);
ReadResult<void> read_record(const nlohmann::json& value, const RecordShape& shape,
                             std::initializer_list<Field> fields);

// Finds the tag member (`tag`, e.g. "type") of an internally tagged choice and returns the
// index of the variant it names. Not an object: "invalid type: {}, expected {expected}"; no tag:
// "missing field `type`"; a tag that is not a string: "invalid type: {}, expected variant
// identifier"; an unknown name: "unknown variant `{}`, expected {list}".
ReadResult<std::size_t> read_tag(const nlohmann::json& value, std::string_view tag,
                                 std::span<const std::string_view> variants,
                                 std::string_view expected);

// ---- Template definitions -----------------------------------------------------------------

namespace reader_detail {
template <class T, class Read>
ReadResult<T> call(Read& read, const nlohmann::json& v, std::string_view expected) {
  if constexpr (std::is_invocable_v<Read&, const nlohmann::json&, std::string_view>) {
    return read(v, expected);
  } else {
    return read(v);
  }
}
}  // namespace reader_detail

template <class T, class Read>
Field field_with(std::string_view name, T& out, Read read) {
  return Field(name, Presence::required,
               [&out, read](const nlohmann::json* v, std::string_view e) mutable
               -> std::optional<std::string> {
                 if (v == nullptr) return std::nullopt;  // the record reports it missing
                 auto r = reader_detail::call<T>(read, *v, e);
                 if (!r) return std::move(r.error());
                 out = std::move(*r);
                 return std::nullopt;
               });
}

template <class T, class Read>
Field field_with(std::string_view name, std::optional<T>& out, Read read) {
  return Field(name, Presence::optional,
               [&out, read](const nlohmann::json* v, std::string_view e) mutable
               -> std::optional<std::string> {
                 if (v == nullptr || v->is_null()) {
                   out.reset();
                   return std::nullopt;
                 }
                 auto r = reader_detail::call<T>(read, *v, e);
                 if (!r) return std::move(r.error());
                 out = std::move(*r);
                 return std::nullopt;
               });
}

template <class T, class Read>
Field field_with(std::string_view name, Patch<T>& out, Read read) {
  return Field(name, Presence::patch,
               [&out, read](const nlohmann::json* v, std::string_view e) mutable
               -> std::optional<std::string> {
                 if (v == nullptr) {
                   out = Patch<T>::keep();
                   return std::nullopt;
                 }
                 if (v->is_null()) {
                   out = Patch<T>::clear();
                   return std::nullopt;
                 }
                 auto r = reader_detail::call<T>(read, *v, e);
                 if (!r) return std::move(r.error());
                 out = Patch<T>::set(std::move(*r));
                 return std::nullopt;
               });
}

namespace reader_detail {
template <class Out>
struct ValueOf {
  using type = Out;
};
template <class T>
struct ValueOf<std::optional<T>> {
  using type = T;
};
template <class T>
struct ValueOf<Patch<T>> {
  using type = T;
};
}  // namespace reader_detail

template <class Out>
Field field(std::string_view name, Out& out) {
  using T = typename reader_detail::ValueOf<Out>::type;
  return field_with(name, out, [](const nlohmann::json& v, std::string_view e) {
    return ValueReader<T>::read(v, e);
  });
}

}  // namespace quillary
