// The tool table: each tool's name, schema, description and hints, and its body. Adding a tool is
// one row here, beside its body (in read_tools.cpp or write_tools.cpp, declared in tools.hpp).
#include <array>
#include <mutex>

#include "quillary/text.hpp"
#include "tools.hpp"

namespace qmcp {

namespace {

// The tools in the order tools/list shows them. Schemas are written out as the JSON clients
// receive; descriptions are the guidance an assistant reads before it calls a tool.
constexpr std::array kTools = {
    ToolSpec{
        .schema_text = R"json({
          "type": "object",
          "properties": {},
          "additionalProperties": false
        })json",
        .name = "get_overview",
        .title = "Planner overview",
        .description =
            "Start here. Returns the access level (read or write), today's open and done task counts, "
            "overdue one-off tasks (count plus the oldest 20, each with days_overdue), the number of "
            "unscheduled tasks, and a per-day summary of the next 7 days (open/done counts, whether a "
            "note exists, routines due). Read-only. Opening today also creates today's routine "
            "instances, as the app does.",
        .read_only = true,
        .destructive = false,
        .idempotent = true,
        .run = &get_overview,
    },
    ToolSpec{
        .schema_text = R"json({
          "type": "object",
          "properties": {
            "date": {
              "type": "string",
              "description": "Local date, YYYY-MM-DD. Defaults to today."
            }
          },
          "additionalProperties": false
        })json",
        .name = "get_day",
        .title = "Get a day",
        .description =
            "One day's page: its tasks (id, title, done, date, start_time, end_time, note, kind "
            "\"one_off\" or \"routine\"), the day's Markdown note with its rev, and for today also "
            "`overdue` (unfinished one-off tasks from earlier days, oldest first) and `overdue_done` "
            "(one-off tasks from earlier days that were completed today) or for future days "
            "`upcoming_routines` (routines that will create a task that day). Use it to learn task "
            "ids before editing and to get the note rev before replacing a note. Read-only.",
        .read_only = true,
        .destructive = false,
        .idempotent = true,
        .run = &get_day,
    },
    ToolSpec{
        .schema_text = R"json({
          "type": "object",
          "properties": {
            "from": {
              "type": "string",
              "description": "Local date, YYYY-MM-DD. First day of the range (inclusive)."
            },
            "to": {
              "type": "string",
              "description": "Local date, YYYY-MM-DD. Last day of the range (inclusive). Defaults to `from`."
            },
            "done": {
              "type": "boolean",
              "description": "true: only finished tasks; false: only unfinished ones. Omit for both."
            },
            "unscheduled": {
              "type": "boolean",
              "description": "true: list tasks that have no date. Cannot be combined with from/to or overdue."
            },
            "overdue": {
              "type": "boolean",
              "description": "true: list unfinished one-off tasks dated before today. Cannot be combined with from/to, unscheduled or done: true."
            }
          },
          "additionalProperties": false
        })json",
        .name = "list_tasks",
        .title = "List tasks",
        .description =
            "Lists tasks across days. Use exactly one of: a date range (`from`, optional `to`, at "
            "most 366 days, optionally filtered by `done`), `unscheduled: true` (tasks without a "
            "date, optionally filtered by `done`), or `overdue: true` (unfinished one-off tasks dated "
            "before today, oldest first). Read-only.",
        .read_only = true,
        .destructive = false,
        .idempotent = true,
        .run = &list_tasks,
    },
    ToolSpec{
        .schema_text = R"json({
          "type": "object",
          "properties": {
            "query": {
              "type": "string",
              "description": "Search terms, e.g. \"dentist\" or \"项目 周报\"."
            },
            "limit": {
              "type": "integer",
              "minimum": 1,
              "maximum": 200,
              "description": "Maximum hits (default 50)."
            }
          },
          "additionalProperties": false,
          "required": [
            "query"
          ]
        })json",
        .name = "search",
        .title = "Search tasks and notes",
        .description =
            "Full-text search over task titles and notes and over daily notes. Whitespace-separated "
            "terms must all match (substring match, case-insensitive for Latin letters; Chinese and "
            "other scripts work). Returns task hits first (newest date first), then note hits. "
            "Read-only.",
        .read_only = true,
        .destructive = false,
        .idempotent = true,
        .run = &search,
    },
    ToolSpec{
        .schema_text = R"json({
          "type": "object",
          "properties": {
            "tasks": {
              "type": "array",
              "minItems": 1,
              "maxItems": 100,
              "description": "The tasks to add.",
              "items": {
                "type": "object",
                "properties": {
                  "title": {
                    "type": "string",
                    "description": "Task title, 1-500 characters."
                  },
                  "date": {
                    "type": "string",
                    "description": "Local date, YYYY-MM-DD. Omit for an unscheduled task."
                  },
                  "start_time": {
                    "type": "string",
                    "description": "24-hour local time, HH:MM. Optional."
                  },
                  "end_time": {
                    "type": "string",
                    "description": "24-hour local time, HH:MM. Needs start_time and must be after it."
                  },
                  "note": {
                    "type": "string",
                    "description": "Optional plain-text note on the task."
                  },
                  "source_ref": {
                    "type": "string",
                    "description": "Stable id of the item in an external source (e.g. a calendar event id) for idempotent syncing."
                  }
                },
                "additionalProperties": false,
                "required": [
                  "title"
                ]
              }
            },
            "label": {
              "type": "string",
              "description": "Optional short description of this change for the user's activity list (e.g. \"Planned Tuesday\"). Omit it to get a generated one such as \"Added 3 tasks\"."
            }
          },
          "additionalProperties": false,
          "required": [
            "tasks"
          ]
        })json",
        .name = "add_tasks",
        .title = "Add tasks",
        .description =
            "Adds one or more tasks (up to 100) in one undoable batch. Give a date only when the user "
            "named one (or it is clearly implied); without a date the task is unscheduled. Returns "
            "one result per item, in order, with the new id or an error; other items still succeed "
            "when one fails. To mirror items from another source (calendar events, emails), set "
            "`source_ref` to a stable external id: adding a task whose source_ref already exists "
            "returns the existing id with deduped: true instead of creating a duplicate, so a sync "
            "can safely be repeated.",
        .read_only = false,
        .destructive = false,
        .idempotent = false,
        .run = &add_tasks,
    },
    ToolSpec{
        .schema_text = R"json({
          "type": "object",
          "properties": {
            "updates": {
              "type": "array",
              "minItems": 1,
              "maxItems": 100,
              "description": "One entry per task to change.",
              "items": {
                "type": "object",
                "properties": {
                  "id": {
                    "type": "string",
                    "description": "Task id from get_day, list_tasks or search."
                  },
                  "title": {
                    "type": "string",
                    "description": "New title, 1-500 characters."
                  },
                  "date": {
                    "type": [
                      "string",
                      "null"
                    ],
                    "description": "Local date, YYYY-MM-DD. null makes the task unscheduled."
                  },
                  "start_time": {
                    "type": [
                      "string",
                      "null"
                    ],
                    "description": "24-hour local time, HH:MM. null clears both times."
                  },
                  "end_time": {
                    "type": [
                      "string",
                      "null"
                    ],
                    "description": "24-hour local time, HH:MM. null clears it. Must be after start_time."
                  },
                  "done": {
                    "type": "boolean",
                    "description": "true marks the task done, false marks it not done."
                  },
                  "note": {
                    "type": "string",
                    "description": "New task note (replaces the old one; \"\" clears it)."
                  }
                },
                "additionalProperties": false,
                "required": [
                  "id"
                ]
              }
            },
            "label": {
              "type": "string",
              "description": "Optional short description of this change for the user's activity list (e.g. \"Planned Tuesday\"). Omit it to get a generated one such as \"Added 3 tasks\"."
            }
          },
          "additionalProperties": false,
          "required": [
            "updates"
          ]
        })json",
        .name = "update_tasks",
        .title = "Update tasks",
        .description =
            "Changes one or more existing tasks (up to 100) in one undoable batch: rename, mark done "
            "or not done, move to another date, set or clear times, edit the note. Only the fields "
            "you pass change. `date`, `start_time` and `end_time` accept null to clear them (a null "
            "date makes the task unscheduled; clearing start_time also clears end_time). Only move or "
            "complete tasks the user asked about. Returns one result per item.",
        .read_only = false,
        .destructive = true,
        .idempotent = true,
        .run = &update_tasks,
    },
    ToolSpec{
        .schema_text = R"json({
          "type": "object",
          "properties": {
            "ids": {
              "type": "array",
              "minItems": 1,
              "maxItems": 100,
              "items": {
                "type": "string"
              },
              "description": "Task ids to delete."
            },
            "label": {
              "type": "string",
              "description": "Optional short description of this change for the user's activity list (e.g. \"Planned Tuesday\"). Omit it to get a generated one such as \"Added 3 tasks\"."
            }
          },
          "additionalProperties": false,
          "required": [
            "ids"
          ]
        })json",
        .name = "delete_tasks",
        .title = "Delete tasks",
        .description =
            "Deletes tasks by id (up to 100) in one undoable batch. Deletion is soft: the user can "
            "undo it from the app's activity list. Delete only what the user asked to remove. Returns "
            "one result per id.",
        .read_only = false,
        .destructive = true,
        .idempotent = true,
        .run = &delete_tasks,
    },
    ToolSpec{
        .schema_text = R"json({
          "type": "object",
          "properties": {
            "date": {
              "type": "string",
              "description": "Local date, YYYY-MM-DD. Defaults to today."
            },
            "markdown": {
              "type": "string",
              "description": "Markdown text to append, or the complete new note for replace."
            },
            "mode": {
              "type": "string",
              "description": "\"append\" (default) or \"replace\".",
              "enum": [
                "append",
                "replace"
              ]
            },
            "expected_rev": {
              "type": "integer",
              "minimum": 0,
              "description": "The note's rev from get_day. Required for replace; optional for append (then the append also fails if the note changed)."
            },
            "label": {
              "type": "string",
              "description": "Optional short description of this change for the user's activity list (e.g. \"Planned Tuesday\"). Omit it to get a generated one such as \"Added 3 tasks\"."
            }
          },
          "additionalProperties": false,
          "required": [
            "markdown"
          ]
        })json",
        .name = "write_note",
        .title = "Write a day's note",
        .description =
            "Writes the Markdown note of a day. The default mode \"append\" adds your text after the "
            "existing note (separated by a blank line). Mode \"replace\" overwrites the whole note: use "
            "it only when the user asked to rewrite the note, and pass expected_rev = note.rev from a "
            "fresh get_day; if the note changed since, nothing is written and the result reports a "
            "rev_conflict with the current rev. Returns the note's new rev and content.",
        .read_only = false,
        .destructive = true,
        .idempotent = false,
        .run = &write_note,
    },
    ToolSpec{
        .schema_text = R"json({
          "type": "object",
          "properties": {},
          "additionalProperties": false
        })json",
        .name = "list_routines",
        .title = "List routines",
        .description =
            "Lists routine definitions: id, title, cadence (daily, weekday = Monday-Friday, weekly, "
            "monthly), weekdays (weekly) or month_days (monthly), times and note. Each routine adds a "
            "task on every day it is due when that day becomes today. Read-only.",
        .read_only = true,
        .destructive = false,
        .idempotent = true,
        .run = &list_routines,
    },
    ToolSpec{
        .schema_text = R"json({
          "type": "object",
          "properties": {
            "id": {
              "type": "string",
              "description": "Routine id from list_routines. Omit to create a new routine."
            },
            "title": {
              "type": "string",
              "description": "Title of the tasks it creates, 1-500 characters."
            },
            "cadence": {
              "type": "string",
              "description": "daily, weekday (Monday-Friday), weekly (on `weekdays`) or monthly (on `month_days`).",
              "enum": [
                "daily",
                "weekday",
                "weekly",
                "monthly"
              ]
            },
            "weekdays": {
              "type": "array",
              "minItems": 1,
              "items": {
                "type": "string",
                "enum": [
                  "mon",
                  "tue",
                  "wed",
                  "thu",
                  "fri",
                  "sat",
                  "sun"
                ]
              },
              "description": "Days of the week for a weekly routine, e.g. [\"mon\", \"thu\"]."
            },
            "month_days": {
              "type": "array",
              "minItems": 1,
              "items": {
                "type": "integer",
                "minimum": 1,
                "maximum": 31
              },
              "description": "Days of the month for a monthly routine, e.g. [1, 15]."
            },
            "start_time": {
              "type": [
                "string",
                "null"
              ],
              "description": "24-hour local time, HH:MM. Optional; null clears both times on update."
            },
            "end_time": {
              "type": [
                "string",
                "null"
              ],
              "description": "24-hour local time, HH:MM. Needs start_time and must be after it."
            },
            "note": {
              "type": "string",
              "description": "Note copied onto each task the routine creates."
            },
            "label": {
              "type": "string",
              "description": "Optional short description of this change for the user's activity list (e.g. \"Planned Tuesday\"). Omit it to get a generated one such as \"Added 3 tasks\"."
            }
          },
          "additionalProperties": false
        })json",
        .name = "save_routine",
        .title = "Create or update a routine",
        .description =
            "Creates a routine (omit `id`; then title and cadence are required, plus weekdays for "
            "weekly and month_days for monthly) or updates one (pass its `id`; only the fields you "
            "pass change, and start_time / end_time accept null to clear). A monthly day past a "
            "month's end (e.g. 31) falls on that month's last day. Changes also apply to today's "
            "unfinished instance. Routines never create tasks for past days.",
        .read_only = false,
        .destructive = true,
        .idempotent = false,
        .run = &save_routine,
    },
    ToolSpec{
        .schema_text = R"json({
          "type": "object",
          "properties": {
            "id": {
              "type": "string",
              "description": "Routine id from list_routines."
            },
            "label": {
              "type": "string",
              "description": "Optional short description of this change for the user's activity list (e.g. \"Planned Tuesday\"). Omit it to get a generated one such as \"Added 3 tasks\"."
            }
          },
          "additionalProperties": false,
          "required": [
            "id"
          ]
        })json",
        .name = "delete_routine",
        .title = "Delete a routine",
        .description =
            "Deletes a routine definition and its unfinished instances for today and later days; past "
            "and finished instances stay. Undoable by the user from the app. Only do this when the "
            "user asked.",
        .read_only = false,
        .destructive = true,
        .idempotent = true,
        .run = &delete_routine,
    },
};

