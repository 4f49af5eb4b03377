#pragma once
// The page's command bridge on WebKit. The bridge's scripts go into every frame, whatever its
// address: a call from any frame is answered, and the bridge (shell/bridge.hpp) refuses every
// frame whose origin is not the app's (a sandboxed frame's is "null"). The message channel "qy"
// exists only in the bridge's own script world (BRIDGE_WORLD), where only its relay runs; the relay
// sends {origin, message}, and anything else is refused as coming from an unknown origin. Every
// answer goes back as the envelope's JSON text, which the page's bridge script parses.
//
// Until `open`, the page's calls wait, in the order they came; they are then taken in that order.
// Main thread, except that a call may be answered from any thread.
#include <functional>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "shell/bridge.hpp"
#include "shell/threading.hpp"

namespace quillary::desktop {

class GtkBridge {
 public:
  // Fills in the window a call came from and the address of its page: the label stays empty, and
  // the address too, when the window is gone.
  using DescribeCaller = std::function<void(Caller&)>;

  GtkBridge(MainThread& main, Bridge bridge, DescribeCaller describe);
  GtkBridge(const GtkBridge&) = delete;
  GtkBridge& operator=(const GtkBridge&) = delete;

  // Adds the bridge's scripts and its channel to `content`, before a web view uses it; this object
  // must outlive `content`.
  void install(WebKitUserContentManager* content);
  // The program is ready: the waiting calls are taken in order, and later ones at once.
  void open();
  // Drops the waiting calls unanswered (a start that failed, or the end of the run).
  void drop_waiting();

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  void receive(JSCValue* value, WebKitScriptMessageReply* reply);

  struct Waiting {
    std::string message;
    Caller caller;
    Responder::Sink sink;
  };

  MainThread& main_;
  Bridge bridge_;
  DescribeCaller describe_;
  bool open_ = false;
  bool first_seen_ = false;
  std::vector<Waiting> waiting_;
};

}  // namespace quillary::desktop
