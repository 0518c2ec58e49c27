#pragma once
// Which addresses the page may reach: its own app:// origin inside the view, and a small set of
// external forms handed to the system's opener (platform/opener).
#include <string_view>

namespace shell {

inline constexpr std::string_view kAppOrigin = "app://localhost";

// True for addresses the view may load itself: the app scheme (and the empty about:blank).
bool is_app_address(std::string_view uri);
// The opener's address check: mailto:, tel:, http:// or https:// followed by a word character and
// at least one more character.
bool is_openable_address(std::string_view address);

}  // namespace shell
