/*
 * Builds readable error messages for typed reads of nlohmann::json values, together with the
 * readers that produce them. Each value reader checks a node's JSON kind, and for integers its
 * range, then returns the value or a message in ReadResult's unexpected branch; the message comes
 * from describe_value and the invalid_* builders. read_record matches an object's members to a
 * list of Field descriptors by name and stores each one through Field::store. It then settles the
 * fields that were not given and reports the first required one that is missing. When the shape
 * accepts arrays, it also reads an array by position. read_tag maps one tag member to a variant
 * index, and the caller then reads the rest of the object with read_record.
 */
#include "quillary/reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "quillary/text.hpp"

namespace quillary {

// ---- Message pieces -----------------------------------------------------------------------

std::string format_float(double v) {
  // Special values get fixed spellings first, so only finite non-zero values reach the digit
  // layout below, which relies on an 'e' in the scientific text.
  std::string out;
  if (std::isnan(v)) {
    out = "NaN";
  } else if (std::isinf(v)) {
    out = v < 0 ? "-inf" : "inf";
  } else if (v == 0) {
    out = std::signbit(v) ? "-0" : "0";
  } else {
    // Shortest round-trip digits, then laid out by magnitude.
    char buf[64];
    // With no precision given, to_chars writes the shortest digits that read back to the same
    // double, for example 2.5 as "2.5e+00" and 1e2 as "1e+02".
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    bool negative = false;
    if (sci.front() == '-') {
      negative = true;
      sci.remove_prefix(1);
    }
    const std::size_t e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos)) {
      if (c != '.') digits.push_back(c);
    }
    // atoi accepts the sign after 'e', so "e+02" gives 2 and "e-06" gives -6.
    const int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1;  // position of the decimal point after the first n digits
    if (negative) out.push_back('-');
    // Four layouts are chosen by n. Whole numbers up to 21 digits are padded with zeros (1e2:
    // digits "1", n 3, gives "100"). Otherwise the point goes inside the digits (2.5: digits "25",
    // n 1). Leading zeros are used for n from -5 to 0 (0.000001 has n -5). Exponent form covers
    // the rest (1e-7 has n -6 and gives "1e-7"; 1e21 has n 22 and gives "1e+21").
    if (k <= n && n <= 21) {
      out += digits;
      out.append(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
      out += digits.substr(0, static_cast<std::size_t>(n));
      out.push_back('.');
      out += digits.substr(static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-n), '0');
      out += digits;
    } else {
      out.push_back(digits[0]);
      if (k > 1) {
        out.push_back('.');
        out += digits.substr(1);
      }
      out.push_back('e');
      // The printed exponent is n - 1, the original power of ten, always with a sign.
      out.push_back(n - 1 < 0 ? '-' : '+');
      out += std::to_string(std::abs(n - 1));
    }
  }
  // A result with no point, no exponent and no letter n gains ".0", so 100 prints as "100.0" and
  // -0 as "-0.0"; the n test leaves "NaN", "inf" and "-inf" unchanged.
  if (out.find_first_of(".en") == std::string::npos) out += ".0";
  return out;
}

// Names the found value for the invalid_type and invalid_value messages; scalars carry their value
// in backticks, while containers and byte arrays give only their kind.
std::string describe_value(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null:
    // A discarded value is reported the same way as null.
    case T::discarded:
      return "null";
    case T::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case T::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case T::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case T::number_float:
      return "floating point `" + format_float(v.get<double>()) + "`";
    case T::string:
      return "string " + quote_text(v.get_ref<const std::string&>());
    case T::array:
      return "sequence";
    case T::object:
      return "map";
    case T::binary:
      return "byte array";
  }
  // Reached only when the type matches none of the cases above.
  return "null";
}

// Empty input yields an empty string; one name gives `a`, two give `a` or `b`, and three or more
// give one of `a`, `b`, `c`.
std::string name_list(std::span<const std::string_view> names) {
  std::string out;
  // Appends a backtick-quoted name straight into out.
  auto quoted = [&](std::string_view n) {
    out.push_back('`');
    out += n;
    out.push_back('`');
  };
  if (names.size() == 1) {
    quoted(names[0]);
  } else if (names.size() == 2) {
    quoted(names[0]);
    out += " or ";
    quoted(names[1]);
  } else if (names.size() > 2) {
    out += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) out += ", ";
      quoted(names[i]);
    }
  }
  return out;
}

