/*
 * Parses a reply body into a Json value using nlohmann's SAX interface, with an explicit stack of
 * open containers instead of recursion. Each open object or array is a Frame that holds a pointer
 * to the container and its path. Scalar events are written into the slot the top frame offers. Key
 * events note a key already present in its object under that object's path in
 * ParsedBody::repeated. parse_body rejects a leading byte-order mark, runs a strict parse and
 * turns the builder's error, or any thrown exception, into a failure.
 */
#include "core/recognition/reply_json_private.hpp"

#include <cmath>
#include <vector>

namespace recognition::reply {

namespace {

// When this many frames are open, open refuses, so a very deeply nested body fails rather than
// growing the stack without limit.
constexpr std::size_t kMaxDepth = 512;

// Builds the value without recursion and notes repeated keys by the path of their object.
class Builder final : public nlohmann::json_sax<Json> {
 public:
  explicit Builder(ParsedBody& out) : out_(out) {}

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override {
    // A number too large for a double, such as 1e400, arrives here as infinity and stops the
    // parse. error_ stays empty, so the failure reads "invalid JSON".
    if (!std::isfinite(v)) return false;
    return put(Json(v));
  }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    Frame& f = frames_.back();
    // A second occurrence finds the first already stored, so the key is recorded. The later value
    // then overwrites the first through operator[] in slot. For example, {"a":1,"a":2} gives
    // repeated[""] = {"a"} and the value {"a":2}.
    if (f.value->contains(k)) out_.repeated[f.path].insert(k);
    f.key = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  struct Frame {
    Json* value;
    std::string path;
    std::string key;
  };

  // Where the next value goes, and the path it will have.
  Json* slot(std::string& path) {
    if (frames_.empty()) {
      path.clear();
      return &out_.value;
    }
    Frame& f = frames_.back();
    if (f.value->is_array()) {
      // The element's index is the array size before the push. A null placeholder is pushed so
      // that back() can be returned. The parent gets no new element while a child is open, so the
      // pointer in the child's frame stays valid.
      path = f.path + "/" + std::to_string(f.value->size());
      f.value->push_back(nullptr);
      return &f.value->back();
    }
    path = f.path + "/" + f.key;
    return &(*f.value)[f.key];
  }

  bool put(Json v) {
    std::string path;
    *slot(path) = std::move(v);
    return true;
  }

  bool open(Json container) {
    if (frames_.size() >= kMaxDepth) {
      error_ = "nesting too deep";
      return false;
    }
    std::string path;
    Json* target = slot(path);
    *target = std::move(container);
    // The frame is pushed only after the container is in its slot, so every following event lands
    // inside the container until its matching end event.
    frames_.push_back(Frame{target, std::move(path), {}});
    return true;
  }

  bool close() {
    frames_.pop_back();
    return true;
  }

  ParsedBody& out_;
  std::vector<Frame> frames_;
  std::string error_;
};

}  // namespace

common::Result<ParsedBody> parse_body(std::string_view body) {
  // The parser would pass over a byte-order mark; it is not JSON white space.
  if (body.substr(0, 3) == "\xEF\xBB\xBF") return common::fail("expected value");
  ParsedBody out;
  Builder builder(out);
  bool ok = false;
  try {
    // The strict flag makes any text after the value an error, and the false flag rejects
    // comments.
    ok = Json::sax_parse(body.begin(), body.end(), &builder, nlohmann::detail::input_format_t::json, true, false);
  } catch (const std::exception& e) {
    return common::fail(std::string(e.what()));
  }
  // The builder's own reason (depth) or the parser's message is preferred. A refusal from a
  // callback that sets no error text reads "invalid JSON".
  if (!ok) return common::fail(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  return out;
}

}  // namespace recognition::reply
