/*
 * Answers the app scheme's requests from the decoded built-in files. serve_on registers the scheme
 * with WebKit and marks it secure and CORS-enabled. Each request then comes back through the
 * static on_request trampoline to answer. answer checks the origin, logs the path, and asks
 * serve_request for the body, media type and headers. It then hands WebKit a 200 response that
 * streams the shared body, and a failure at any step finishes the request with a not-found error
 * carrying the reason.
 */
#include "gtk_page_files.hpp"

#include <cstdio>
#include <memory>
#include <utility>

#include <libsoup/soup.h>

#include "shell/origin.hpp"
#include "shell/startup_trace.hpp"

namespace quillary::desktop {

GtkPageFiles::GtkPageFiles(DecodedFiles& files, std::string base_policy, std::string request_log)
    : files_(files), base_policy_(std::move(base_policy)), request_log_(std::move(request_log)) {}

void GtkPageFiles::serve_on(WebKitWebContext* context) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  const std::string scheme(APP_SCHEME);
  // `this` is the callback data with no destroy notify, so the context never frees it.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &GtkPageFiles::on_request, this, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void GtkPageFiles::on_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkPageFiles*>(self)->answer(request);
}

void GtkPageFiles::answer(WebKitURISchemeRequest* request) {
  auto finish_error = [request](const std::string& message) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  };
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // A null URI or any other origin gets the error before any file is looked up, marked or logged.
  if (!uri || origin_of(uri) != APP_ORIGIN) {
    finish_error("only " + std::string(APP_ORIGIN) + " is served");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  startup_mark(std::string("page file ") + (path ? path : "/"));
  // The log is opened in append mode and closed again for each request; when it cannot be opened
  // the request is still served.
  if (!request_log_.empty()) {
    if (FILE* log = std::fopen(request_log_.c_str(), "a")) {
      std::fprintf(log, "%s\n", path ? path : "");
      std::fclose(log);
    }
  }
  // A request without a path is answered as the root "/".
  auto served = serve_request(files_, path ? path : "/", base_policy_);
  if (!served) {
    finish_error(served.error().message);
    return;
  }
  // The bytes stay with the kept file; the stream holds a reference to it while it is read.
  auto* held = new std::shared_ptr<const std::string>(std::move(served->body));
  // The free function deletes the heap copy of the shared pointer once GLib drops the last
  // reference to the bytes, which can be after answer returns, while WebKit still reads the
  // stream.
  GBytes* bytes = g_bytes_new_with_free_func((*held)->data(), (*held)->size(), [](gpointer p) {
    delete static_cast<std::shared_ptr<const std::string>*>(p);
  }, held);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, served->media_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", served->media_type.c_str());
  for (const auto& [name, value] : served->headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request, response and stream hold their own references, so these are dropped here; the
  // body lives on through the stream's reference to the bytes.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace quillary::desktop
