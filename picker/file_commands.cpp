/*
 * Serves the item-document commands. It maps a catalogue kind and id to a folder beside the
 * workbook and lists that folder's regular files, sorted case-insensitively. It reads one file
 * into a Base64 data URL under a size bound, and hands paths to the desktop opener. Path text is
 * refused when it holds NUL, before any system call.
 */
#include "picker/file_commands.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "common/base64.hpp"
#include "common/fs.hpp"
#include "common/io_error.hpp"
#include "common/text.hpp"
#include "core/records/catalogue.hpp"
#include "platform/opener/opener.hpp"

namespace picker {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kKindFolders{{
    {"schemas", "1_Схемы"},
    {"protocols", "2_Протоколы"},
    {"materials", records::kMaterialsSection},
}};

constexpr std::array<std::string_view, 6> kImageExtensions = {"jpg", "jpeg", "png", "gif", "bmp", "webp"};

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kMediaByExtension{{
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"bmp", "image/bmp"},
    {"webp", "image/webp"},
}};

// A piece of a preview's reading: whole 3-byte groups, so the pieces' Base64 texts join up.
constexpr size_t kReadPiece = 3 * (size_t{1} << 20);

constexpr std::string_view kNulInPath = "file name contained an unexpected NUL byte";

bool is_image_extension(std::string_view ext) {
  return std::find(kImageExtensions.begin(), kImageExtensions.end(), ext) != kImageExtensions.end();
}

}  // namespace

std::optional<std::string> item_folder(std::string_view workbook, std::string_view kind, std::string_view id) {
  auto kind_folder =
      std::find_if(kKindFolders.begin(), kKindFolders.end(), [&](const auto& k) { return k.first == kind; });
  if (kind_folder == kKindFolders.end()) return std::nullopt;
  // Checked before a path is built, as a NUL would cut the name at the system call.
  if (workbook.empty() || workbook.find('\0') != std::string_view::npos) return std::nullopt;
  std::filesystem::path book{std::string(workbook)};
  if (!book.has_relative_path()) return std::nullopt;  // a bare root has no folder to take
  // The explicit length 3 keeps NUL in the set, since a plain literal would end before it. "."
  // passes and names the kind folder itself.
  if (id == ".." || id.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return std::nullopt;
  std::filesystem::path folder = book.parent_path() / std::string(kind_folder->second);
  // An empty id gives the kind folder: workbook /w/act.xlsx, kind protocols and id "" give
  // /w/2_Протоколы.
  if (!id.empty()) folder /= std::string(id);
  return folder.string();
}

std::string file_extension(std::string_view name) {
  auto dot = name.rfind('.');
  // The last dot counts, so "scan.tar.GZ" gives "gz".
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string_view ext = name.substr(dot + 1);
  // An extension that is not valid UTF-8 gives none, so it is never lower-cased.
  if (!common::is_valid_utf8(ext)) return {};
  return common::to_lower_full(ext);
}

common::Result<std::vector<FileEntry>> list_folder_files(const std::string& folder) {
  std::vector<FileEntry> entries;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return entries;  // above all: no such folder
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return common::fail("Ошибка чтения папки: " + common::io_error_text(errno));
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) break;  // an entry that cannot be read ends nothing but itself
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string path = (std::filesystem::path(folder) / name).string();
    struct stat file {};
    // stat follows symbolic links, so a link to a regular file is listed and a link to a folder is
    // not.
    if (::stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) continue;
    // Names that are not valid UTF-8 are skipped; the folder part may still be invalid, hence
    // lossy_utf8 for the path.
    if (!common::is_valid_utf8(name)) continue;
    FileEntry e;
    e.ext = file_extension(name);
    e.is_image = is_image_extension(e.ext);
    e.size = uint64_t(file.st_size);
    e.path = common::lossy_utf8(path);
    e.name = std::move(name);
    entries.push_back(std::move(e));
  }
  ::closedir(dir);
  // Each name is lowered once into a (key, index) pair, and entries are then moved into place. For
  // example, "b.pdf" and "A.png" list as "A.png", "b.pdf". Equal keys keep their readdir order.
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) keys.emplace_back(common::to_lower_full(entries[i].name), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<FileEntry> sorted;
  sorted.reserve(entries.size());
  for (const auto& [key, index] : keys) sorted.push_back(std::move(entries[index]));
  return sorted;
}

std::string_view preview_media_type(std::string_view ext, std::string_view content) {
  for (const auto& [e, type] : kMediaByExtension)
    if (e == ext) return type;
  // Content is looked at only when the extension has no entry, so a ".txt" file starting with
  // "%PDF" reads as PDF.
  if (content.size() >= 4) {
    if (content.starts_with("%PDF")) return "application/pdf";
    if (content.starts_with("\x89PNG")) return "image/png";
  }
  if (content.size() >= 3 && content.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (content.size() >= 4 && content.starts_with("GIF8")) return "image/gif";
  return "application/octet-stream";
}

common::Result<std::string> read_file_preview(const std::string& path) {
  const std::string failed = "Не удалось прочитать файл: ";
  if (path.find('\0') != std::string::npos) return common::fail(failed + std::string(kNulInPath));
  auto too_large = [&](uint64_t size) {
    return common::fail(failed + fmt::format("File is too large to preview: {} ({} bytes, the limit is {} MiB)", path,
                                             size, kMaxPreviewBytes >> 20));
  };
  // Refused before a byte is read; a file that grows meanwhile is stopped at the bound.
  uint64_t expected = 0;
  struct stat st {};
  // When stat fails or the path is not a regular file, expected stays 0 and only the read enforces
  // the bound.
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (uint64_t(st.st_size) > kMaxPreviewBytes) return too_large(uint64_t(st.st_size));
    expected = uint64_t(st.st_size);
  }
  const std::string ext = file_extension(std::filesystem::path(path).filename().string());
  std::string out;
  bool begun = false;
  uint64_t seen = 0;
  auto begin = [&](std::string_view head) {
    out = "data:";
    out += preview_media_type(ext, head);
    out += ";base64,";
    // Reserves the Base64 length of expected, 4 × ceil(n / 3): 10 bytes reserve 16 characters plus
    // one.
    out.reserve(out.size() + 4 * ((expected + 2) / 3) + 1);
    begun = true;
  };
  // Read and encoded a piece at a time into the one answer: the file is never held whole beside it.
  auto read = common::fs::current().read_chunks(path, kReadPiece, [&](std::string_view piece) -> common::Status {
    seen += piece.size();
    // Failing stops read_chunks; the size check after the read then reports the bytes seen instead
    // of this short text.
    if (seen > kMaxPreviewBytes) return common::fail("too large");
    if (!begun) begin(piece);  // every signature lies within the first piece
    common::base64_append(out, piece);
    return {};
  });
  // Checked before the read error, so an oversized file always answers with the size message.
  if (seen > kMaxPreviewBytes) return too_large(seen);
  if (!read) return common::fail(failed + read.error());
  // An empty file never reaches the piece callback but still gets a header, typed by its extension
  // or as application/octet-stream.
  if (!begun) begin({});
  return out;
}

common::Status open_path(const std::string& path) {
  if (path.find('\0') != std::string::npos) return common::fail(std::string(kNulInPath));
  return platform::opener::open_with_desktop(path);
}

}  // namespace picker
