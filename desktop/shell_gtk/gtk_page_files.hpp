#pragma once
// The page's files under quillary://localhost/. The scheme is registered on the web context as
// secure and CORS-enabled and answered from the program's built-in files (shell/assets.hpp): HTML
// pages carry the content security policy with the script hashes. A request outside the app's
// origin fails ("only quillary://localhost is served"), and so does a path the files cannot
// answer, with the reason.
//
// Main thread (the web context calls it there).
#include <string>

#include <webkit2/webkit2.h>

#include "shell/assets.hpp"

namespace quillary::desktop {

class GtkPageFiles {
 public:
  // `base_policy`: the content security policy without script hashes. `request_log`, when not
  // empty, names a file that receives the path of every page file asked for, one a line.
  GtkPageFiles(DecodedFiles& files, std::string base_policy, std::string request_log);
  GtkPageFiles(const GtkPageFiles&) = delete;
  GtkPageFiles& operator=(const GtkPageFiles&) = delete;

  // Registers the scheme on `context`; this object must outlive the context.
  void serve_on(WebKitWebContext* context);

 private:
  static void on_request(WebKitURISchemeRequest* request, gpointer self);
  void answer(WebKitURISchemeRequest* request);

  DecodedFiles& files_;
  std::string base_policy_;
  std::string request_log_;
};

}  // namespace quillary::desktop
