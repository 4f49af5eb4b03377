/*
 * Turns test-only environment variables into download options and an optional replacement
 * `plugins` object. Unset or empty variables leave the defaults, and the only error is a plugins
 * file that cannot be read or is not a JSON object.
 */
#include "features/test_hooks.hpp"

#include <cstdlib>

#include <quillary/json.hpp>

#include "features/fs_util.hpp"

namespace quillary::desktop {

HttpsOptions https_options_from_test_env() {
  HttpsOptions o;
  if (const char* ca = std::getenv("QUILLARY_TEST_CA_FILE"); ca && *ca) o.ca_file = std::filesystem::path(ca);
  if (const char* map = std::getenv("QUILLARY_TEST_CONNECT_TO"); map && *map) {
    std::string_view rest = map;
    // Splits on commas and drops empty items, so "a,,b" gives two mappings and a trailing comma
    // adds nothing.
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      if (auto item = rest.substr(0, comma); !item.empty()) o.connect_to.emplace_back(item);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return o;
}

Result<std::optional<nlohmann::json>> plugins_from_test_env() {
  const char* file = std::getenv("QUILLARY_TEST_PLUGINS");
  if (file == nullptr || *file == '\0') return std::optional<nlohmann::json>();
  auto text = read_whole_file(file);
  if (!text) return fail(codes::io, "cannot read " + std::string(file) + ": " + system_error_text(text.error()));
  auto parsed = parse_json(*text);
  // Valid JSON that is not an object, such as [], fails without a parser message appended.
  if (!parsed || !parsed->is_object()) {
    return fail(codes::io, std::string(file) + " holds no JSON object" +
                               (parsed ? std::string() : ": " + parsed.error().message()));
  }
  return std::optional<nlohmann::json>(std::move(*parsed));
}

}  // namespace quillary::desktop
