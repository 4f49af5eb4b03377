#include "gtk_bridge.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "shell/bridge_script.hpp"
#include "shell/startup_trace.hpp"

namespace quillary::desktop {

namespace {

// The name of the program's message channel (window.webkit.messageHandlers.qy).
constexpr char kChannel[] = "qy";

// A string member of a message from the relay; none when it is missing or no string.
std::optional<std::string> string_member(JSCValue* message, const char* name) {
  if (!jsc_value_is_object(message)) return std::nullopt;
  JSCValue* member = jsc_value_object_get_property(message, name);
  std::optional<std::string> out;
  if (member && jsc_value_is_string(member)) {
    if (GBytes* bytes = jsc_value_to_string_as_bytes(member)) {
      gsize size = 0;
      const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
      out.emplace(data ? data : "", size);
      g_bytes_unref(bytes);
    }
  }
  if (member) g_object_unref(member);
  return out;
}

// One pending reply of the web view. WebKit objects are touched on the main thread only: released
// elsewhere, the release is posted there (and leaked when the loop has already ended).
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context, MainThread& main)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        main_(main) {}
  ~PendingReply() {
    auto* reply = reply_;
    auto* context = context_;
    auto release = [reply, context] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    if (main_.on_main()) release();
    else main_.post(release);
  }

  // Main thread. The envelope travels as its JSON text, which the page's bridge script parses:
  // far cheaper than building the value here and copying it across as an object graph.
  void answer(const std::string& envelope) {
    GBytes* bytes = g_bytes_new(envelope.data(), envelope.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context_, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  MainThread& main_;
};

// Adds a script to every frame at document start, in `world` (none: the page's own world).
void add_to_every_frame(WebKitUserContentManager* content, std::string_view source, const char* world) {
  const std::string text(source);
  const auto frames = WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
  const auto when = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  WebKitUserScript* script = world ? webkit_user_script_new_for_world(text.c_str(), frames, when, world, nullptr, nullptr)
                                   : webkit_user_script_new(text.c_str(), frames, when, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

GtkBridge::GtkBridge(MainThread& main, Bridge bridge, DescribeCaller describe)
    : main_(main), bridge_(std::move(bridge)), describe_(std::move(describe)) {}

void GtkBridge::install(WebKitUserContentManager* content) {
  add_to_every_frame(content, bridge_relay_script(), BRIDGE_WORLD);
  add_to_every_frame(content, bridge_script(), nullptr);
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kChannel).c_str(),
                   G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannel, BRIDGE_WORLD);
}

void GtkBridge::open() {
  open_ = true;
  for (auto& w : std::exchange(waiting_, {})) bridge_.receive(w.message, w.caller, std::move(w.sink));
}

void GtkBridge::drop_waiting() { waiting_.clear(); }

gboolean GtkBridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self) {
  static_cast<GtkBridge*>(self)->receive(value, reply);
  return TRUE;
}

void GtkBridge::receive(JSCValue* value, WebKitScriptMessageReply* reply) {
  if (!first_seen_) {
    first_seen_ = true;
    startup_mark("first page command");
  }
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value), main_);
  MainThread& main = main_;
  Responder::Sink sink = [pending, &main](bool ok, std::string value_json) {
    auto envelope = std::make_shared<std::string>(reply_envelope(ok, value_json));
    if (main.on_main()) pending->answer(*envelope);
    else main.post([pending, envelope] { pending->answer(*envelope); });
  };
  Caller caller;
  caller.frame_origin = string_member(value, "origin").value_or("null");
  std::string message = string_member(value, "message").value_or(std::string());
  describe_(caller);
  if (!open_) {
    waiting_.push_back({std::move(message), std::move(caller), std::move(sink)});
    return;
  }
  bridge_.receive(message, caller, std::move(sink));
}

}  // namespace quillary::desktop
