#include "bridge.hpp"

#include <cstdint>
#include <utility>

#include "origin.hpp"

namespace quillary::desktop {

CommandRouter::CommandRouter(std::vector<CommandEntry> table, TaskRuntime& tasks)
    : table_(std::move(table)), tasks_(tasks) {}

const CommandEntry* CommandRouter::find(std::string_view name) const {
  for (const auto& entry : table_) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

bool CommandRouter::route(CommandCall&& call) const {
  const CommandEntry* entry = find(call.name);
  if (!entry) return false;
  if (entry->runs == Runs::main) {
    entry->body(call);
    return true;
  }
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
      if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255) return std::nullopt;
      out.push_back(static_cast<std::uint8_t>(b.get<std::int64_t>()));
    }
    return Payload(std::move(out));
  }
  if (auto payload = message.find("payload"); payload != message.end()) return Payload(*payload);
  return Payload(std::monostate{});
}

}  // namespace

void Bridge::receive(const nlohmann::json& message, const Caller& caller,
                     std::shared_ptr<Responder> responder) const {
  if (caller.window_label != MAIN_WINDOW || !origin_allowed(caller.page_uri, allowed_)) {
    responder->reject_text("not allowed from " + origin_of(caller.page_uri));
    return;
  }
  auto cmd = message.is_object() ? message.find("cmd") : message.end();
  if (!message.is_object() || cmd == message.end() || !cmd->is_string()) {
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
  std::string name = call.name;
  if (!commands_(std::move(call))) responder->reject_text("Command " + name + " not found");
}

}  // namespace quillary::desktop
