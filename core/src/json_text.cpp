#include "quillary/json_text.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

#include "quillary/json.hpp"
#include "quillary/text.hpp"

namespace quillary {

void append_json_string(std::string& out, std::string_view s) {
  // Most texts need no escape: written as they are. Anything else goes through the library's own
  // writer, so escapes and the replacement of invalid UTF-8 stay exactly as dump_json has them.
  bool ascii = true;
  std::size_t i = 0;
  // Eight bytes at a time while none of them is a control character, a quote, a backslash or
  // above ASCII; the rest byte by byte.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  auto has_zero_byte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    const std::uint64_t below_space = (w - kOnes * 0x20) & ~w & kHighs;
    if ((w & kHighs) | below_space | has_zero_byte(w ^ (kOnes * '"')) | has_zero_byte(w ^ (kOnes * '\\'))) break;
  }
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == '"' || c == '\\') {
      out.append(dump_json(nlohmann::json(std::string(s))));
      return;
    }
    if (c >= 0x80) ascii = false;
  }
  if (!ascii && !is_valid_utf8(s)) {
    out.append(dump_json(nlohmann::json(std::string(s))));
    return;
  }
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  out.append(s);
  out.push_back('"');
}

void JsonWriter::value(std::int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  word(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

void JsonWriter::value(std::uint64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  word(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

}  // namespace quillary
