// Reading operations from their JSON form, and writing them back.
#include "quillary/op_records.hpp"

#include <exception>
#include <type_traits>

#include "quillary/reader.hpp"

namespace quillary {

namespace {

using nlohmann::json;

ReadResult<NewTask> read_new_task(const json& v) {
  NewTask t;
  auto r = read_record(v, RecordShape{"struct NewTask"},
                       {field("id", t.id), field("title", t.title), field("note", t.note),
                        field("scheduledDate", t.scheduled_date), field("startTime", t.start_time),
                        field("endTime", t.end_time), field("sourceRef", t.source_ref)});
  if (!r) return std::unexpected(std::move(r.error()));
  return t;
}

ReadResult<TaskPatch> read_task_patch(const json& v) {
  TaskPatch p;
  auto r = read_record(v, RecordShape{"struct TaskPatch"},
                       {field("title", p.title), field("note", p.note),
                        field("scheduledDate", p.scheduled_date), field("startTime", p.start_time),
                        field("endTime", p.end_time), field("status", p.status)});
  if (!r) return std::unexpected(std::move(r.error()));
  return p;
}

ReadResult<NewRoutine> read_new_routine(const json& v) {
  NewRoutine n;
  auto r = read_record(v, RecordShape{"struct NewRoutine"},
                       {field("id", n.id), field("title", n.title), field("note", n.note),
                        field("cadence", n.cadence), field("weekdayMask", n.weekday_mask),
                        field("monthdayMask", n.monthday_mask), field("startTime", n.start_time),
                        field("endTime", n.end_time)});
  if (!r) return std::unexpected(std::move(r.error()));
  return n;
}

ReadResult<RoutinePatch> read_routine_patch(const json& v) {
  RoutinePatch p;
  auto r = read_record(v, RecordShape{"struct RoutinePatch"},
                       {field("title", p.title), field("note", p.note), field("cadence", p.cadence),
                        field("weekdayMask", p.weekday_mask), field("monthdayMask", p.monthday_mask),
                        field("startTime", p.start_time), field("endTime", p.end_time)});
  if (!r) return std::unexpected(std::move(r.error()));
  return p;
}

constexpr std::string_view kOpExpected = "internally tagged enum Op";

// The body of an operation: the members of its kind; every other member (the tag included) is
// skipped.
ReadResult<void> read_body(const json& v, std::initializer_list<Field> fields) {
  return read_record(v, RecordShape{kOpExpected, UnknownMembers::skip}, fields);
}

template <class T>
ReadResult<Op> done(ReadResult<void> r, T&& op) {
  if (!r) return std::unexpected(std::move(r.error()));
  return Op(std::forward<T>(op));
}

ReadResult<Op> read_op(const json& v) {
  auto tag = read_tag(v, "type", OP_TYPE_NAMES, kOpExpected);
  if (!tag) return std::unexpected(std::move(tag.error()));
  switch (*tag) {
    case 0: {
      TaskAdd op;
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

template <class T>
void put(json& obj, const char* name, const std::optional<T>& v) {
  if (v) obj[name] = *v;
}

template <class T>
void put(json& obj, const char* name, const Patch<T>& p) {
  if (p.is_clear()) obj[name] = nullptr;
  if (p.is_set()) obj[name] = p.value();
}

}  // namespace

std::string_view op_type_name(const Op& op) { return OP_TYPE_NAMES[op.index()]; }

std::expected<Op, std::string> parse_op(const nlohmann::json& value) {
  try {
    return read_op(value);
  } catch (const std::exception& e) {
    // The reader does not throw on any JSON value; this only guards against memory exhaustion.
    return std::unexpected(std::string("cannot read operation: ") + e.what());
  }
}

nlohmann::json op_to_json(const Op& op) {
  json out = json::object();
  out["type"] = std::string(op_type_name(op));
  std::visit(
      [&](const auto& o) {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, TaskAdd>) {
          json t = json::object();
          put(t, "id", o.task.id);
          t["title"] = o.task.title;
          put(t, "note", o.task.note);
          put(t, "scheduledDate", o.task.scheduled_date);
          put(t, "startTime", o.task.start_time);
          put(t, "endTime", o.task.end_time);
          put(t, "sourceRef", o.task.source_ref);
          out["task"] = std::move(t);
        } else if constexpr (std::is_same_v<T, TaskUpdate>) {
          json p = json::object();
          put(p, "title", o.patch.title);
          put(p, "note", o.patch.note);
          put(p, "scheduledDate", o.patch.scheduled_date);
          put(p, "startTime", o.patch.start_time);
          put(p, "endTime", o.patch.end_time);
          put(p, "status", o.patch.status);
          out["id"] = o.id;
          out["patch"] = std::move(p);
        } else if constexpr (std::is_same_v<T, TaskDelete> || std::is_same_v<T, RoutineDelete>) {
          out["id"] = o.id;
        } else if constexpr (std::is_same_v<T, TaskReorder>) {
          out["ids"] = o.ids;
        } else if constexpr (std::is_same_v<T, RoutineAdd>) {
          json r = json::object();
          put(r, "id", o.routine.id);
          r["title"] = o.routine.title;
          put(r, "note", o.routine.note);
          r["cadence"] = o.routine.cadence;
          put(r, "weekdayMask", o.routine.weekday_mask);
          put(r, "monthdayMask", o.routine.monthday_mask);
          put(r, "startTime", o.routine.start_time);
          put(r, "endTime", o.routine.end_time);
          out["routine"] = std::move(r);
        } else if constexpr (std::is_same_v<T, RoutineUpdate>) {
          json p = json::object();
          put(p, "title", o.patch.title);
          put(p, "note", o.patch.note);
          put(p, "cadence", o.patch.cadence);
          put(p, "weekdayMask", o.patch.weekday_mask);
          put(p, "monthdayMask", o.patch.monthday_mask);
          put(p, "startTime", o.patch.start_time);
          put(p, "endTime", o.patch.end_time);
          out["id"] = o.id;
          out["patch"] = std::move(p);
        } else {
          out["date"] = o.date;
          out["mode"] = o.mode;
          out["markdown"] = o.markdown;
          put(out, "expectedRev", o.expected_rev);
        }
      },
      op);
  return out;
}

}  // namespace quillary
