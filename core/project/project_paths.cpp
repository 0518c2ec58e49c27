#include "core/project/project_paths.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <utility>
#include <vector>

#include "common/fs.hpp"
#include "common/text.hpp"
#include "core/project/containment.hpp"

namespace project {

namespace {

constexpr std::string_view kDatabaseFolder = "database";

// Components of a path text split at any of `seps`. A leading separator counts as a component of
// its own ("/"); empty components and "." inside the path are dropped.
std::vector<std::string> split_components(std::string_view text, std::string_view seps) {
  std::vector<std::string> out;
  if (!text.empty() && seps.find(text.front()) != std::string_view::npos) out.emplace_back("/");
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find_first_of(seps, i);
    if (j == std::string_view::npos) j = text.size();
    std::string_view part = text.substr(i, j - i);
    if (!part.empty() && !(part == "." && !out.empty())) out.emplace_back(part);
    i = j + 1;
  }
  return out;
}

struct NameParts {
  std::string stem;
  std::optional<std::string> extension;
};

// Stem and extension as the free-name rule takes them: "name." has no extension, ".hidden" is all stem.
NameParts split_name(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), std::nullopt};
  std::string_view stem = name.substr(0, dot);
  std::string_view ext = name.substr(dot + 1);
  NameParts parts;
  parts.stem = common::is_valid_utf8(stem) ? std::string(stem) : std::string(name);
  if (!ext.empty() && common::is_valid_utf8(ext)) parts.extension = std::string(ext);
  return parts;
}

// The longest file name the file systems the program writes to hold, in bytes.
constexpr size_t kNameMax = 255;

// `stem` + `rest`, the stem cut (at a character boundary) so the whole fits in one file name: a
// name at the limit still gets its number.
std::string fitted_name(std::string_view stem, std::string_view rest) {
  if (stem.size() + rest.size() > kNameMax) {
    size_t keep = rest.size() < kNameMax ? kNameMax - rest.size() : 0;
    while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
    stem = stem.substr(0, keep);
  }
  std::string out(stem);
  out += rest;
  return out;
}

// Copies `source` to `target`, a name that was free a moment ago. When another program takes the
// name first, `next_free` chooses again, so nothing of theirs is overwritten. A name that answers
// free but cannot be claimed gets the plain copy (which replaces a link there).
template <class NextFree>
Status copy_to_free_name(const Path& source, Path& target, NextFree next_free) {
  auto& fs = common::fs::current();
  for (;;) {
    auto copied = fs.copy_file_new(source, target);
    if (!copied) return common::fail(copied.error());
    if (*copied) return {};
    Path again = next_free();
    if (again == target) return fs.copy_file(source, target);
    target = std::move(again);
  }
}

}  // namespace

Status ensure_project_folders(const Path& root, std::ostream& diagnostics) {
  auto& fs = common::fs::current();
  auto make = [&](const Path& folder) -> Status {
    if (!is_inside_project(root, folder)) {
      diagnostics << "ensure_project_folders: left alone: " << outside_project_text(folder) << '\n' << std::flush;
      return {};
    }
    return fs.create_dirs(folder);
  };
  if (auto st = make(root / kDatabaseFolder); !st) return st;
  for (auto section : kSectionFolders) {
    if (auto st = make(root / section); !st) return st;
    if (auto st = make(root / section / kIncomingFolder); !st) return st;
  }
  return {};
}

Status ensure_project_folders(const Path& root) { return ensure_project_folders(root, std::cerr); }

Status check_catalogue_place(const Path& root) {
  if (auto folder = check_own_place(root, root / kDatabaseFolder); !folder) return folder;
  return check_own_place(root, database_file_path(root));
}

Path database_file_path(const Path& root) { return root / kDatabaseFolder / "velbase.db"; }
Path export_json_path(const Path& root) { return root / kDatabaseFolder / "export.json"; }
Path export_xlsx_path(const Path& root) { return root / kDatabaseFolder / "export.xlsx"; }

std::string section_folder_name(std::string_view section_id) {
  for (auto folder : kSectionFolders)
    if (section_id == folder) return std::string(folder);
  return std::string(kSectionFolders[2]);
}

Path incoming_folder_path(const Path& root, std::string_view section_id) {
  return root / section_folder_name(section_id) / kIncomingFolder;
}

Path resolve_stored_path(const Path& root, std::string_view stored) {
  std::string text(stored);
  for (char& c : text)
    if (c == '\\') c = '/';
  return root / Path(text);
}

Result<Path> confirmed_group_folder(const Path& root, const std::string& group_id, const std::string& section_id,
                                    bool is_incoming, const std::optional<std::string>& folder_path) {
  if (is_incoming) return incoming_folder_path(root, section_id);
  if (!folder_path) return common::fail("Confirmed group has no folder path: " + group_id);
  Path folder = resolve_stored_path(root, *folder_path);
  if (!common::fs::is_dir(folder)) return common::fail("Group folder not found: " + *folder_path);
  return folder;
}

Path unique_copy_path(const Path& folder, std::string_view name, NameStyle style) {
  return unique_copy_path(folder, name, style, {});
}

