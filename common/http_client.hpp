#pragma once
// The one HTTP exchange the program needs, behind a small interface so that nothing outside
// platform/ knows the HTTP library. Every call is one complete exchange on a fresh connection;
// nothing is cached or retried here.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace common::http {

struct Header {
  std::string name;
  std::string value;
};

struct Limits {
  // The whole exchange, from connecting to the last byte of the body.
  std::optional<std::chrono::milliseconds> total;
  // Connecting (and the TLS handshake).
  std::optional<std::chrono::milliseconds> connect;
  // Gives up when fewer than `low_speed_bytes` per second pass for `low_speed_time`: a dead
  // connection ends while a slow live one still finishes.
  std::optional<std::chrono::milliseconds> low_speed_time;
  uint32_t low_speed_bytes = 1;
  // The most body bytes taken: a reply that never ends, or one far larger than any real answer,
  // ends the exchange instead of growing the program until memory runs out.
  std::size_t max_body_bytes = std::size_t{32} << 20;
};

// Asked now and then while an exchange runs (at least about once a second); true aborts it.
using CancelCheck = std::function<bool()>;

struct Request {
  std::string method;  // "GET" or "POST"
  std::string url;
  std::vector<Header> headers;
  std::string body;
  Limits limits;
  bool follow_redirects = false;
  CancelCheck cancelled;  // none: the exchange runs to its end or its limits
  // Run at most once, on the exchange's own thread, once the whole body of a request that has one
  // has been handed to the connection and the reply is awaited: work that would otherwise wait for
  // the exchange fills that time. Not run when the exchange ends before. What it throws is thrown
  // again by `exchange` once the exchange has ended.
  std::function<void()> once_sent;
};

struct Response {
  int status = 0;
  std::string content_type;  // the Content-Type header, empty when there is none
  std::string body;
};

enum class FailureKind {
  Builder,    // the request cannot be built (URL or header value unusable); nothing was sent
  Send,       // connecting, the TLS handshake or sending failed; no status arrived
  Timeout,    // a time limit ran out
  Redirect,   // following a redirect failed
  Body,       // the status arrived but the body could not be read to its end
  TooLarge,   // the body grew past Limits::max_body_bytes
  Cancelled,  // Request::cancelled asked for the end
};

struct Failure {
  FailureKind kind = FailureKind::Send;
  bool status_received = false;  // a status line had arrived before the failure
  int status = 0;                // that status
  std::string description;       // short English text; never holds a header value
};

using Outcome = tl::expected<Response, Failure>;

class Client {
 public:
  virtual ~Client() = default;
  virtual Outcome exchange(const Request& request) = 0;
};

// A header value goes out only when it holds no control character (below 0x20 or 0x7F): a line
// feed in a token would otherwise start a header of its own.
bool is_safe_header_value(std::string_view value);

// The short English description of a failure: "builder error", "error sending request for url
// (URL)", "request or response body error for url (URL)", ...
std::string describe_failure(FailureKind kind, std::string_view url, std::string_view detail = {});

}  // namespace common::http
