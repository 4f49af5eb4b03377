/*
 * Builds and tends WebKit's pieces for the window. make_context must run first: add_page_script,
 * report_first_paint and make_view all use the context and content manager it creates, and scripts
 * go into that content manager before the view exists. make_view connects the view's signals to
 * static handlers; apart from the draw trace, each gets this object as its data, so it must
 * outlive the view. The policy handler refuses new windows and off-origin navigations, a page
 * process that dies unasked reloads the start page, and the load, paint-report and draw handlers
 * only feed the start-up and repaint traces. release drops the context and content manager, is
 * safe to repeat, and also runs from the destructor.
 */
#include "gtk_web_view.hpp"

#include <cstdio>
#include <utility>

#include <quillary/json.hpp>

#include "shell/origin.hpp"
#include "shell/repaint_trace.hpp"
#include "shell/startup_trace.hpp"

namespace quillary::desktop {

GtkWebView::GtkWebView(WebViewConfig config) : config_(std::move(config)) {}

GtkWebView::~GtkWebView() { release(); }

void GtkWebView::make_context(const std::filesystem::path& config_dir) {
  // With config_dir "/c", storage goes to "/c/webdata" and the cache to "/c/webcache".
  const std::string data_dir = (config_dir / "webdata").string();
  const std::string cache_dir = (config_dir / "webcache").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  // The context keeps its own reference to the data manager, so the local one is dropped right
  // away.
  g_object_unref(data);
  // The document-browser model keeps the web process's memory cache: with it off (the document
  // viewer's model) every file the page preloads (its fonts, its entry's modules) is asked for a
  // second time when used, and the entry's evaluation waits for those second answers.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  content_ = webkit_user_content_manager_new();
}

void GtkWebView::add_page_script(std::string_view source) {
  std::vector<std::string> patterns;
  for (const auto& origin : config_.allowed_origins) patterns.push_back(origin + "/*");
  std::vector<const char*> allow;
  for (const auto& p : patterns) allow.push_back(p.c_str());
  allow.push_back(nullptr);
  const std::string text(source);
  // The block list is null: only the allow list limits where the script runs.
  WebKitUserScript* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
  webkit_user_content_manager_add_script(content_, script);
  // The content manager keeps its own reference, so the local one is dropped after adding.
  webkit_user_script_unref(script);
}

void GtkWebView::report_first_paint() {
  // The benchmark that starts the program directly, without a driver, reads it from the trace.
  if (!startup_tracing()) return;
  add_page_script(kPaintReportScript);
  // The handler is connected to the signal's detailed form for this channel only, with no data,
  // since it writes trace marks and nothing else.
  g_signal_connect(content_, (std::string("script-message-received::") + kPaintReportChannel).c_str(),
                   G_CALLBACK(on_paint_report), nullptr);
  webkit_user_content_manager_register_script_message_handler(content_, kPaintReportChannel);
}

WebKitWebView* GtkWebView::make_view(std::function<void()> on_close) {
  on_close_ = std::move(on_close);
  // Script-opened windows and back-forward swipe gestures are off; developer extras follow the
  // config.
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", config_.developer_extras ? TRUE : FALSE,
      "javascript-can-open-windows-automatically", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, nullptr);
  if (config_.painting == Painting::cpu) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // The context, the content manager and the automation flag are construct-time properties, so the
  // view is built with g_object_new to set them at creation.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                            content_, "settings", settings, "is-controlled-by-automation",
                                            config_.automation ? TRUE : FALSE, nullptr));
  // The view keeps the settings; the local reference is dropped.
  g_object_unref(settings);
  // These handlers get `this` as data; only the draw trace below gets null.
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  // Before the view's own handler: the clip is what the web process sent as changed.
  if (repaint_tracing()) g_signal_connect(view, "draw", G_CALLBACK(on_draw), nullptr);
  return view;
}

void GtkWebView::load_start_page(WebKitWebView* view) const {
  webkit_web_view_load_uri(view, config_.start_url.c_str());
}

void GtkWebView::release() {
  if (content_) g_object_unref(content_);
  if (context_) g_object_unref(context_);
  content_ = nullptr;
  context_ = nullptr;
}

// ---- Navigation lock --------------------------------------------------------------------------

gboolean GtkWebView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer self_ptr) {
  auto* self = static_cast<GtkWebView*>(self_ptr);
  // New-window requests are refused outright; returning TRUE tells WebKit the decision is taken.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A null URI counts as not allowed. Other decision types, such as responses, fall through to
    // FALSE and get WebKit's default.
    if (!uri || !navigation_allowed(uri, self->config_.allowed_origins)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// ---- The view's life --------------------------------------------------------------------------

void GtkWebView::on_view_close(WebKitWebView*, gpointer self) {
  // With no close callback set, or an empty one, the page's close request does nothing.
  if (auto& close = static_cast<GtkWebView*>(self)->on_close_) close();
}

void GtkWebView::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                           gpointer self) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // ended on purpose (a failed start)
  // Any other reason, such as a crash or running out of memory, is logged and the same view loads
  // the start page again.
  std::fprintf(stderr, "[quillary] the page's process ended; loading the page again\n");
  static_cast<GtkWebView*>(self)->load_start_page(view);
}

void GtkWebView::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  switch (event) {
    case WEBKIT_LOAD_STARTED: startup_mark("load started"); break;
    // Redirects make no mark.
    case WEBKIT_LOAD_REDIRECTED: break;
    case WEBKIT_LOAD_COMMITTED: startup_mark("load committed"); break;
    case WEBKIT_LOAD_FINISHED: startup_mark("load finished"); break;
  }
}

// ---- Traces -----------------------------------------------------------------------------------

void GtkWebView::on_paint_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  // The message value is serialized to compact JSON (indent 0) and parsed back; a value that
  // cannot be serialized, or a malformed report, is dropped without a mark.
  gchar* text = jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0);
  if (!text) return;
  auto parsed = parse_json(text);
  g_free(text);
  if (!parsed) return;
  if (auto report = parse_paint_report(*parsed)) {
    // Both marks are on the page's clock: with origin_ms 1000 and paint_ms 250, navigation start
    // is marked at 1000 and first contentful paint at 1250.
    startup_mark_at(report->origin_ms, "navigation start (page clock)");
    startup_mark_at(report->origin_ms + report->paint_ms, "first contentful paint");
  }
}

gboolean GtkWebView::on_draw(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
  std::vector<RepaintRect> rects;
  // When cairo cannot express the clip as rectangles, an empty list is traced, so the draw is
  // still recorded.
  if (list->status == CAIRO_STATUS_SUCCESS) {
    for (int i = 0; i < list->num_rectangles; i++) {
      const auto& r = list->rectangles[i];
      rects.push_back({r.x, r.y, r.width, r.height});
    }
  }
  cairo_rectangle_list_destroy(list);
  // The monotonic clock's microseconds become milliseconds, e.g. 2500000 becomes 2500.0. Returning
  // FALSE lets the view's own draw handler paint as usual.
  trace_repaint(g_get_monotonic_time() / 1000.0, rects);
  return FALSE;
}

}  // namespace quillary::desktop