Path unique_copy_path(const Path& folder, std::string_view name, NameStyle style, const std::vector<Path>& chosen) {
  auto taken = [&](const Path& p) {
    return common::fs::is_taken(p) || std::find(chosen.begin(), chosen.end(), p) != chosen.end();
  };
  Path first = folder / Path(std::string(name));
  if (!taken(first)) return first;
  NameParts parts = split_name(name);
  for (uint64_t n = 1;; ++n) {
    std::string candidate;
    std::string rest = style == NameStyle::Underscore ? fmt::format("_{}", n) : fmt::format(" ({})", n);
    if (parts.extension) rest += "." + *parts.extension;
    candidate = fitted_name(parts.stem, rest);
    Path path = folder / Path(candidate);
    if (!taken(path)) return path;
  }
}

Result<std::string> copy_file_into_folder(const Path& source, const Path& folder) {
  if (!common::fs::is_file(source)) return common::fail("File not found: " + common::fs::path_text(source));
  auto& fs = common::fs::current();
  if (auto st = fs.create_dirs(folder); !st) return common::fail(st.error());
  std::string name = source.filename().native();
  if (name.empty() || !common::is_valid_utf8(name))
    return common::fail("Invalid source filename: " + common::fs::path_text(source));
  Path target = unique_copy_path(folder, name, NameStyle::Bracket);
  if (auto st = copy_to_free_name(source, target, [&] { return unique_copy_path(folder, name, NameStyle::Bracket); });
      !st) {
    // The name was free: whatever a failed copy left there is a partial file of ours.
    if (common::fs::exists(target)) (void)fs.remove_file(target);
    return common::fail(st.error());
  }
  std::string copied = target.filename().native();
  if (!common::is_valid_utf8(copied)) {
    (void)fs.remove_file(target);
    return common::fail("Invalid copied filename");
  }
  return copied;
}

Path incoming_copy_target(const Path& root, std::string_view section_id, std::string_view document_id, int32_t page_num,
                          std::string_view extension) {
  return unique_copy_path(incoming_folder_path(root, section_id),
                          fmt::format("{}_page_{:02}.{}", document_id, page_num, extension), NameStyle::Underscore);
}

Result<Path> prepared_incoming_folder(const Path& root, std::string_view section_id) {
  Path folder = incoming_folder_path(root, section_id);
  // A received project's incoming folder, or its section folder, may be a link that leads out of
  // it: judged before it is made there.
  if (!is_inside_project(root, folder)) return common::fail(outside_project_text(folder));
  if (auto st = common::fs::current().create_dirs(folder); !st) return common::fail(st.error());
  return folder;
}

Result<std::string> copy_into_prepared_incoming_folder(const Path& folder, std::string_view section_id,
                                                       std::string_view document_id, int32_t page_num,
                                                       const Path& source, std::string_view extension, Path& target) {
  const std::string name = fmt::format("{}_page_{:02}.{}", document_id, page_num, extension);
  if (auto st =
          copy_to_free_name(source, target, [&] { return unique_copy_path(folder, name, NameStyle::Underscore); });
      !st)
    return common::fail(st.error());
  std::string copied = target.filename().native();
  if (!common::is_valid_utf8(copied)) return common::fail("Invalid target filename");
  return fmt::format("{}/{}/{}", section_folder_name(section_id), kIncomingFolder, copied);
}

Result<std::string> copy_into_incoming_folder(const Path& root, std::string_view section_id,
                                              std::string_view document_id, int32_t page_num, const Path& source,
                                              std::string_view extension) {
  auto folder = prepared_incoming_folder(root, section_id);
  if (!folder) return common::fail(folder.error());
  Path target = incoming_copy_target(root, section_id, document_id, page_num, extension);
  return copy_into_prepared_incoming_folder(*folder, section_id, document_id, page_num, source, extension, target);
}

bool is_in_incoming_folder(const Path& root, const Path& path) {
  // Under the root (component-wise, with this platform's separator) only the remainder counts.
  auto root_parts = split_components(root.native(), "/");
  auto path_parts = split_components(path.native(), "/");
  std::string rest = path.native();
  if (!root_parts.empty() && root_parts.size() <= path_parts.size() &&
      std::equal(root_parts.begin(), root_parts.end(), path_parts.begin())) {
    rest.clear();
    for (size_t i = root_parts.size(); i < path_parts.size(); ++i) {
      if (!rest.empty()) rest += '/';
      rest += path_parts[i];
    }
  }
  // Paths written on Windows may use "\".
  auto parts = split_components(rest, "/\\");
  std::erase_if(parts, [](const std::string& p) { return !common::is_valid_utf8(p); });
  if (parts.size() < 2) return false;
  bool section =
      std::find(std::begin(kSectionFolders), std::end(kSectionFolders), parts[0]) != std::end(kSectionFolders);
  return section && parts[1] == kIncomingFolder;
}

