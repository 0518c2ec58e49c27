#pragma once
#include <string>
#include <string_view>

namespace shell {

// A GTK file-filter pattern for one extension. GTK patterns are case-sensitive, while scans come
// as "SCAN.PDF" as often as "scan.pdf": each letter becomes a class of both cases ("*.[pP][dD][fF]").
std::string case_insensitive_pattern(std::string_view extension);

}  // namespace shell
