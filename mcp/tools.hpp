#pragma once
// The eleven tools: their catalogue (what tools/list shows) and the one entry point through
// which every tool call reaches its body.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "args.hpp"
#include "jsonio.hpp"
#include "quillary/json_text.hpp"

namespace quillary {
class Store;
}

namespace qmcp {

// A result object written as JSON text member by member, for the answers that hold hundreds of
// tasks: writing their text costs a fraction of building a value tree and writing that. Each
// member's value is compact JSON text with object keys in ascending byte order (as dump_json
// writes a value, see quillary/json_text.hpp); the object's text lists the members in ascending
// byte order of their names, so it is the text dump_json gives for the same object as a tree.
class WrittenObject {
 public:
  // Sets member `name` to `value_text`, replacing a member of that name.
  void set(std::string name, std::string value_text) {
    members_.insert_or_assign(std::move(name), std::move(value_text));
  }
  // Sets member `name` to the value `write` writes with the JsonWriter it is given.
  template <class F>
  void write(std::string name, F&& write) {
    std::string text;
    quillary::JsonWriter w(text);
    write(w);
    set(std::move(name), std::move(text));
  }
  // The object's text, appended to `out`.
  void append_to(std::string& out) const;

 private:
  std::map<std::string, std::string> members_;
};

// What a tool hands back: a result object with its error flag (set when the tool ran but its work
// failed as a whole), or a ToolError. A large result may come written (`written` set, `value`
// then unused).
struct ToolValue {
  json value;
  bool is_error = false;
  std::optional<WrittenObject> written{};
};
using ToolOutcome = std::variant<ToolValue, ToolError>;

// For the tool bodies: the allowed argument names of a call, and early returns of a failed
// argument read (its ToolError) or core call (tool_error_from_core, convert.hpp).
using Names = std::span<const std::string_view>;

#define TRY_ARG(var, expr) \
  auto var = (expr);       \
  if (!var) return std::move(var.error())

#define TRY_CORE(var, expr) \
  auto var = (expr);        \
  if (!var) return tool_error_from_core(var.error())

// Access levels handed to the tools.
inline constexpr int kLevelRead = 1;
inline constexpr int kLevelWrite = 2;

// A tool body: runs one call with the locked store, under the connection's actor (whom its writes
// are recorded under), with the call's arguments object and the access level it was allowed.
using ToolBody = ToolOutcome(quillary::Store& store, const std::string& actor, const ArgScope& args,
                             int level);

// One row of the tool table: what tools/list shows of the tool, and the body that runs it.
struct ToolSpec {
  std::string_view schema_text;  // the JSON Schema of the tool's arguments object
  std::string_view name;
  std::string_view title;
  std::string_view description;
  bool read_only = false;    // allowed under the access level "read"
  bool destructive = false;  // may overwrite or remove data
  bool idempotent = false;   // repeating the call has no further effect
  ToolBody* run = nullptr;   // never null in the table (checked when it is compiled)
};

// The eleven rows, in the order tools/list shows them.
std::span<const ToolSpec> tool_table();
// The row with exactly this name, or none.
const ToolSpec* find_tool(std::string_view name);
// The tool records of tools/list, in table order.
json tool_records();
// The tools/list answer {"tools":[...]}: each record's members in protocol order (name, title,
// description, inputSchema, annotations), the schemas with sorted keys.
std::string tools_list_json();

// Runs the tool `name` (a table name) with the locked store. The large results are left written
// as text (ToolValue::written): what the server sends, without reading its own text back.
ToolOutcome run_tool(quillary::Store& store, const std::string& actor, std::string_view name,
                     const json& args, int level);

// The tool bodies, each named by one row of the table.
ToolBody get_overview;
ToolBody get_day;
ToolBody list_tasks;
ToolBody search;
ToolBody list_routines;
ToolBody add_tasks;
ToolBody update_tasks;
ToolBody delete_tasks;
ToolBody write_note;
ToolBody save_routine;
ToolBody delete_routine;

}  // namespace qmcp