// Every row names a tool and has a body, and no name is listed twice (find_tool takes the first).
constexpr bool rows_are_complete() {
  // Runs at compile time. Each row is checked for completeness and then compared with every
  // earlier row, so each pair of names is compared once.
  for (std::size_t i = 0; i < kTools.size(); ++i) {
    const ToolSpec& t = kTools[i];
    // Only the name, schema text and body are required here. Title and description may be empty,
    // and the schema text is not checked to be valid JSON until it is parsed at runtime.
    if (t.name.empty() || t.schema_text.empty() || t.run == nullptr) return false;
    // A repeated name would make the later row unreachable, because find_tool stops at the first
    // match.
    for (std::size_t j = 0; j < i; ++j)
      if (kTools[j].name == t.name) return false;
  }
  return true;
}
// A row that fails the check breaks the build instead of showing up as a missing or mis-dispatched
// tool at runtime.
static_assert(rows_are_complete(), "a tool row lacks its name, schema or body, or repeats a name");

}  // namespace

// The span views the namespace-scope constexpr array, so it stays valid for the whole program, and
// its order is the order tools/list shows.
std::span<const ToolSpec> tool_table() { return kTools; }

// Linear scan with exact byte comparison, so lookup is case-sensitive ("Get_day" finds nothing).
// It returns a pointer into the static table, or null when no row matches.
const ToolSpec* find_tool(std::string_view name) {
  for (const ToolSpec& t : kTools)
    if (t.name == name) return &t;
  return nullptr;
}

