#pragma once
// One call of a named command, as the bridge hands it to the program, and the readers of its
// arguments with the bridge's refusal texts.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "responder.hpp"

namespace quillary::desktop {

// No payload at all, a JSON value (normally an object of named arguments), or raw bytes.
using Payload = std::variant<std::monostate, nlohmann::json, std::vector<std::uint8_t>>;

struct CommandCall {
  std::string name;
  Payload payload;
  std::string window_label;  // the calling window
  std::shared_ptr<Responder> responder;
};

// The refusal of the argument `key` of a call, for `reason`:
//   "invalid args `{key}` for command `{name}`: {reason}"
std::string args_refusal(const CommandCall& call, std::string_view key, std::string_view reason);
// The refusal of a call that lacks its required argument `key`:
//   "invalid args `{key}` for command `{name}`: command {name} missing required key {key}"
std::string missing_arg_refusal(const CommandCall& call, std::string_view key);

// The optional JSON argument `key` (the data commands' `args`): absent and null both give none;
// any other value is taken unchanged. A byte payload is refused:
// "command {name} expected a value for key {key} but the IPC call used a bytes payload".
std::expected<std::optional<nlohmann::json>, std::string> read_optional_arg(const CommandCall& call,
                                                                            std::string_view key);

// A required text argument (`url`, `path`). Refusals:
//   "invalid args `{key}` for command `{name}`: command {name} missing required key {key}"
//   "invalid args `{key}` for command `{name}`: invalid type: integer `5`, expected a string"
// and the byte-payload text above.
std::expected<std::string, std::string> read_required_text(const CommandCall& call, std::string_view key);

}  // namespace quillary::desktop
