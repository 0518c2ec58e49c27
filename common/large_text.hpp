#pragma once
// Room for a text of many megabytes (a file's data URL) in one allocation.
#include <cstddef>
#include <string>

namespace common {

// Reserves room for `bytes` in all and asks the system to back the still unwritten part with large
// pages where it offers them: every page of fresh memory costs a fault when first written, and in
// small pages a preview of tens of megabytes spends most of its time there.
void reserve_large_text(std::string& text, std::size_t bytes);

}  // namespace common