// Builds each tool's record as plain json, whose objects keep keys sorted. Record and annotation
// members therefore come out in alphabetical order, unlike tools_list_json, which keeps protocol
// field order. Every call parses all schemas again.
json tool_records() {
  json list = json::array();
  for (const ToolSpec& t : kTools) {
    // json::parse throws on malformed schema text. rows_are_complete does not catch that, so the
    // first call here or in tools_list_json would.
    json schema = json::parse(t.schema_text);
    // openWorldHint is false for every row. The other three hints come straight from the row's
    // flags.
    list.push_back(json{
        {"name", t.name},
        {"title", t.title},
        {"description", t.description},
        {"inputSchema", std::move(schema)},
        {"annotations",
         {{"title", t.title},
          {"readOnlyHint", t.read_only},
          {"destructiveHint", t.destructive},
          {"idempotentHint", t.idempotent},
          {"openWorldHint", false}}},
    });
  }
  return list;
}

// Produces the exact text of the tools/list result, which clients may compare byte for byte.
// ordered_json keeps insertion order, so each record lists name, title, description, inputSchema
// and annotations in that order. The schema object alone is sorted, so
// {"type","properties","additionalProperties"} comes out as additionalProperties, properties,
// type.
std::string tools_list_json() {
  using ordered = nlohmann::ordered_json;
  ordered list = ordered::array();
  for (const ToolSpec& t : kTools) {
    // A fresh ordered object per tool; the members are assigned below in the order they must
    // appear.
    ordered record;
    record["name"] = t.name;
    record["title"] = t.title;
    record["description"] = t.description;
    // Parsed as a sorted tree first, so the schema's keys come out in byte order.
    record["inputSchema"] = ordered::parse(json::parse(t.schema_text).dump());
    // The annotation members are also built in a fixed order: title, the three hints, then
    // openWorldHint.
    ordered annotations;
    annotations["title"] = t.title;
    annotations["readOnlyHint"] = t.read_only;
    annotations["destructiveHint"] = t.destructive;
    annotations["idempotentHint"] = t.idempotent;
    // Fixed at false for every tool, matching tool_records.
    annotations["openWorldHint"] = false;
    record["annotations"] = std::move(annotations);
    list.push_back(std::move(record));
  }
  // The result is an object with one member, "tools", holding the records in table order.
  ordered answer;
  answer["tools"] = std::move(list);
  // The final text comes from quillary::dump_json, so its spacing and escapes are whatever that
  // function produces, and any change there changes this answer's bytes.
  return quillary::dump_json(answer);
}

// actor and level pass through untouched to the tool body, which decides what they allow. The
// store is handed over by reference for the body to read or change.
ToolOutcome run_tool(quillary::Store& store, const std::string& actor, std::string_view name,
                     const json& args, int level) {
  const ToolSpec* tool = find_tool(name);
  // A name not in the table becomes a ToolError with code "internal" and the quoted name, not an
  // exception, so the caller gets an ordinary error outcome.
  if (tool == nullptr) return ToolError{"internal", "no tool named " + quillary::quote_text(name)};
  // Each body starts with an empty-prefix scope over the whole arguments object, so its messages
  // name bare keys unless it narrows the scope for array elements. The scope holds the address of
  // args, which stays valid for the duration of the call.
  return tool->run(store, actor, ArgScope{"", &args}, level);
}

}  // namespace qmcp
