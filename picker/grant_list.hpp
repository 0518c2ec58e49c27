#pragma once
// The shell operations the picker's windows (`main` and `collector`, the same list for both and
// in every mode) may call, as "FACILITY|OPERATION". The picker's own commands are not on it: the
// shell hands them to the command table without a look here.
#include <span>
#include <string_view>

namespace picker {

std::span<const std::string_view> window_grants();

}  // namespace picker
