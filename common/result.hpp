#pragma once
// Every operation returns its value or one error text; no error codes cross module boundaries.
#include <string>
#include <tl/expected.hpp>

namespace common {

template <class T>
using Result = tl::expected<T, std::string>;
using Status = tl::expected<void, std::string>;

inline tl::unexpected<std::string> fail(std::string text) { return tl::unexpected<std::string>(std::move(text)); }

}  // namespace common
