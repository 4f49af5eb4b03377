#pragma once
// Hooks of the program's test build only (never linked into the shipped program): settings that
// let end-to-end tests point the updater at a loopback HTTPS server and give the program another
// `plugins` configuration.
//
//   QUILLARY_TEST_CA_FILE     a certificate authority file libcurl trusts instead of the system's
//   QUILLARY_TEST_CONNECT_TO  "host:port:connect-host:connect-port" mappings, separated by ","
//                             (the update endpoint has no port, so the mapping sends host:443 to
//                             the test server's loopback port)
//   QUILLARY_TEST_PLUGINS     a JSON file whose object replaces the built-in `plugins`
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "features/https_fetch.hpp"
#include "shell/error.hpp"

namespace quillary::desktop {

// The download options with the two hooks applied (unset variables leave the defaults).
HttpsOptions https_options_from_test_env();

// The `plugins` object from QUILLARY_TEST_PLUGINS; none when the variable is unset or empty.
// A file that cannot be read or holds no JSON object: code "io" naming the file.
Result<std::optional<nlohmann::json>> plugins_from_test_env();

}  // namespace quillary::desktop
