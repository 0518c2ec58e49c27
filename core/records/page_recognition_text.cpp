// The strict reader of stored page recognitions. A stored text is read straight from its bytes
// (not through a parsed object, which would sort its keys and silently keep the last of two equal
// ones): members in text order, a declared key given twice fails, and nothing but white space may
// follow the value.
#include "core/records/page_recognition_text.hpp"

#include <cmath>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/records/recognition_json.hpp"
#include "core/records/recognition_tables_private.hpp"

namespace records {

namespace {

// Lets the reader know how far into the text the parser has read when it reports an event.
struct CountingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // The current byte; base is the start of the text, and consumed points at the counter shared
  // with the reader.
  const char* at = nullptr;
  const char* base = nullptr;
  std::size_t* consumed = nullptr;

  reference operator*() const { return *at; }
  CountingIterator& operator++() {
    ++at;
    *consumed = static_cast<std::size_t>(at - base);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at == other.at; }
  bool operator!=(const CountingIterator& other) const { return at != other.at; }
};

// " at line L column C": lines from 1, columns in bytes from the start of the line.
std::string position_text(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < offset; ++i)
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  return fmt::format(" at line {} column {}", line, offset - line_start);
}

// The parser's own wording of a syntax error, without its prefix and position.
std::string syntax_error_text(const nlohmann::detail::exception& ex) {
  // Number overflow gets a fixed text. Any other message loses its bracketed exception tag and,
  // for parse errors, its location lead-in up to the first ": ", because position_text supplies
  // the position.
  constexpr int kNumberOverflow = 406;
  if (ex.id == kNumberOverflow) return "number out of range";
  std::string text = ex.what();
  auto bracket = text.find("] ");
  if (bracket != std::string::npos) text.erase(0, bracket + 2);
  auto colon = text.find(": ");
  if (text.rfind("parse error", 0) == 0 && colon != std::string::npos) text.erase(0, colon + 2);
  if (text.find("unexpected end of input") != std::string::npos) return "EOF while parsing a value";
  return text;
}

using Record = table::Record<PageRecognition>;

// SAX handler that tracks depth_: 0 before the top value, 1 inside the top object or array, and
// deeper inside a member's own value. A top object fills fields by key, a top array fills them by
// position, and a top scalar fails. A member that is itself a container is collected whole into
// building_ and read when it closes.
class StrictReader final : public nlohmann::json_sax<Json> {
 public:
  StrictReader(const Record& record, std::string_view text, const std::size_t& consumed)
      : record_(record), text_(text), consumed_(consumed), seen_(record.fields.size(), false) {}

  bool null() override { return scalar(Json(nullptr)); }
  bool boolean(bool value) override { return scalar(Json(value)); }
  bool number_integer(number_integer_t value) override { return scalar(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(Json(value)); }
  // A float that is not finite is refused with the same text as an integer overflow.
  bool number_float(number_float_t value, const string_t&) override {
    if (!std::isfinite(value)) return fail("number out of range");
    return scalar(Json(value));
  }
  bool string(string_t& value) override { return scalar(Json(std::move(value))); }
  bool binary(binary_t&) override { return fail("unexpected binary value"); }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  // Below the top level a key is only remembered for attach. At the top level an unknown key sets
  // skipping_, so its value is dropped. A declared key seen a second time fails here, before its
  // second value is read.
  bool key(string_t& key) override {
    if (depth_ > 1) {
      nested_key_ = std::move(key);
      return true;
    }
    std::size_t index = table::match_field(record_, key);
    skipping_ = index == record_.fields.size();
    if (skipping_) return true;
    if (seen_[index]) return fail(duplicate_field(key));
    seen_[index] = true;
    field_ = index;
    return true;
  }

  // Once done_ is set the top value is complete, so any later error comes from bytes after it.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    error_ = (done_ ? std::string("trailing characters") : syntax_error_text(ex)) + position_text(text_, position);
    return false;
  }

  common::Result<PageRecognition> result() {
    if (!error_.empty()) return common::fail(error_);
    if (!done_) return common::fail("EOF while parsing a value" + position_text(text_, text_.size()));
    return std::move(out_);
  }

 private:
  enum class Top { None, Object, Array };

  // The position is how far the parser had read when the event fired, just past the offending
  // token.
  bool fail(std::string reason) {
    error_ = std::move(reason) + position_text(text_, consumed_);
    return false;
  }

