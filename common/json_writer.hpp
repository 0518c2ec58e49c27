#pragma once
// Compact JSON writer for the records the front end and the service read: keys in the order the
// caller gives, null for absent values, strings escaped byte by byte, floats in the shortest
// round-trip form ("12.0", "0.87", "1e+16", "1.5e-6"; non-finite as null).
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// Appends `text` as a JSON string: \" \\ \b \t \n \f \r, other bytes below 0x20 as \u00xx,
// everything else (Cyrillic, 0x7F) raw.
void append_json_string(std::string& out, std::string_view text);
// True when append_json_string would write `text` unchanged between its quotes: no quote, no
// backslash, no byte below 0x20.
bool needs_no_json_escape(std::string_view text);
// The float rule of every record writer; NaN and infinities give "null".
std::string format_json_float(double value);

class JsonWriter {
 public:
  JsonWriter() = default;
  // With indent > 0: one member or element per line, `indent` spaces per depth, ": " after keys,
  // empty containers as "[]"/"{}", no line break after the last bracket.
  explicit JsonWriter(int indent) : indent_(indent > 0 ? indent : 0) {}

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view name);

  JsonWriter& null();
  JsonWriter& value(std::string_view text);
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  JsonWriter& value(const std::string& text) { return value(std::string_view(text)); }
  JsonWriter& value(bool flag);
  JsonWriter& value(double number);
  // Kept by hand: clang-format 14 joins the requires clause to the declaration.
  // clang-format off
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  JsonWriter& value(T number) {
    // clang-format on
    before_value();
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, number);
    out_.append(digits, written.ptr);
    return *this;
  }
  template <class T>
  JsonWriter& value(const std::optional<T>& maybe) {
    return maybe ? value(*maybe) : null();
  }
  // An already written JSON value, inserted as it stands.
  JsonWriter& raw(std::string_view json);

  template <class T>
  JsonWriter& field(std::string_view name, const T& v) {
    key(name);
    return value(v);
  }
  JsonWriter& null_field(std::string_view name) { return key(name).null(); }

  // Room for `bytes` in all, so a long list is written without copying itself as it grows.
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void close_container(char bracket);
  void new_line(size_t depth);
  std::string out_;
  int indent_ = 0;
  std::vector<bool> first_;  // per open container: no member written yet
  bool after_key_ = false;
};

}  // namespace common
