#pragma once
// Collecting a folder, with all its subfolders, into one PDF for printing: PDFs merged page by
// page, Word and Excel files exported to PDF first (by the injected exporter), images on A4
// pages, and for two-sided printing a blank page after every file with an odd page count.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/collector/error_chain.hpp"

namespace collector {

enum class OfficeKind { Word, Excel };

// Exports one Office file to a PDF inside `temp_folder`; `index` is the file's position in the
// whole collection. Returns the PDF's path.
using OfficeExport = std::function<Outcome<std::filesystem::path>(
    const std::filesystem::path& file, const std::filesystem::path& temp_folder, size_t index, OfficeKind kind)>;

struct CollectProgress {
  uint64_t done = 0;
  uint64_t total = 0;
  std::string current;
};

struct CollectResult {
  std::string output_path;
  uint32_t page_count = 0;
  uint64_t file_count = 0;
};

struct CollectRequest {
  std::string folder;
  bool duplex = false;
  std::optional<std::string> output;
};

struct CollectHooks {
  std::function<void(const CollectProgress&)> progress;  // may be empty
  OfficeExport office;                                   // empty: Office files fail to export
};

inline constexpr const char* kFirstProgressText = "Подготовка";
inline constexpr const char* kUnnamedFileText = "файл";

// Runs the whole collection on the calling thread. Nothing is written into the folder before
// the final save, and that replaces an earlier output only once the new one is complete.
Outcome<CollectResult> collect_pdf(const CollectRequest& request, const CollectHooks& hooks);

// The JSON forms the picker's front end reads, keys in declaration order.
std::string collect_result_json(const CollectResult& result);
std::string collect_progress_json(const CollectProgress& progress);

}  // namespace collector