namespace {

// The name a stored file name gives in a folder: only its last component, never "." or "..".
std::string target_base_name(std::string_view name) {
  if (auto cut = name.find_last_of("/\\"); cut != std::string_view::npos) name.remove_prefix(cut + 1);
  std::string base(name);
  if (base.empty() || base == "." || base == "..") base = "file";
  return base;
}

// The first free "stem (n).ext" from number `n` on; `n` is left at the number taken.
template <class IsFree>
Path numbered_target(const Path& folder, const std::string& base, int64_t& n, IsFree&& is_free) {
  const Path as_path(base);
  const std::string stem = as_path.stem().string();
  std::string ext = as_path.extension().string();
  if (ext == ".") ext.clear();  // "scan." numbers as "scan (1)"
  for (;; ++n) {
    Path candidate = folder / fitted_name(stem, fmt::format(" ({}){}", n, ext));
    if (is_free(candidate)) return candidate;
  }
}

}  // namespace

Path unique_target_path(const Path& folder, std::string_view name, const std::vector<Path>& chosen) {
  // A stored file name is only ever a name: drop anything that would point into another folder.
  const std::string base = target_base_name(name);
  auto is_free = [&](const Path& candidate) {
    return !common::fs::is_taken(candidate) && std::find(chosen.begin(), chosen.end(), candidate) == chosen.end();
  };
  Path first = folder / base;
  if (is_free(first)) return first;
  int64_t n = 1;
  return numbered_target(folder, base, n, is_free);
}

FreeTargets::FreeTargets(Path folder) : folder_(std::move(folder)) {}

namespace {

// The first free "stem (n).ext" from number `n` on, as numbered_target names it; `n` is left at
// the number taken.
template <class IsFree>
std::string numbered_name(const std::string& base, int64_t& n, IsFree&& is_free) {
  const Path as_path(base);
  const std::string stem = as_path.stem().string();
  std::string ext = as_path.extension().string();
  if (ext == ".") ext.clear();  // "scan." numbers as "scan (1)"
  for (;; ++n) {
    std::string candidate = fitted_name(stem, fmt::format(" ({}){}", n, ext));
    if (is_free(candidate)) return candidate;
  }
}

bool plain_name(std::string_view name) { return !name.empty() && name != "." && name != ".."; }

}  // namespace

std::string FreeTargets::take_name(std::string_view name) {
  std::string chosen = target_base_name(name);
  auto is_free = [&](const std::string& candidate) {
    return !chosen_.contains(candidate) && !present_.is_taken(folder_.native(), candidate);
  };
  if (!is_free(chosen)) {
    // Numbers below the last one taken for this name were taken then and still are.
    auto [next, fresh] = next_number_.try_emplace(chosen, 1);
    chosen = numbered_name(chosen, next->second, is_free);
    ++next->second;
  }
  chosen_.insert(chosen);
  return chosen;
}

Path FreeTargets::take(std::string_view name) { return Path(file_path_text(folder_.native(), take_name(name))); }

bool is_plain_stored_path(std::string_view stored) {
  if (stored.empty() || stored.front() == '/' || stored.find('\\') != std::string_view::npos) return false;
  for (size_t at = 0; at <= stored.size();) {
    size_t end = stored.find('/', at);
    if (end == std::string_view::npos) end = stored.size();
    if (!plain_name(stored.substr(at, end - at))) return false;
    at = end + 1;
  }
  return true;
}

std::string file_path_text(const std::string& folder, std::string_view name) {
  std::string text;
  text.reserve(folder.size() + 1 + name.size());
  text = folder;
  if (!text.empty() && text.back() != '/') text += '/';
  text += name;
  return text;
}

StoredPlaces::StoredPlaces(Path root, const Path& target_folder)
    : root_(std::move(root)), target_(target_folder.lexically_normal()) {}

const StoredPlaces::Folder& StoredPlaces::folder(std::unordered_map<std::string, Folder, Hash, std::equal_to<>>& cache,
                                                 std::string_view key, const Path& resolved) {
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  Folder entry{resolved.native(), !target_.empty() && resolved.lexically_normal() == target_};
  return cache.emplace(std::string(key), std::move(entry)).first->second;
}

StoredPlaces::Place StoredPlaces::place_of(std::string_view stored) {
  Place place;
  const size_t cut = stored.find_last_of("/\\");
  // The common form, "folder/…/name": the folder text alone is resolved, once.
  if (cut != std::string_view::npos && cut > 0 && stored[cut - 1] != '/' && stored[cut - 1] != '\\' &&
      plain_name(stored.substr(cut + 1))) {
    const std::string_view folder_text = stored.substr(0, cut);
    auto it = by_stored_.find(folder_text);
    const Folder& f =
        it != by_stored_.end() ? it->second : folder(by_stored_, folder_text, resolve_stored_path(root_, folder_text));
    place.folder = &f.text;
    place.in_target = f.in_target;
    place.name = stored.substr(cut + 1);
    place.file = file_path_text(f.text, place.name);
    return place;
  }
  // Anything else is resolved whole, as it always was.
  const Path file = resolve_stored_path(root_, stored);
  const Path parent = file.parent_path();
  const Folder& f = folder(by_path_, parent.native(), parent);
  place.folder = &f.text;
  place.in_target = f.in_target;
  place.name = file.filename().native();
  place.file = file.native();
  return place;
}

}  // namespace project
