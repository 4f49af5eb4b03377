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
    separate();
    out_.push_back('"');
    out_.append(name);
    out_.append("\":");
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

  std::string& out_;
  // A value has been written at the current level: the next key or element needs a comma first.
  bool need_comma_ = false;
};

}  // namespace quillary
