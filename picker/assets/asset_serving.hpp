#pragma once
// The picker's front end inside the executable: every built file stored as one brotli stream,
// unpacked afresh for each request, and the page's requests answered with the page shell as the
// fallback for every path that names no file.
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/assets.hpp"
#include "platform/shell/shell.hpp"

namespace picker {

// The file under `key` ("/index.html"), unpacked; none for a key that is not in the table
// (compared byte for byte) or whose stream is damaged.
std::optional<std::string> look_up_asset(const shell::AssetTable& packed, std::string_view key);

// A request path as the page asked for it, percent-decoded: one trailing "/" dropped, "" meaning
// index.html; tried as the key, with ".html", with "/index.html", then "/index.html" itself.
std::optional<shell::ServedFile> serve_asset(const shell::AssetTable& packed, std::string_view request_path);

// The type of a served file: from its leading bytes when they show an image, a PDF or a font,
// else from the requested path's extension; an extension the shell does not know counts as a page.
std::string served_media_type(std::string_view request_path, std::string_view content);

}  // namespace picker
