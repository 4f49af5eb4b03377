// The test build's web process extension (never shipped): on the page's message "collect-garbage"
// from the shell it runs a full, synchronous collection of the page's script heap, hands the
// malloc heap's free memory back to the system, and only then answers. Window tests take memory
// readings after it, so that garbage the engine has not collected yet is not counted as growth.
#include <malloc.h>

#include <JavaScriptCore/JSContextRef.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>

// Exported by JavaScriptCore for tests and debugging tools; not in its public headers.
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef context);

namespace {

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), "collect-garbage") != 0) return FALSE;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef context = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (context) JSSynchronousGarbageCollectForDebugging(context);
  malloc_trim(0);
  webkit_user_message_send_reply(message, webkit_user_message_new("collect-garbage", nullptr));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