// Views the initializer list's own storage, which lives until the end of the caller's full
// expression, so the string is built before that storage goes away.
std::string name_list(std::initializer_list<std::string_view> names) {
  return name_list(std::span<const std::string_view>(names.begin(), names.size()));
}

std::string missing_field(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}

// An empty allowed list gets its own ending instead of "expected " followed by an empty name list.
std::string unknown_field(std::string_view name, std::span<const std::string_view> allowed) {
  std::string out = "unknown field `" + std::string(name) + "`, ";
  if (allowed.empty()) return out + "there are no fields";
  return out + "expected " + name_list(allowed);
}

std::string unknown_variant(std::string_view given, std::span<const std::string_view> allowed) {
  std::string out = "unknown variant `" + std::string(given) + "`, ";
  if (allowed.empty()) return out + "there are no variants";
  return out + "expected " + name_list(allowed);
}

std::string invalid_type(const nlohmann::json& found, std::string_view expected) {
  return "invalid type: " + describe_value(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const nlohmann::json& found, std::string_view expected) {
  return "invalid value: " + describe_value(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

// ---- Value readers ------------------------------------------------------------------------

ReadResult<std::string> read_string(const nlohmann::json& v, std::string_view expected) {
  // Only a JSON string passes; null, numbers and containers all fail as invalid type, naming what
  // was found.
  if (!v.is_string()) return std::unexpected(invalid_type(v, expected));
  return v.get<std::string>();
}

// The parser stores non-negative integer literals as number_unsigned and negative ones as
// number_integer, so each kind gets its own range check. Floats, even 3.0, fall through to invalid
// type.
ReadResult<std::int64_t> read_int(const nlohmann::json& v, const IntKind& kind) {
  if (v.is_number_unsigned()) {
    const std::uint64_t u = v.get<std::uint64_t>();
    // A negative max rejects every unsigned value. Testing it first stops the cast from turning a
    // negative max into a huge unsigned bound. With i64, 9223372036854775808 is above max and
    // fails as invalid value.
    if (kind.max < 0 || u > static_cast<std::uint64_t>(kind.max)) {
      return std::unexpected(invalid_value(v, kind.expected));
    }
    // At this point u is no larger than max, which fits in int64, so the cast keeps the value.
    const auto i = static_cast<std::int64_t>(u);
    // Catches kinds whose lower bound is above zero.
    if (i < kind.min) return std::unexpected(invalid_value(v, kind.expected));
    return i;
  }
  if (v.is_number_integer()) {
    const std::int64_t i = v.get<std::int64_t>();
    if (i < kind.min || i > kind.max) return std::unexpected(invalid_value(v, kind.expected));
    return i;
  }
  return std::unexpected(invalid_type(v, kind.expected));
}

ReadResult<bool> read_bool(const nlohmann::json& v, std::string_view expected) {
  if (!v.is_boolean()) return std::unexpected(invalid_type(v, expected));
  return v.get<bool>();
}

ReadResult<std::vector<std::string>> read_string_list(const nlohmann::json& v,
                                                      std::string_view expected) {
  // Stops at the first non-string element and passes on its message, which uses read_string's
  // default expected text rather than this list's. Duplicate strings are kept.
  if (!v.is_array()) return std::unexpected(invalid_type(v, expected));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    auto s = read_string(e);
    if (!s) return std::unexpected(std::move(s.error()));
    out.push_back(std::move(*s));
  }
  return out;
}

ReadResult<std::vector<nlohmann::json>> read_value_list(const nlohmann::json& v,
                                                        std::string_view expected) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, expected));
  // Elements are copied without any check on their kind.
  return std::vector<nlohmann::json>(v.begin(), v.end());
}

ReadResult<std::size_t> read_variant(const nlohmann::json& v,
                                     std::span<const std::string_view> variants,
                                     std::string_view expected) {
  // Names match byte for byte, case included; the index returned is the position in variants of
  // the first equal name.
  if (!v.is_string()) return std::unexpected(invalid_type(v, expected));
  const auto& s = v.get_ref<const std::string&>();
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (variants[i] == s) return i;
  }
  return std::unexpected(unknown_variant(s, variants));
}

// ---- Fields -------------------------------------------------------------------------------

namespace {
// A non-empty expected text handed in by the field replaces the kind's own; an empty one keeps it,
// so a u8 field still says "expected u8".
IntKind with_expected(IntKind kind, std::string_view e) {
  if (!e.empty()) kind.expected = e;
  return kind;
}
}  // namespace

