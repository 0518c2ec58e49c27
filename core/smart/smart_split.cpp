#include "core/smart/smart_split.hpp"

#include <fmt/format.h>

#include "common/fs.hpp"
#include "common/text.hpp"
#include "core/pdf/pdf_split.hpp"
#include "core/project/project_paths.hpp"
#include "core/smart/smart_store.hpp"

namespace db {

namespace {

std::string page_file_name(const std::string& batch_id, int32_t file_index, int page) {
  return fmt::format("{}_{}_p{:02}.pdf", batch_id, static_cast<int64_t>(file_index) + 1, page);
}

std::string source_name(const std::filesystem::path& source) {
  std::string name = source.filename().string();
  if (name.empty() || !common::is_valid_utf8(name)) return "unknown";
  return name;
}

// Only the copy that preparation made for this file of this batch may be deleted: never a file
// the user picked, even when it lies in an incoming folder of the project.
bool is_batch_working_copy(const std::filesystem::path& root, const std::string& section_id,
                           const std::string& batch_id, int32_t file_index, const std::filesystem::path& path) {
  std::error_code ec1, ec2;
  auto folder = std::filesystem::weakly_canonical(smart_batch_folder(root, section_id, batch_id), ec1);
  auto parent = std::filesystem::weakly_canonical(path.parent_path(), ec2);
  if (ec1 || ec2 || folder != parent) return false;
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

}  // namespace

std::filesystem::path smart_batch_folder(const std::filesystem::path& root, const std::string& section_id,
                                         const std::string& batch_id) {
  return incoming_folder_path(root, section_id) / "_smart" / batch_id;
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
  const std::string prefix =
      fmt::format("{}/{}/_smart/{}/", section_folder_name(section_id), kIncomingFolder, batch_id);
  std::vector<SplitPageFile> out;
  out.reserve(files->size());
  for (size_t k = 0; k < files->size(); ++k) {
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
  if (kept.empty() || !kept.front().is_pdf) return kept;

  const std::filesystem::path source = resolve_stored_path(root, kept.front().stored_path);
  // The page count is checked before any page file is written.
  auto files = split_pdf_into_page_files(root, section_id, source, batch_id, file_index, kept.size());
  if (!files) return common::fail(files.error());
  if (files->size() != kept.size()) {
    return common::fail(fmt::format("PDF split page count mismatch: expected {}, got {}", kept.size(), files->size()));
  }

  for (size_t k = 0; k < kept.size(); ++k) {
    const auto& f = (*files)[k];
    auto st = common::sql::execute(
        conn, "UPDATE smart_page_candidates SET source_file_name = ?1, stored_path = ?2, file_size = ?3 WHERE id = ?4",
        f.source_file_name, f.stored_path, static_cast<int64_t>(f.file_size), kept[k].id);
    if (!st) return common::fail(st.error());
  }

  // Every candidate now points at its page file: the working copy is no longer needed.
  if (is_batch_working_copy(root, section_id, batch_id, file_index, source)) {
    (void)common::fs::current().remove_file(source);
  }

  auto again = list_batch_candidates(conn, batch_id);
  if (!again) return common::fail(again.error());
  return of_file(std::move(*again), file_index);
}

}  // namespace db
