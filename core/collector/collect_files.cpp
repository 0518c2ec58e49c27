/*
 * Decides which files below a folder go into the collected PDF, in which order, and what the
 * output file is called. output_name takes the trimmed requested name or the folder's last
 * component, and output_path puts it, plus ".pdf", under the folder. list_collect_files walks the
 * tree depth first with an explicit stack of directory iterators. It drops the output and the
 * leftovers of interrupted saves, and keeps files with a supported extension or a recognised
 * signature. It then orders them by natural order of their order keys, with ties kept in walk
 * order.
 */
#include "core/collector/collect_files.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>

#include "common/fs.hpp"
#include "common/io_error.hpp"
#include "common/text.hpp"
#include "core/collector/collected_pdf.hpp"
#include "core/collector/natural_order.hpp"
#include "core/collector/signature.hpp"

namespace collector {

namespace fs = std::filesystem;

namespace {

// These are extensions in the form lower_extension returns them, lower-case and without the dot; a
// file with any other extension is kept only when its signature is recognised.
constexpr std::array<std::string_view, 13> kSupported = {"pdf", "doc", "docx", "xls", "xlsx", "jpg", "jpeg",
                                                         "png", "gif", "bmp",  "tif", "tiff", "webp"};

// Components of a path without trailing "." and empty ones, the way a file name is asked for.
std::optional<std::string> last_component(const fs::path& folder) {
  // Because empty and "." parts are skipped, both "docs/scans/" and "docs/scans/." give "scans".
  std::optional<std::string> last;
  for (const auto& part : folder) {
    const std::string& s = part.native();
    if (s.empty() || s == ".") continue;
    last = s;
  }
  // A path ending in "..", a bare root such as "/" (its only part is the root directory itself) or
  // a path with no relative part yields no name, and the caller falls back to the default name.
  if (!last || *last == ".." || *last == folder.root_directory().native() || folder.relative_path().empty()) {
    return std::nullopt;
  }
  return last;
}

std::string io_failure(const fs::path& path, const std::error_code& ec) {
  return "IO error for operation on " + common::fs::path_text(path) + ": " + common::io_error_text(ec);
}

// A device and inode pair: two paths with equal pairs are the same file, however differently they
// are spelt.
struct Identity {
  dev_t dev;
  ino_t ino;
};

// stat follows links and fails when nothing exists at the path, for example an output not yet
// written; that failure becomes nullopt.
std::optional<Identity> identity_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

}  // namespace

// Only the file name's extension counts, so a dot in a folder name is ignored. "Scan.JPG" gives
// "jpg", while "notes." (extension ".") and a name that is not UTF-8 give empty, which sends the
// file to the signature check.
std::string lower_extension(const fs::path& path) {
  std::string ext = path.filename().extension().native();
  if (ext.size() <= 1 || !common::is_valid_utf8(ext)) return {};
  return common::to_lower_full(std::string_view(ext).substr(1));
}

bool is_supported_extension(const std::string& lower_ext) {
  return std::find(kSupported.begin(), kSupported.end(), lower_ext) != kSupported.end();
}

std::string default_output_name(const fs::path& folder) {
  auto last = last_component(folder);
  if (!last || !common::is_valid_utf8(*last) || common::is_blank_unicode(*last)) return kDefaultOutputName;
  return *last;
}

std::string output_name(const fs::path& folder, const std::optional<std::string>& output) {
  if (output) {
    std::string trimmed = common::trim_unicode(*output);
    if (!trimmed.empty()) {
      std::string lower = common::to_lower_full(trimmed);
      // The ".pdf" test runs on the lower-cased copy and the cut is made on the original, so "
      // Report.PDF " becomes "Report".
      if (lower.ends_with(".pdf")) trimmed.resize(trimmed.size() - 4);
      return trimmed;
    }
  }
  return default_output_name(folder);
}

// The name may hold folders: "out/all" lands at folder/out/all.pdf.
fs::path output_path(const fs::path& folder, const std::string& name) { return folder / fs::path(name + ".pdf"); }

Outcome<std::vector<fs::path>> list_collect_files(const fs::path& folder, const std::string& name) {
  // This is compared with each lower-cased file name at every depth, so a name of "Report" skips
  // "report.pdf" and "REPORT.PDF" in any subfolder.
  const std::string skip_name = common::to_lower_full(name) + ".pdf";
  // The output itself, wherever a name with folders or an absolute name puts it: a file of the
  // collection that is the same file is left out too.
  const fs::path out = output_path(folder, name);
  const std::string out_file_name = out.filename().native();
  // When the output does not exist yet, this is empty and the identity check below is skipped.
  const std::optional<Identity> out_id = identity_of(out);

  std::vector<fs::path> files;
  // Depth first without recursion: one open directory per level of the walk.
  std::vector<fs::directory_iterator> stack;
  std::error_code ec;
  stack.emplace_back(folder, ec);
  // An unreadable root fails the whole listing, and so does any later directory or entry error
  // below.
  if (ec) return failure(io_failure(folder, ec));
  while (!stack.empty()) {
    auto& it = stack.back();
    // An exhausted level is popped, and the walk resumes in its parent at the entry after the
    // subdirectory.
    if (it == fs::directory_iterator()) {
      stack.pop_back();
      continue;
    }
    // The entry is copied before increment, because incrementing replaces the entry the iterator
    // refers to; incrementing before descending also makes the parent resume at its next entry.
    const fs::directory_entry entry = *it;
    it.increment(ec);
    if (ec) return failure(io_failure(entry.path().parent_path(), ec));
    // symlink_status does not follow links, so a link to a directory or to a file is neither a
    // directory nor a regular file and is skipped.
    auto status = entry.symlink_status(ec);
    if (ec) return failure(io_failure(entry.path(), ec));
    if (fs::is_directory(status)) {
      fs::directory_iterator sub(entry.path(), ec);
      if (ec) return failure(io_failure(entry.path(), ec));
      // push_back may reallocate the stack and invalidate `it`; the continue makes the next pass
      // fetch back() afresh.
      stack.push_back(std::move(sub));
      continue;
    }
    if (!fs::is_regular_file(status)) continue;
    const fs::path& path = entry.path();
    const std::string file_name = path.filename().native();
    // A name that is not UTF-8 gets an empty lower-case form, which never matches the non-empty
    // skip_name.
    std::string lower_name = common::is_valid_utf8(file_name) ? common::to_lower_full(file_name) : std::string();
    if (lower_name == skip_name) continue;
    // What an interrupted save left beside the output is no document of the folder.
    if (lower_name.starts_with(skip_name) &&
        std::string_view(lower_name).substr(skip_name.size()).starts_with(kPartialSaveInfix))
      continue;
    // Identities are compared only when the base name matches exactly, so most files cost no extra
    // stat.
    if (out_id && file_name == out_file_name) {
      auto id = identity_of(path);
      if (id && id->dev == out_id->dev && id->ino == out_id->ino) continue;
    }
    if (!is_supported_extension(lower_extension(path))) {
      auto signature = read_signature(path);
      // A file whose signature cannot be read fails the whole listing; a readable but unrecognised
      // signature just leaves the file out.
      if (!signature) return tl::unexpected(signature.error());
      if (detect_file_kind(*signature) == SignatureKind::Unrecognised) continue;
    }
    files.push_back(path);
  }

  // Each key is computed once and paired with the file's walk index; stable_sort keeps walk order
  // for equal keys, and the paths are then moved out by index.
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) keys.emplace_back(order_key(folder, files[i]), i);
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return natural_key_before(a.first, b.first); });
  std::vector<fs::path> sorted;
  sorted.reserve(files.size());
  for (const auto& [key, index] : keys) sorted.push_back(std::move(files[index]));
  return sorted;
}

}  // namespace collector