// Each overload captures kind by value, so the reader lambda does not depend on the argument after
// this returns; how absence and null are treated depends on field_with for each output type.
Field int_field(std::string_view name, std::int64_t& out, IntKind kind) {
  return field_with(name, out, [kind](const nlohmann::json& v, std::string_view e) {
    return read_int(v, with_expected(kind, e));
  });
}
Field int_field(std::string_view name, std::optional<std::int64_t>& out, IntKind kind) {
  return field_with(name, out, [kind](const nlohmann::json& v, std::string_view e) {
    return read_int(v, with_expected(kind, e));
  });
}
Field int_field(std::string_view name, Patch<std::int64_t>& out, IntKind kind) {
  return field_with(name, out, [kind](const nlohmann::json& v, std::string_view e) {
    return read_int(v, with_expected(kind, e));
  });
}

// ---- Records ------------------------------------------------------------------------------

ReadResult<void> read_record(const nlohmann::json& value, const RecordShape& shape,
                             std::span<const Field> fields) {
  // Object form: each member is matched to a field by name and stored, and the fields left
  // unmatched are settled afterwards.
  if (value.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    // nlohmann::json keeps members in ascending byte order of their names.
    for (auto it = value.begin(); it != value.end(); ++it) {
      const std::string& key = it.key();
      // fields.size() marks "no match"; the scan is linear and stops at the first field with that
      // name.
      std::size_t idx = fields.size();
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name() == key) {
          idx = i;
          break;
        }
      }
      if (idx == fields.size()) {
        // With skip, an unmatched member is ignored; otherwise the message lists every field name
        // in declared order.
        if (shape.unknown == UnknownMembers::skip) continue;
        std::vector<std::string_view> names;
        names.reserve(fields.size());
        for (const Field& f : fields) names.push_back(f.name());
        return std::unexpected(unknown_field(key, names));
      }
      seen[idx] = true;
      // The first store error returns at once, so a bad member earlier in name order wins over
      // later members and over any missing field.
      if (auto err = fields[idx].store(&*it)) return std::unexpected(std::move(*err));
    }
    // Holds the first required field left unseen in declared order, not name order; with both id
    // and updatedAt absent from a task, id is the one reported.
    std::optional<std::string_view> missing;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (seen[i]) continue;
      if (fields[i].presence() == Presence::required) {
        if (!missing) missing = fields[i].name();
      } else {
        // Non-required fields that were not given are told so with a null pointer; the result of
        // this store is not checked.
        fields[i].store(nullptr);  // not given: none / keep
      }
    }
    if (missing) return std::unexpected(missing_field(*missing));
    return {};
  }

  // Array form: element i goes to field i, so element order must follow the field list's declared
  // order. The unknown-member and presence rules do not apply here.
  if (value.is_array() && shape.array == ArrayForm::accept) {
    const std::size_t len = value.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // A short array fails at the first position past its end, after the earlier elements were
      // stored, so a bad element before that point wins. For example, 15 elements for 16 fields
      // gives "invalid length 15, expected struct Task with 16 elements".
      if (i >= len) {
        std::string expected(shape.expected);
        expected += " with " + std::to_string(fields.size()) +
                    (fields.size() == 1 ? " element" : " elements");
        return std::unexpected(invalid_length(len, expected));
      }
      if (auto err = fields[i].store(&value[i])) return std::unexpected(std::move(*err));
    }
    // Surplus elements are checked only after every field has been stored.
    if (len > fields.size()) {
      return std::unexpected(invalid_length(len, "fewer elements in array"));
    }
    return {};
  }

  // Anything else, including an array when the shape does not accept arrays, fails as invalid
  // type.
  return std::unexpected(invalid_type(value, shape.expected));
}

ReadResult<void> read_record(const nlohmann::json& value, const RecordShape& shape,
                             std::initializer_list<Field> fields) {
  return read_record(value, shape, std::span<const Field>(fields.begin(), fields.size()));
}

ReadResult<std::size_t> read_tag(const nlohmann::json& value, std::string_view tag,
                                 std::span<const std::string_view> variants,
                                 std::string_view expected) {
  // Only the tag member is read here. The caller reads the body from the same object afterwards,
  // with a shape that skips unknown members so the tag itself is not refused.
  if (!value.is_object()) return std::unexpected(invalid_type(value, expected));
  auto it = value.find(tag);
  if (it == value.end()) return std::unexpected(missing_field(tag));
  // Errors in the tag value always say "variant identifier", never the caller's expected text.
  return read_variant(*it, variants, "variant identifier");
}

}  // namespace quillary
