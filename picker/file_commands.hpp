#pragma once
// The documents of a catalogue item beside the workbook: listing, preview and opening.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "picker/launch_context.hpp"

namespace picker {

// The item folder of (kind, id) beside `workbook`: none for a kind without a folder (only
// schemas, protocols and materials have one), a workbook path without a folder part, or an id
// that is not one plain name (a separator, "..", NUL), so a listing never leaves the kind folder.
std::optional<std::string> item_folder(std::string_view workbook, std::string_view kind, std::string_view id);

// The regular files directly in `folder`, sorted by their lower-cased names byte by byte
// (stable). A folder that does not exist gives an empty list; one that cannot be listed fails
// with "Ошибка чтения папки: {err}".
common::Result<std::vector<FileEntry>> list_folder_files(const std::string& folder);

// The extension after the last dot, lower-cased; empty without one or for a name like ".hidden".
std::string file_extension(std::string_view name);

// A preview carries the whole file in one answer: larger ones are refused, with quobel's bound.
inline constexpr uint64_t kMaxPreviewBytes = uint64_t{512} << 20;

// "data:{mime};base64,{content}"; an unreadable file fails with "Не удалось прочитать файл: {err}",
// one over kMaxPreviewBytes with "Не удалось прочитать файл: File is too large to preview: {path}
// ({size} bytes, the limit is 512 MiB)" before it is read.
common::Result<std::string> read_file_preview(const std::string& path);
// The media type of a preview: by extension first, then by the content's first bytes.
std::string_view preview_media_type(std::string_view ext, std::string_view content);

// Hands the path, unchanged, to the desktop's opener; its failure text otherwise.
common::Status open_path(const std::string& path);

}  // namespace picker
