#pragma once
// The collector's failures: an outermost message with the reason beneath it. Only the message
// reaches the user; the reason stays for whoever looks closer (tests, a debugger).
#include <string>
#include <tl/expected.hpp>

namespace collector {

struct Error {
  std::string message;
  std::string cause;  // empty when the message says everything
};

template <class T>
using Outcome = tl::expected<T, Error>;

inline tl::unexpected<Error> failure(std::string message, std::string cause = {}) {
  return tl::unexpected<Error>(Error{std::move(message), std::move(cause)});
}

// Puts `message` over an earlier failure; the earlier outermost message becomes the reason.
inline tl::unexpected<Error> wrap(std::string message, const Error& under) {
  std::string cause = under.message;
  if (!under.cause.empty()) cause += ": " + under.cause;
  return failure(std::move(message), std::move(cause));
}

}  // namespace collector
