#pragma once
// The answer to one bridge call. It settles exactly once, from any thread: resolve with a JSON
// value, or reject with a JSON value (the error record {"code","message"} or a plain string).
// Later attempts are ignored. A responder destroyed without having settled rejects with the plain
// string "command {name} ended without an answer", so the page never waits forever.
//
// The sink receives (ok, compact JSON text of the value); the bridge backend turns that into the
// reply envelope on the main thread.
#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error.hpp"

namespace quillary::desktop {

class Responder {
 public:
  using Sink = std::function<void(bool ok, std::string value_json)>;

  Responder(std::string command, Sink sink);
  ~Responder();
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  // Each answers false when the call was already settled.
  bool resolve(const nlohmann::json& value);
  bool resolve(const nlohmann::ordered_json& value);
  // Resolves with a value already written as compact JSON text (the core dispatcher's answer).
  bool resolve_text(std::string value_json);
  bool reject(const nlohmann::json& value);
  // Rejects with the error record {"code","message"}.
  bool reject(const Error& error);
  // Rejects with a plain string.
  bool reject_text(std::string_view text);

  bool settled() const { return settled_.load(); }
  const std::string& command() const { return command_; }

 private:
  bool settle(bool ok, std::string json);
  std::string command_;
  Sink sink_;
  std::atomic<bool> settled_{false};
};

// The error record as compact JSON with its members in declared order.
std::string error_record_json(const Error& error);

// The reply envelope the page's bridge script reads: {"ok":true,"value":V} or {"ok":false,"error":V}.
std::string reply_envelope(bool ok, std::string_view value_json);

}  // namespace quillary::desktop
