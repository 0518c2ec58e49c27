/*
 * Builds ComError values and their text. Messages lose their trailing blanks. A bare code takes
 * the thread's pending description or else the system text. Wrapping prefixes context but keeps
 * the inner code.
 */
#include "picker/com_error.hpp"

#include <fmt/format.h>

namespace picker {

namespace {

std::string trim_end(std::string text) {
  while (!text.empty() && std::string_view(" \t\n\v\f\r").find(text.back()) != std::string_view::npos) text.pop_back();
  return text;
}

}  // namespace

std::string hresult_text(platform::office::HResult code) { return fmt::format("0x{:08X}", uint32_t(code)); }

std::string ComError::text() const {
  if (message.empty()) return hresult_text(code);
  return message + " (" + hresult_text(code) + ")";
}

ComError com_error(platform::office::HResult code, std::string message) { return {code, trim_end(std::move(message))}; }

ComError com_error_from_code(platform::office::ComRuntime& com, platform::office::HResult code) {
  auto described = com.take_error_description();
  return com_error(code, described ? std::move(*described) : com.system_message(code));
}

ComError wrap(std::string_view context, const ComError& inner) {
  return com_error(inner.code, std::string(context) + inner.text());
}

}  // namespace picker
