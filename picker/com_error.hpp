#pragma once
// The failure of one Excel automation step: its HRESULT and what went wrong. Its text form is
// what the picker's messages and log lines embed: "message (0x80020009)", or the code alone.
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "platform/office/automation.hpp"

namespace picker {

struct ComError {
  platform::office::HResult code = 0;
  std::string message;

  std::string text() const;
};

template <class T>
using ComResult = tl::expected<T, ComError>;

// A failure in this program's own words; trailing blanks and line breaks are cut off.
ComError com_error(platform::office::HResult code, std::string message);
// A failure from a bare code: the thread's pending error description, else the system's text for
// the code, else nothing.
ComError com_error_from_code(platform::office::ComRuntime& com, platform::office::HResult code);
// Context added in front of an inner failure, whose code is kept (and so stands twice in the text).
ComError wrap(std::string_view context, const ComError& inner);

inline tl::unexpected<ComError> com_fail(ComError e) { return tl::unexpected<ComError>(std::move(e)); }

// "0x" and eight upper-case hexadecimal digits.
std::string hresult_text(platform::office::HResult code);

}  // namespace picker