  // A value nested inside a member is collected whole, then read by the member's field.
  void attach(Json value) {
    // A pointer to a pushed child stays valid while it is on the stack, because its parent grows
    // again only after the child closes and is popped. Repeated keys inside nested objects are not
    // checked; the later value replaces the earlier one.
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      if (value_is_container_) stack_.push_back(&parent.back());
    } else {
      Json& slot = parent[nested_key_];
      slot = std::move(value);
      if (value_is_container_) stack_.push_back(&slot);
    }
  }

  bool scalar(Json value) {
    if (depth_ == 0) return fail(invalid_type(value, "struct " + std::string(record_.name)));
    if (depth_ == 1) return deliver(std::move(value));
    if (!skipping_) {
      value_is_container_ = false;
      attach(std::move(value));
    }
    return true;
  }

  bool open(Json container) {
    if (depth_ == 0) {
      top_ = container.is_object() ? Top::Object : Top::Array;
      depth_ = 1;
      return true;
    }
    if (depth_ == 1) {
      // For a record of 19 fields, a 20th element that is a container fails here, before it is
      // collected.
      if (top_ == Top::Array && !room_for_element()) return fail("trailing characters");
      if (!skipping_) {
        building_ = std::move(container);
        stack_.assign(1, &building_);
      }
    } else if (!skipping_) {
      value_is_container_ = true;
      attach(std::move(container));
    }
    // depth_ rises even for a skipped value, so close keeps the count balanced.
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    if (depth_ == 0) return finish();
    // Returning to depth 1 means a member container is complete. If that member was skipped,
    // building_ was never filled and deliver discards it.
    if (depth_ == 1) {
      stack_.clear();
      return deliver(std::move(building_));
    }
    if (!skipping_) stack_.pop_back();
    return true;
  }

  bool room_for_element() const { return elements_ < record_.fields.size(); }

  // A whole member value (object form) or element (array form).
  bool deliver(Json value) {
    // In object form, field_ was set by the key just read. In array form, element n goes to field
    // n and advances elements_.
    if (top_ == Top::Object) {
      if (skipping_) {
        skipping_ = false;
        return true;
      }
      auto status = table::read_field(record_.fields[field_], value, out_);
      return status ? true : fail(std::move(status.error()));
    }
    if (!room_for_element()) return fail("trailing characters");
    auto status = table::read_field(record_.fields[elements_++], value, out_);
    return status ? true : fail(std::move(status.error()));
  }

  bool finish() {
    if (top_ == Top::Object) {
      auto status = table::finish_object(record_, seen_);
      if (!status) return fail(std::move(status.error()));
    } else {
      // The array form may stop early only if every missing trailing field has a default. With 3
      // elements, fields 3 onward are checked, and the first one without a default is reported by
      // its index.
      for (std::size_t i = elements_; i < record_.fields.size(); ++i)
        if (!record_.fields[i].has_default) return fail(invalid_length(i, table::positional_name(record_)));
    }
    done_ = true;
    return true;
  }

  const Record& record_;
  std::string_view text_;
  const std::size_t& consumed_;
  PageRecognition out_;
  std::vector<bool> seen_;
  Top top_ = Top::None;
  int depth_ = 0;
  std::size_t field_ = 0;
  std::size_t elements_ = 0;
  bool skipping_ = false;
  bool done_ = false;
  // building_ holds the member value being collected, and stack_ points at its innermost open
  // container.
  Json building_;
  std::vector<Json*> stack_;
  std::string nested_key_;
  bool value_is_container_ = false;
  std::string error_;
};

}  // namespace

common::Result<PageRecognition> page_recognition_from_json(std::string_view text) {
  // The parser would pass over a byte-order mark; a stored text never has one.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return common::fail("expected value" + position_text(text, 1));
  std::size_t consumed = 0;
  StrictReader reader(table::kPageRecognition, text, consumed);
  // Both iterators write to the same counter, but only first is ever advanced.
  CountingIterator first{text.data(), text.data(), &consumed};
  CountingIterator last{text.data() + text.size(), text.data(), &consumed};
  try {
    // Strict mode makes the parser reject anything but white space after the value, which
    // parse_error reports as trailing characters. Comments are not allowed.
    Json::sax_parse(first, last, &reader, nlohmann::detail::input_format_t::json, true, false);
  } catch (const std::exception& ex) {
    return common::fail(std::string(ex.what()));
  }
  return reader.result();
}

}  // namespace records
