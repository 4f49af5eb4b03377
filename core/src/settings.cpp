/*
 * Turns the settings to and from the JSON text kept in the meta table, and applies JSON patches to
 * them. for_each_setting walks each setting with its key, its member and what it allows. The
 * allowed_value overload picked by the type of that third argument decides whether a JSON value
 * fits. Reading is lenient: unreadable text, missing keys and unfit values leave the defaults.
 * Writing is strict: inside a write transaction the patch is checked member by member over the
 * stored settings, the first unknown key or unfit value refuses it, and otherwise the full
 * settings are stored again.
 */
#include "quillary/settings.hpp"

#include <cmath>
#include <limits>
#include <type_traits>

#include "quillary/json.hpp"
#include "quillary/meta.hpp"
#include "quillary/text.hpp"

namespace quillary {

namespace {

// The value of `v` when the setting allows it.
std::optional<std::string> allowed_value(const nlohmann::json& v, std::span<const std::string_view> allowed) {
  if (!v.is_string()) return std::nullopt;
  const auto& s = v.get_ref<const std::string&>();
  for (auto a : allowed) {
    if (s == a) return s;
  }
  return std::nullopt;
}

// A JSON integer from the list (7.0 is not an integer).
std::optional<int64_t> allowed_value(const nlohmann::json& v, std::span<const int64_t> allowed) {
  std::optional<int64_t> n;
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    // An unsigned value above the int64 maximum leaves n empty and is refused.
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) n = static_cast<int64_t>(u);
  } else if (v.is_number_integer()) {
    n = v.get<int64_t>();
  }
  if (!n) return std::nullopt;
  for (auto a : allowed) {
    if (*n == a) return n;
  }
  return std::nullopt;
}

std::optional<bool> allowed_value(const nlohmann::json& v, AnyFlag) {
  // Only true and false count; 0, 1 or "true" are refused.
  if (!v.is_boolean()) return std::nullopt;
  return v.get<bool>();
}

// Any JSON number whose value is a whole number from 0 to the largest value.
std::optional<int64_t> allowed_value(const nlohmann::json& v, Milliseconds ms) {
  if (v.is_number_unsigned()) {
    auto n = v.get<uint64_t>();
    if (n <= static_cast<uint64_t>(ms.max)) return static_cast<int64_t>(n);
  } else if (v.is_number_integer()) {
    auto n = v.get<int64_t>();
    if (n >= 0 && n <= ms.max) return n;
  } else if (v.is_number_float()) {
    double d = v.get<double>();
    // 1500.0 yields 1500, while 1500.5, -1.0, NaN and infinity are refused.
    if (std::isfinite(d) && d >= 0.0 && d <= static_cast<double>(ms.max) && std::floor(d) == d) {
      return static_cast<int64_t>(d);
    }
  }
  return std::nullopt;
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// The settings as a value tree of either kind, members in list order (the sorted tree sorts them).
template <class Json>
Json settings_tree(const Settings& s) {
  Json j = Json::object();
  for_each_setting(s, [&](std::string_view key, const auto& m, const auto&) {
    using M = std::decay_t<decltype(m)>;
    if constexpr (is_optional<M>::value) {
      // An unset optional is written as null, so every key appears in the tree.
      j[std::string(key)] = m ? Json(*m) : Json(nullptr);
    } else {
      j[std::string(key)] = m;
    }
  });
  return j;
}

}  // namespace

// ---- Settings ----------------------------------------------------------------------------------

Settings settings_from_stored_text(std::string_view text) {
  Settings s;
  auto parsed = parse_json(text);
  // Text that does not parse, or parses to something other than an object, gives all defaults.
  if (!parsed || !parsed->is_object()) return s;
  const nlohmann::json& j = *parsed;
  for_each_setting(s, [&](std::string_view key, auto& m, const auto& allowed) {
    auto it = j.find(std::string(key));
    // Keys in the stored object that name no setting are never looked at.
    if (it == j.end()) return;
    // An unfit stored value is dropped silently and the default stays.
    if (auto v = allowed_value(*it, allowed)) m = std::move(*v);
  });
  return s;
}

Result<Settings> read_settings(Store& store) {
  auto text = meta_get(store, META_SETTINGS);
  if (!text) return fail(text.error());
  // No stored settings text yet gives the defaults.
  if (!*text) return Settings{};
  return settings_from_stored_text(**text);
}

nlohmann::ordered_json settings_to_ordered_json(const Settings& s) {
  return settings_tree<nlohmann::ordered_json>(s);
}

nlohmann::json settings_to_json(const Settings& s) { return settings_tree<nlohmann::json>(s); }

std::string settings_stored_text(const Settings& s) {
  return dump_json(settings_to_ordered_json(s));
}

CoreError invalid_setting_error(std::string_view key, const nlohmann::json& value) {
  std::string msg = "invalid value for ";
  msg += key;
  msg += ": ";
  msg += dump_json(value);
  return CoreError(ErrorCode::invalid_setting, std::move(msg));
}

namespace {

// Applies one patch member to `s`; the first failure refuses the patch. Null clears a setting
// that may be unset.
Result<void> apply_setting(Settings& s, const std::string& key, const nlohmann::json& v) {
  bool known = false;
  Result<void> status;
  for_each_setting(s, [&](std::string_view name, auto& m, const auto& allowed) {
    // After the matching name is found, the remaining settings are skipped.
    if (known || name != key) return;
    known = true;
    using M = std::decay_t<decltype(m)>;
    if constexpr (is_optional<M>::value) {
      // Null on a setting that is not optional goes on to allowed_value, where every overload here
      // refuses it.
      if (v.is_null()) {
        m.reset();
        return;
      }
    }
    auto value = allowed_value(v, allowed);
    if (!value) {
      // status carries the error out of the lambda.
      status = fail(invalid_setting_error(key, v));
      return;
    }
    m = std::move(*value);
  });
  if (!known) return fail(ErrorCode::invalid_setting, "unknown setting " + quote_text(key));
  return status;
}

}  // namespace

Result<Settings> write_settings(Store& store, const nlohmann::json& patch) {
  return with_write_tx(store, [&]() -> Result<Settings> {
    if (!patch.is_object()) return fail(ErrorCode::invalid_setting, "settings patch must be an object");
    // The patch applies on top of the stored settings, so keys it leaves out keep their stored
    // values.
    auto current = read_settings(store);
    if (!current) return fail(current.error());
    Settings s = *current;
    // nlohmann::json keeps object members in ascending byte order of their keys.
    for (const auto& [key, value] : patch.items()) {
      // With members in key order, a patch with two bad keys reports the smaller one; s is dropped
      // and nothing is stored.
      if (auto r = apply_setting(s, key, value); !r) return fail(r.error());
    }
    // The whole settings are written back, not only the patched keys.
    if (auto r = meta_set(store, META_SETTINGS, settings_stored_text(s)); !r) return fail(r.error());
    return s;
  });
}

}  // namespace quillary
