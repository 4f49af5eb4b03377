/*
 * Reads named arguments out of a call's payload and builds the refusal texts the bridge answers
 * with. Both readers refuse a byte payload before anything else, so `member` only ever sees no
 * payload or a JSON value. It treats no payload, a non-object value and a missing key all alike,
 * as no member.
 */
#include "command.hpp"

#include <quillary/reader.hpp>

namespace quillary::desktop {

namespace {

std::string bytes_refusal(const CommandCall& call, std::string_view key) {
  return "command " + call.name + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

// The member `key` of a JSON payload, or null when there is none.
const nlohmann::json* member(const CommandCall& call, std::string_view key) {
  const auto* value = std::get_if<nlohmann::json>(&call.payload);
  if (!value || !value->is_object()) return nullptr;
  auto it = value->find(key);
  return it == value->end() ? nullptr : &*it;
}

}  // namespace

std::string args_refusal(const CommandCall& call, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + call.name + "`: " + std::string(reason);
}

std::string missing_arg_refusal(const CommandCall& call, std::string_view key) {
  return args_refusal(call, key, "command " + call.name + " missing required key " + std::string(key));
}

std::expected<std::optional<nlohmann::json>, std::string> read_optional_arg(const CommandCall& call,
                                                                            std::string_view key) {
  if (std::holds_alternative<std::vector<std::uint8_t>>(call.payload)) {
    return std::unexpected(bytes_refusal(call, key));
  }
  const auto* value = member(call, key);
  // Null is folded into absent, so {"args": null}, {} and no payload at all each give an empty
  // optional.
  if (!value || value->is_null()) return std::optional<nlohmann::json>();
  return std::optional<nlohmann::json>(*value);
}

std::expected<std::string, std::string> read_required_text(const CommandCall& call, std::string_view key) {
  if (std::holds_alternative<std::vector<std::uint8_t>>(call.payload)) {
    return std::unexpected(bytes_refusal(call, key));
  }
  const auto* value = member(call, key);
  // A null member counts as present here, so it falls through to the type check and is refused as
  // the wrong type, not as missing.
  if (!value) return std::unexpected(missing_arg_refusal(call, key));
  if (!value->is_string()) return std::unexpected(args_refusal(call, key, invalid_type(*value, "a string")));
  return value->get<std::string>();
}

}  // namespace quillary::desktop
