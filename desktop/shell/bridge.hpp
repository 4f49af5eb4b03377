#pragma once
// The program's side of the page's command bridge.
//
// The page's bridge script sends one message per call, as JSON text: {"cmd": name, "payload":
// value} (payload absent when the page sent none) or {"cmd": name, "bytes": [0-255, ...]} for a
// byte payload. The bridge's relay hands it over together with the origin of the frame that sent
// it. The bridge answers every call through its Responder:
//   - a call from a frame whose origin is not one of the allowed origins, from a window whose page
//     is not on one of them, or from a window other than "main": "not allowed from {origin}" (the
//     frame's origin, or the page's when only the page is off), and nothing runs;
//   - a text that is not JSON, or nested deeper than the JSON reader's bound:
//     "malformed bridge message: {the reader's description}";
//   - a "shell:" name goes to the shell-command handler (which refuses names it does not build);
//   - any other name goes to the program's command handler; a name it does not take is refused
//     with "Command {name} not found".
//
// The command router holds the program's table: each name runs on the main thread (answering
// before `route` returns), as a task on the worker pool, or on the blocking pool.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <optional>

#include <nlohmann/json.hpp>

#include "command.hpp"
#include "threading.hpp"

namespace quillary::desktop {

enum class Runs { main, task, blocking };

struct CommandEntry {
  std::string name;
  Runs runs;
  std::function<void(CommandCall&)> body;
};

class CommandRouter {
 public:
  CommandRouter(std::vector<CommandEntry> table, TaskRuntime& tasks);

  // Main thread. False when the name is not in the table (nothing runs). A task body that throws
  // leaves its call to the responder, which then rejects with "command {name} ended without an
  // answer".
  bool route(CommandCall&& call) const;

  const CommandEntry* find(std::string_view name) const;
  const std::vector<CommandEntry>& table() const { return table_; }

 private:
  std::vector<CommandEntry> table_;
  TaskRuntime& tasks_;
};

struct Caller {
  std::string window_label;
  std::string page_uri;      // the address of the window's page
  std::string frame_origin;  // the origin of the frame that sent the call ("null" for an opaque one)
};

class Bridge {
 public:
  using Handler = std::function<bool(CommandCall&&)>;
  using ShellHandler = std::function<void(CommandCall&&)>;

  // `allowed_origins`: the origins whose pages in window "main" are answered.
  Bridge(std::vector<std::string> allowed_origins, Handler commands, ShellHandler shell);

  // Main thread: one message from the page, as the JSON text its bridge script sent. The call's
  // responder (named after the command, "?" when the message names none) settles through `sink`.
  void receive(std::string_view text, const Caller& caller, Responder::Sink sink) const;

  const std::vector<std::string>& allowed_origins() const { return allowed_; }

 private:
  // "not allowed from {origin}" for a caller that is not answered.
  std::optional<std::string> refusal(const Caller& caller) const;

  std::vector<std::string> allowed_;
  Handler commands_;
  ShellHandler shell_;
};

// The window label every command is answered for.
inline constexpr std::string_view MAIN_WINDOW = "main";
inline constexpr std::string_view SHELL_PREFIX = "shell:";

}  // namespace quillary::desktop
