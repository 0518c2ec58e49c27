/*
 * Turns one file of a batch, a multi-page PDF, into one page file per page in the batch's working
 * folder under the section's incoming folder, then points that file's page candidates at those
 * page files. split_batch_pdf_pages lists the file's candidates, splits via
 * split_pdf_into_page_files, updates every candidate in one write transaction, and only after the
 * commit deletes the batch's own working copy. remove_split_leftovers deletes working copies that
 * an interrupted run left after that commit, matched by name and by no candidate naming them.
 */
#include "core/smart/smart_split.hpp"

#include <set>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "common/fs.hpp"
#include "common/io_error.hpp"
#include "common/text.hpp"
#include "core/pdf/pdf_split.hpp"
#include "core/project/containment.hpp"
#include "core/project/project_paths.hpp"
#include "core/smart/smart_store.hpp"

namespace smart {

namespace {

std::string page_file_name(const std::string& batch_id, int32_t file_index, int page) {
  // file_index is widened before adding one, so the maximum int32_t cannot overflow; batch
  // "SB-000001", index 0, page 3 gives "SB-000001_1_p03.pdf", and page 100 prints as "p100".
  return fmt::format("{}_{}_p{:02}.pdf", batch_id, static_cast<int64_t>(file_index) + 1, page);
}

std::string source_name(const std::filesystem::path& source) {
  std::string name = source.filename().string();
  // An empty name or one that is not valid UTF-8 is stored as "unknown".
  if (name.empty() || !common::is_valid_utf8(name)) return "unknown";
  return name;
}

// Only the copy that preparation made for this file of this batch may be deleted: never a file
// the user picked, even when it lies in an incoming folder of the project.
bool is_batch_working_copy(const std::filesystem::path& root, const std::string& section_id,
                           const std::string& batch_id, int32_t file_index, const std::filesystem::path& path) {
  if (!lies_in_batch_folder(root, section_id, batch_id, path)) return false;
  // For index 2 the stem must be exactly "{batch}_3_source"; the extension is not checked.
  std::string stem = fmt::format("{}_{}_source", batch_id, static_cast<int64_t>(file_index) + 1);
  return path.stem().string() == stem;
}

std::vector<records::SmartPageCandidate> of_file(std::vector<records::SmartPageCandidate> all, int32_t file_index) {
  std::vector<records::SmartPageCandidate> kept;
  for (auto& c : all) {
    if (c.source_file_index == file_index) kept.push_back(std::move(c));
  }
  return kept;
}

bool is_working_copy_name(const std::string& batch_id, const std::filesystem::path& name) {
  const std::string stem = name.stem().string();
  const std::string prefix = batch_id + "_";
  constexpr std::string_view suffix = "_source";
  // A non-empty part must lie between prefix and suffix: "SB-000001_12_source.pdf" matches, while
  // "SB-000001__source" and "SB-000001_x_source" do not. Unlike is_batch_working_copy, any file
  // index is accepted.
  if (stem.size() <= prefix.size() + suffix.size() || stem.rfind(prefix, 0) != 0 || !stem.ends_with(suffix))
    return false;
  const std::string_view number(stem.data() + prefix.size(), stem.size() - prefix.size() - suffix.size());
  return number.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::filesystem::path smart_batch_folder(const std::filesystem::path& root, const std::string& section_id,
                                         const std::string& batch_id) {
  return project::incoming_folder_path(root, section_id) / "_smart" / batch_id;
}

bool lies_in_batch_folder(const std::filesystem::path& root, const std::string& section_id, const std::string& batch_id,
                          const std::filesystem::path& file) {
  std::error_code ec1, ec2;
  // weakly_canonical resolves the existing part of each path, links included, so two spellings of
  // the same folder compare equal; if either call fails, the file is not counted as the batch's.
  const auto folder = std::filesystem::weakly_canonical(smart_batch_folder(root, section_id, batch_id), ec1);
  const auto parent = std::filesystem::weakly_canonical(file.parent_path(), ec2);
  return !ec1 && !ec2 && folder == parent;
}

common::Result<std::vector<SplitPageFile>> split_pdf_into_page_files(const std::filesystem::path& root,
                                                                     const std::string& section_id,
                                                                     const std::filesystem::path& source,
                                                                     const std::string& batch_id, int32_t file_index,
                                                                     std::optional<size_t> expected_pages) {
  auto name = [&](int page) { return page_file_name(batch_id, file_index, page); };
  auto files = pdf::split_pdf_pages(source, smart_batch_folder(root, section_id, batch_id), name, expected_pages);
  if (!files) return common::fail(files.error());
  const std::string source_file_name = source_name(source);
  // The stored path is built from the section folder name and the incoming folder name, not from
  // the absolute folder the files were written to.
  const std::string prefix =
      fmt::format("{}/{}/_smart/{}/", project::section_folder_name(section_id), project::kIncomingFolder, batch_id);
  std::vector<SplitPageFile> out;
  out.reserve(files->size());
  for (size_t k = 0; k < files->size(); ++k) {
    // Page k+1 here is the same name the splitter was given for page k+1, so the stored path
    // matches the written file; the size comes from the splitter's result.
    out.push_back(SplitPageFile{source_file_name, prefix + name(static_cast<int>(k + 1)), (*files)[k].size});
  }
  return out;
}

common::Result<std::vector<records::SmartPageCandidate>> split_batch_pdf_pages(common::sql::Connection& conn,
                                                                               const std::filesystem::path& root,
                                                                               const std::string& section_id,
                                                                               const std::string& batch_id,
                                                                               int32_t file_index) {
  auto listed = list_batch_candidates(conn, batch_id);
  if (!listed) return common::fail(listed.error());
  auto kept = of_file(std::move(*listed), file_index);
  // An empty selection, or a file not marked as PDF, is returned as listed, with no split.
  if (kept.empty() || !kept.front().is_pdf) return kept;

  // Only the first candidate's stored path is used as the source for the whole file.
  const std::filesystem::path source = project::resolve_stored_path(root, kept.front().stored_path);
  // The page count is checked before any page file is written.
  auto files = split_pdf_into_page_files(root, section_id, source, batch_id, file_index, kept.size());
  if (!files) return common::fail(files.error());
  // Candidate k is paired with page file k in page order, so this pairing only holds when the
  // counts match exactly.
  if (files->size() != kept.size()) {
    return common::fail(fmt::format("PDF split page count mismatch: expected {}, got {}", kept.size(), files->size()));
  }

  // All the file's candidates move together: a kill part-way must not leave some on their page
  // files and the rest on the whole PDF, which the next run would then send as each page's image.
  // Until this commits the page files are leftovers that the next split writes again.
  auto moved = common::sql::with_write_transaction(conn, [&]() -> common::Status {
    for (size_t k = 0; k < kept.size(); ++k) {
      const auto& f = (*files)[k];
      auto st = common::sql::execute(
          conn,
          "UPDATE smart_page_candidates SET source_file_name = ?1, stored_path = ?2, file_size = ?3 WHERE id = ?4",
          f.source_file_name, f.stored_path, static_cast<int64_t>(f.file_size), kept[k].id);
      if (!st) return st;
    }
    return {};
  });
  if (!moved) return common::fail(moved.error());

  // Every candidate now points at its page file: the working copy is no longer needed.
  if (is_batch_working_copy(root, section_id, batch_id, file_index, source)) {
    (void)common::fs::current().remove_file(source);
  }

  // The candidates are read again so the caller gets the rows as now stored, with their new paths
  // and sizes.
  auto again = list_batch_candidates(conn, batch_id);
  if (!again) return common::fail(again.error());
  return of_file(std::move(*again), file_index);
}

common::Status remove_split_leftovers(common::sql::Connection& conn, const std::filesystem::path& root,
                                      const std::string& section_id, const std::string& batch_id) {
  auto listed = list_batch_candidates(conn, batch_id);
  if (!listed) return common::fail(listed.error());
  std::set<std::filesystem::path> named;
  // Both sides are resolved and lexically normalised, so a file named by a row is recognised
  // however the row spelled its path.
  for (const auto& c : *listed) named.insert(project::resolve_stored_path(root, c.stored_path).lexically_normal());

  const std::filesystem::path folder = smart_batch_folder(root, section_id, batch_id);
  std::error_code ec;
  // symlink_status does not follow a link, so a batch folder that is a link fails the directory
  // test; that case, like a missing folder, returns success without removing anything.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, ec)) ||
      !project::is_inside_project(root, folder))
    return {};
  std::vector<std::filesystem::path> leftovers;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    const auto& path = it->path();
    std::error_code kind;
    // Links and non-regular entries are skipped; an entry whose type cannot be read counts as not
    // regular.
    if (!it->is_regular_file(kind) || it->is_symlink(kind)) continue;
    if (!is_working_copy_name(batch_id, path.filename()) || named.contains(path.lexically_normal())) continue;
    leftovers.push_back(path);
  }
  // Deleting starts only after the whole listing succeeded, so an iteration error removes nothing;
  // the first failed removal stops the rest.
  if (ec) return common::fail(common::io_error_text(ec));
  for (const auto& path : leftovers) {
    if (auto removed = common::fs::current().remove_file(path); !removed) return removed;
  }
  return {};
}

}  // namespace smart
