/*
 * Implements the once-only answer to a bridge call. Every resolve and reject form turns its value
 * into compact JSON text and goes through settle, whose atomic flag lets only the first caller
 * reach the sink. The destructor rejects a call nobody answered, and the two free functions build
 * the texts the page reads.
 */
#include "responder.hpp"

#include <exception>
#include <utility>

#include <quillary/json.hpp>

namespace quillary::desktop {

Responder::Responder(std::string command, Sink sink) : command_(std::move(command)), sink_(std::move(sink)) {}

Responder::~Responder() {
  if (!settled_.load()) reject_text("command " + command_ + " ended without an answer");
}

bool Responder::settle(bool ok, std::string json) {
  // exchange sets the flag and returns its old value, so of two threads settling at once exactly
  // one sees false and goes on.
  if (settled_.exchange(true)) return false;
  // The sink is taken out of the member, so it can run at most once and what it captured is
  // released when this call returns.
  auto sink = std::move(sink_);
  sink_ = nullptr;
  if (sink) {
    try {
      sink(ok, std::move(json));
    } catch (...) {
      // The page can no longer be answered (the window is gone); nothing else to do.
    }
  }
  return true;
}

bool Responder::resolve(const nlohmann::json& value) { return settle(true, dump_json(value)); }
bool Responder::resolve(const nlohmann::ordered_json& value) { return settle(true, dump_json(value)); }
bool Responder::resolve_text(std::string value_json) { return settle(true, std::move(value_json)); }
bool Responder::reject(const nlohmann::json& value) { return settle(false, dump_json(value)); }
bool Responder::reject(const Error& error) { return settle(false, error_record_json(error)); }
bool Responder::reject_text(std::string_view text) {
  return settle(false, dump_json(nlohmann::json(std::string(text))));
}

std::string error_record_json(const Error& error) {
  nlohmann::ordered_json record;
  record["code"] = error.code;
  record["message"] = error.message;
  return dump_json(record);
}

std::string reply_envelope(bool ok, std::string_view value_json) {
  // value_json is pasted in unchecked, so it must already be valid JSON; e.g. ok with "null" gives
  // {"ok":true,"value":null}.
  std::string out = ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
  out += value_json;
  out += '}';
  return out;
}

}  // namespace quillary::desktop
