#pragma once
// The web engine behind the window: the web context, the content the program adds to its pages,
// and the web view.
//
// - The context keeps its storage in the program's configuration folder (webdata/, webcache/) and
//   the document-browser cache model, so the files the page preloads are not asked for twice.
// - Page scripts go into the top frame of the app's own pages at document start; while start-up is
//   traced (shell/startup_trace.hpp), one of them reports the page's first contentful paint.
// - The view stays on the app's origins: a navigation anywhere else is refused, and so is every
//   new window. A page process that ends unasked is replaced by loading the start page again.
//   Its load steps are start-up marks; while repaints are traced (shell/repaint_trace.hpp) every
//   draw's rectangles are recorded.
//
// Main thread.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <webkit2/webkit2.h>

#include "shell/painting.hpp"

namespace quillary::desktop {

struct WebViewConfig {
  std::vector<std::string> allowed_origins;  // the app's origins
  std::string start_url;
  bool developer_extras = false;
  bool automation = false;                   // the view may be controlled by WebKitWebDriver
  Painting painting = Painting::gl;          // CPU painting: hardware acceleration never
};

class GtkWebView {
 public:
  explicit GtkWebView(WebViewConfig config);
  ~GtkWebView();
  GtkWebView(const GtkWebView&) = delete;
  GtkWebView& operator=(const GtkWebView&) = delete;

  // The web context and the view's content manager, their storage under `config_dir`; made once,
  // before anything else here.
  void make_context(const std::filesystem::path& config_dir);
  WebKitWebContext* context() const { return context_; }
  WebKitUserContentManager* content() const { return content_; }

  // Adds `source` to the top frame of the app's pages at document start (before the view exists).
  void add_page_script(std::string_view source);
  // While start-up is traced: the script that reports the first contentful paint, and its channel.
  void report_first_paint();

  // The view, made once (its window owns it). `on_close`: the page asked to close its window.
  WebKitWebView* make_view(std::function<void()> on_close);
  // Loads the start page into `view`.
  void load_start_page(WebKitWebView* view) const;

  // Releases the context and the content manager (the view must be gone); later calls do nothing.
  void release();

 private:
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer);
  static void on_paint_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer);
  static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer);

  WebViewConfig config_;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::function<void()> on_close_;
};

}  // namespace quillary::desktop
