/*
 * Takes text messages posted by the web page, checks where each came from, and turns it into a
 * command call carrying a shared Responder. A call whose name starts with SHELL_PREFIX goes to the
 * shell handler and any other to the command handler. CommandRouter is one such handler: it looks
 * the name up in its table and runs the body on the calling thread or hands it to the task
 * runtime. Every rejection answers through the responder made for that message, which is named by
 * its "cmd" string or "?".
 */
#include "bridge.hpp"

#include <cstdint>
#include <utility>

#include <quillary/json.hpp>

#include "origin.hpp"

namespace quillary::desktop {

CommandRouter::CommandRouter(std::vector<CommandEntry> table, TaskRuntime& tasks)
    : table_(std::move(table)), tasks_(tasks) {}

// Linear scan; the first entry with that name wins when a name repeats.
const CommandEntry* CommandRouter::find(std::string_view name) const {
  for (const auto& entry : table_) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// Returns false only for an unknown name. A main entry runs inline on the caller's thread before
// anything is moved.
bool CommandRouter::route(CommandCall&& call) const {
  const CommandEntry* entry = find(call.name);
  if (!entry) return false;
  if (entry->runs == Runs::main) {
    entry->body(call);
    return true;
  }
  // The task owns a copy of the body and the moved call, so both outlive this function until the
  // task runs.
  auto task = [body = entry->body, call = std::move(call)]() mutable { body(call); };
  if (entry->runs == Runs::blocking) tasks_.spawn_blocking(std::move(task));
  else tasks_.spawn(std::move(task));
  return true;
}

Bridge::Bridge(std::vector<std::string> allowed_origins, Handler commands, ShellHandler shell)
    : allowed_(std::move(allowed_origins)), commands_(std::move(commands)), shell_(std::move(shell)) {}

namespace {

// The payload of a message: bytes when the page sent a byte payload, else the JSON value, if any.
std::optional<Payload> payload_of(const nlohmann::json& message) {
  if (auto bytes = message.find("bytes"); bytes != message.end()) {
    if (!bytes->is_array()) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(bytes->size());
    for (const auto& b : *bytes) {
      // Each element must be an integer from 0 to 255; any other element rejects the whole
      // message.
      if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255) return std::nullopt;
      out.push_back(static_cast<std::uint8_t>(b.get<std::int64_t>()));
    }
    return Payload(std::move(out));
  }
  // "bytes" takes precedence over "payload"; a message with neither gets an empty payload.
  if (auto payload = message.find("payload"); payload != message.end()) return Payload(*payload);
  return Payload(std::monostate{});
}

}  // namespace

// The frame origin, then the page URI, then the window label are checked, and the first failure
// gives the text. Only MAIN_WINDOW may call.
std::optional<std::string> Bridge::refusal(const Caller& caller) const {
  const std::string frame = origin_of(caller.frame_origin);
  if (!origin_allowed(caller.frame_origin, allowed_)) return "not allowed from " + frame;
  if (!origin_allowed(caller.page_uri, allowed_)) return "not allowed from " + origin_of(caller.page_uri);
  if (caller.window_label != MAIN_WINDOW) return "not allowed from " + frame;
  return std::nullopt;
}

void Bridge::receive(std::string_view text, const Caller& caller, Responder::Sink sink) const {
  // The reader's own depth bound keeps a deeply nested message from reaching anything recursive.
  auto parsed = parse_json(text);
  // A parse failure leaves a null value, so the name lookup still works and a responder exists for
  // the rejection.
  const nlohmann::json message = parsed ? std::move(*parsed) : nlohmann::json();
  auto cmd = message.is_object() ? message.find("cmd") : message.end();
  const bool named = cmd != message.end() && cmd->is_string();
  auto responder = std::make_shared<Responder>(named ? cmd->get<std::string>() : "?", std::move(sink));
  // Origins are checked before the parse result, so a refused caller is told so even for malformed
  // text.
  if (auto refused = refusal(caller)) {
    responder->reject_text(*refused);
    return;
  }
  if (!parsed) {
    responder->reject_text("malformed bridge message: " + parsed.error().message());
    return;
  }
  if (!named) {
    responder->reject_text("malformed bridge message: no command name");
    return;
  }
  auto payload = payload_of(message);
  if (!payload) {
    responder->reject_text("malformed bridge message: bytes must be a list of numbers 0 to 255");
    return;
  }
  CommandCall call{cmd->get<std::string>(), std::move(*payload), caller.window_label, responder};
  if (std::string_view(call.name).starts_with(SHELL_PREFIX)) {
    shell_(std::move(call));
    return;
  }
  // The name is copied because the call is moved into the handler before a rejection may need it.
  std::string name = call.name;
  if (!commands_(std::move(call))) responder->reject_text("Command " + name + " not found");
}

}  // namespace quillary::desktop
