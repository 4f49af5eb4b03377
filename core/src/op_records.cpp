// Reading operations from their JSON form, and writing them back.
#include "quillary/op_records.hpp"

#include <concepts>
#include <exception>
#include <type_traits>
#include <vector>

#include "quillary/reader.hpp"

namespace quillary {

namespace {

using nlohmann::json;

// The members of each payload and patch record with their JSON names, in declared order: the one
// list that reading and writing both walk. `S` is the record, const or not.
template <class S, class F>
  requires std::same_as<std::remove_const_t<S>, NewTask>
void members(S& t, F&& f) {
  // Read and write both walk this list. Its order sets which missing member is reported first and
  // the order of the names in an unknown-member message; `kNewTaskNames` in the tests follows it.
  f("id", t.id);
  f("title", t.title);
  f("note", t.note);
  f("scheduledDate", t.scheduled_date);
  f("startTime", t.start_time);
  f("endTime", t.end_time);
  f("sourceRef", t.source_ref);
}

// A patch has no `id`. The operation's own `id` member names the task to change. `status` appears
// only here, so a new task cannot set it.
template <class S, class F>
  requires std::same_as<std::remove_const_t<S>, TaskPatch>
void members(S& p, F&& f) {
  f("title", p.title);
  f("note", p.note);
  f("scheduledDate", p.scheduled_date);
  f("startTime", p.start_time);
  f("endTime", p.end_time);
  f("status", p.status);
}

// As for tasks, this order decides the reported missing member. A routine holding only `title`
// fails with `cadence`.
template <class S, class F>
  requires std::same_as<std::remove_const_t<S>, NewRoutine>
void members(S& n, F&& f) {
  f("id", n.id);
  f("title", n.title);
  f("note", n.note);
  f("cadence", n.cadence);
  f("weekdayMask", n.weekday_mask);
  f("monthdayMask", n.monthday_mask);
  f("startTime", n.start_time);
  f("endTime", n.end_time);
}

// Same members as NewRoutine except `id`. The routine is named by RoutineUpdate's own `id`.
template <class S, class F>
  requires std::same_as<std::remove_const_t<S>, RoutinePatch>
void members(S& p, F&& f) {
  f("title", p.title);
  f("note", p.note);
  f("cadence", p.cadence);
  f("weekdayMask", p.weekday_mask);
  f("monthdayMask", p.monthday_mask);
  f("startTime", p.start_time);
  f("endTime", p.end_time);
}

// Each Field is bound by reference to a member of `out`, so read_record fills `out` in place.
// `out` is returned only when the whole record reads. `expected` appears in type errors, for
// example "expected struct NewTask".
template <class T>
ReadResult<T> read_members(const json& v, std::string_view expected) {
  T out;
  std::vector<Field> fields;
  // The lambda keeps references into `out`, so `out` must stay where it is until read_record
  // returns.
  members(out, [&](std::string_view name, auto& m) { fields.push_back(field(name, m)); });
  auto r = read_record(v, RecordShape{expected}, fields);
  if (!r) return std::unexpected(std::move(r.error()));
  return out;
}

ReadResult<NewTask> read_new_task(const json& v) { return read_members<NewTask>(v, "struct NewTask"); }
ReadResult<TaskPatch> read_task_patch(const json& v) {
  return read_members<TaskPatch>(v, "struct TaskPatch");
}
ReadResult<NewRoutine> read_new_routine(const json& v) {
  return read_members<NewRoutine>(v, "struct NewRoutine");
}
ReadResult<RoutinePatch> read_routine_patch(const json& v) {
  return read_members<RoutinePatch>(v, "struct RoutinePatch");
}

// Used as the expected type when the value is not an object, for example `5` gives "invalid type:
// integer `5`, expected internally tagged enum Op".
constexpr std::string_view kOpExpected = "internally tagged enum Op";

// The body of an operation: the members of its kind; every other member (the tag included) is
// skipped.
ReadResult<void> read_body(const json& v, std::initializer_list<Field> fields) {
  // Unknown members must be skipped here because the tag `type` is itself a member of the same
  // object. Nested records read through read_members keep the default shape, and the tests show
  // that shape refuses unknown members.
  return read_record(v, RecordShape{kOpExpected, UnknownMembers::skip}, fields);
}

template <class T>
ReadResult<Op> done(ReadResult<void> r, T&& op) {
  if (!r) return std::unexpected(std::move(r.error()));
  return Op(std::forward<T>(op));
}

ReadResult<Op> read_op(const json& v) {
  // The case numbers are positions in OP_TYPE_NAMES. op_type_name indexes that same table with
  // `op.index()`, so Op's alternatives must stay in the same order as the names.
  auto tag = read_tag(v, "type", OP_TYPE_NAMES, kOpExpected);
  if (!tag) return std::unexpected(std::move(tag.error()));
  switch (*tag) {
    case 0: {
      TaskAdd op;
      // field_with reads the nested object with its own reader, so its type errors name `struct
      // NewTask` rather than the operation.
      return done(read_body(v, {field_with("task", op.task, read_new_task)}), std::move(op));
    }
    case 1: {
      TaskUpdate op;
      return done(read_body(v, {field("id", op.id), field_with("patch", op.patch, read_task_patch)}),
                  std::move(op));
    }
    case 2: {
      TaskDelete op;
      return done(read_body(v, {field("id", op.id)}), std::move(op));
    }
    case 3: {
      TaskReorder op;
      return done(read_body(v, {field("ids", op.ids)}), std::move(op));
    }
    case 4: {
      RoutineAdd op;
      return done(read_body(v, {field_with("routine", op.routine, read_new_routine)}), std::move(op));
    }
    case 5: {
      RoutineUpdate op;
      return done(
          read_body(v, {field("id", op.id), field_with("patch", op.patch, read_routine_patch)}),
          std::move(op));
    }
    case 6: {
      RoutineDelete op;
      return done(read_body(v, {field("id", op.id)}), std::move(op));
    }
    default: {
      NoteWrite op;
      return done(read_body(v, {field("date", op.date), field("mode", op.mode),
                                field("markdown", op.markdown),
                                field("expectedRev", op.expected_rev)}),
                  std::move(op));
    }
  }
}

// ---- Writing ------------------------------------------------------------------------------------

// A required member is always written; an optional one when given; a patch member when it clears
// (null) or sets.
template <class T>
void put(json& obj, const char* name, const T& v) {
  // Required members: always written, even when empty.
  obj[name] = v;
}

template <class T>
void put(json& obj, const char* name, const std::optional<T>& v) {
  // An absent optional writes no key, so a NoteWrite without `expectedRev` comes back without it.
  if (v) obj[name] = *v;
}

template <class T>
void put(json& obj, const char* name, const Patch<T>& p) {
  // A patch member left as keep writes nothing, so on reading it is again keep. Clear writes null,
  // which reads back as clear.
  if (p.is_clear()) obj[name] = nullptr;
  if (p.is_set()) obj[name] = p.value();
}

template <class S>
json members_to_json(const S& s) {
  // Starting from an object means an empty patch writes `{}`, which the reader accepts, rather
  // than null, which it refuses as "expected struct TaskPatch".
  json out = json::object();
  members(s, [&](const char* name, const auto& m) { put(out, name, m); });
  return out;
}

}  // namespace

// `op.index()` matches the tag positions that read_op switches on.
std::string_view op_type_name(const Op& op) { return OP_TYPE_NAMES[op.index()]; }

std::expected<Op, std::string> parse_op(const nlohmann::json& value) {
  try {
    // read_op reports bad input through its return value; only an exception escaping from below is
    // turned into a message here.
    return read_op(value);
  } catch (const std::exception& e) {
    // The reader does not throw on any JSON value; this only guards against memory exhaustion.
    return std::unexpected(std::string("cannot read operation: ") + e.what());
  }
}

nlohmann::json op_to_json(const Op& op) {
  json out = json::object();
  // nlohmann::json objects keep keys sorted, so dump() places `type` by name order whatever the
  // insertion order. The round-trip test's texts are written that way.
  out["type"] = std::string(op_type_name(op));
  std::visit(
      [&](const auto& o) {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, TaskAdd>) {
          out["task"] = members_to_json(o.task);
        } else if constexpr (std::is_same_v<T, TaskUpdate> || std::is_same_v<T, RoutineUpdate>) {
          out["id"] = o.id;
          out["patch"] = members_to_json(o.patch);
        } else if constexpr (std::is_same_v<T, TaskDelete> || std::is_same_v<T, RoutineDelete>) {
          out["id"] = o.id;
        } else if constexpr (std::is_same_v<T, TaskReorder>) {
          out["ids"] = o.ids;
        } else if constexpr (std::is_same_v<T, RoutineAdd>) {
          out["routine"] = members_to_json(o.routine);
        } else {
          out["date"] = o.date;
          out["mode"] = o.mode;
          out["markdown"] = o.markdown;
          // put on an optional omits `expectedRev` when absent. A null `expectedRev` also reads as
          // absent, so both forms write back the same way.
          put(out, "expectedRev", o.expected_rev);
        }
      },
      op);
  return out;
}

}  // namespace quillary
