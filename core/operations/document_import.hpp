#pragma once
// Importing files from anywhere on disk into a section: each file is copied into the section's
// incoming folder and becomes one pending document (one page per image, one per PDF page) in the
// group the caller's intent chooses.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/catalogue/document_store.hpp"
#include "core/operations/file_transaction.hpp"
#include "core/records/catalogue.hpp"
#include "core/records/smart_import.hpp"

namespace operations {

inline constexpr std::string_view kNewGroupName = "Новая группа";
inline constexpr std::string_view kNewSupplyName = "Новая поставка";

// Told (current, total, status) before each file with "copying" and once at the end with "done".
using ImportProgress = std::function<void(uint64_t current, uint64_t total, std::string_view status)>;

// The trimmed file stem (".scan" is its own stem), or the fallback when that is blank or not text.
std::string file_stem_or_default(const std::string& path, std::string_view fallback);

// The file's name, or "unknown" when it has none or the name is not text.
std::string original_name_of(const std::string& path);

// The group each imported file goes to, by the intent: one new incoming group for all the files
// (named after the first file, made before any file is imported), a new incoming group per file,
// or the section's holding group.
class ImportGroups {
 public:
  static common::Result<ImportGroups> begin(common::sql::Connection& conn, const std::string& section_id,
                                            records::UploadIntent intent, const std::string& first_path);
  common::Result<std::string> group_for(common::sql::Connection& conn, const std::string& path);
  // The group a file goes into, under the write lock the file is saved in: the holding group is
  // found (or made) again, as another program on the project may have merged or deleted it since
  // the file before; the import's own groups are the ones given.
  common::Result<std::string> holding_group_now(common::sql::Connection& conn, const std::string& group_id);

 private:
  ImportGroups(std::string section_id, records::UploadIntent intent)
      : section_id_(std::move(section_id)), intent_(intent) {}
  std::string section_id_;
  records::UploadIntent intent_;
  // The one group of OneGroup, or the holding group as last found.
  std::optional<std::string> group_id_;
};

// The page rows of an imported file: pages 1..page_count, all naming the one stored file.
std::vector<records::DocumentPage> imported_page_rows(const std::string& document_id, int32_t page_count,
                                                      const std::string& filename, const std::string& stored_path,
                                                      bool is_pdf, std::optional<int64_t> file_size);

// One file: its kind by its leading bytes (else its extension), copied into the section's incoming
// folder (made and judged inside the project by project::prepared_incoming_folder), its pages
// counted on the copy (what is stored is what the viewer pages through), saved as a pending
// document of the group under the id, inside the write transaction the caller holds. The copy is
// a step of `files`: recorded before it is made, taken away when the transaction fails.
struct ImportedFile {
  records::Document document;
  std::optional<int64_t> size;  // of the file, as its page rows hold it
};
common::Result<ImportedFile> import_file(catalogue::DocumentInserter& store, const std::filesystem::path& root,
                                         const std::filesystem::path& incoming_folder, const std::string& section_id,
                                         const std::string& group_id, const std::string& document_id,
                                         const std::string& path, FileTransaction& files);

// Imports the files in order; paths that name no regular file are passed over. Holds the
// connection to itself throughout (the document ids and positions are counted on). Stops at the
// first failure with its text; the documents saved before it stay. Returns the saved documents.
// The files go in batches, each in one write transaction whose rows commit once the batch's
// copies (and their folder) are flushed; each file is a savepoint of its own, so a file that
// fails, or whose copy cannot be flushed, is taken back with the files after it and those before
// it commit.
common::Result<std::vector<records::Document>> import_files(
    common::sql::Connection& conn, const std::filesystem::path& root, const std::string& section_id,
    const std::vector<std::string>& file_paths, records::UploadIntent intent, const ImportProgress& progress);

}  // namespace operations
