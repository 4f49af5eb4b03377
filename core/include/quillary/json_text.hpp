#pragma once
// JSON text written straight into a string, byte for byte as dump_json writes the same value:
// compact, strings with the library's escapes (quote, backslash, \b \f \n \r \t, other control
// characters as \u00xx) and invalid UTF-8 written as U+FFFD, integers in decimal. Objects are
// written member by member: the caller gives the keys in ascending byte order, the order
// dump_json writes a sorted value in, so the text equals dump_json of the value built as a tree.
//
//   std::string out;
//   JsonWriter w(out);
//   w.begin_object();
//   w.member("done", true);
//   w.member("title", task.title);
//   w.end_object();                       // {"done":true,"title":"..."}
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace quillary {

// The JSON string of `s` (quotes included) appended to `out`.
void append_json_string(std::string& out, std::string_view s);

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  // The next member's name; its value follows. Names are the code's own: printable ASCII without
  // quotes or backslashes, written as they are.
  void key(std::string_view name) {
    // Put together first and appended once: a reply writes thousands of names.
    char text[kShortName + 4];
    if (name.size() > kShortName) {
      separate();
      out_.push_back('"');
      out_.append(name);
      out_.append("\":");
      return;
    }
    std::size_t n = 0;
    if (need_comma_) text[n++] = ',';
    text[n++] = '"';
    std::memcpy(text + n, name.data(), name.size());
    n += name.size();
    text[n++] = '"';
    text[n++] = ':';
    out_.append(text, n);
    need_comma_ = false;
  }

  // The same as key(name) for a name given in its written form with the comma before it,
  // `,"name":` (see written_key_text): one append and nothing put together.
  void written_key(std::string_view comma_quoted_name_colon) {
    out_.append(need_comma_ ? comma_quoted_name_colon : comma_quoted_name_colon.substr(1));
    need_comma_ = false;
  }
  static std::string written_key_text(std::string_view name) {
    std::string text = ",\"";
    text.append(name);
    text.append("\":");
    return text;
  }

  void value(std::string_view s) {
    separate();
    append_json_string(out_, s);
    need_comma_ = true;
  }
  void value(const std::string& s) { value(std::string_view(s)); }
  void value(const char* s) { value(std::string_view(s)); }
  // None is written as null.
  void value(const std::optional<std::string>& s) {
    if (s) {
      value(std::string_view(*s));
    } else {
      null();
    }
  }
  void value(const std::optional<std::string_view>& s) {
    if (s) {
      value(*s);
    } else {
      null();
    }
  }
  void value(std::int64_t v);
  void value(std::uint64_t v);
  void value(bool b) { word(b ? "true" : "false"); }
  void null() { word("null"); }

  // A member: its name, then its value.
  template <class V>
  void member(std::string_view name, const V& v) {
    key(name);
    value(v);
  }
  // A member written only when `v` holds a value (absent, not null, when it does not).
  template <class V>
  void member_if_present(std::string_view name, const std::optional<V>& v) {
    if (v) member(name, *v);
  }

  // A value that is already JSON text in the form this writer writes (compact, sorted keys).
  void raw(std::string_view json_text) { word(json_text); }

 private:
  void separate() {
    if (need_comma_) out_.push_back(',');
    need_comma_ = false;
  }
  void open(char bracket) {
    separate();
    out_.push_back(bracket);
  }
  void close(char bracket) {
    out_.push_back(bracket);
    need_comma_ = true;
  }
  void word(std::string_view text) {
    separate();
    out_.append(text);
    need_comma_ = true;
  }

  static constexpr std::size_t kShortName = 60;

  std::string& out_;
  // A value has been written at the current level: the next key or element needs a comma first.
  bool need_comma_ = false;
};

}  // namespace quillary
