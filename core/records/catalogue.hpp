#pragma once
// The catalogue records as plain values. Their JSON readers and writers live beside them in
// core/records; the store in core/catalogue builds them from rows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace records {

using OptText = std::optional<std::string>;

// The materials section: the one section whose groups are supplies (folders M001…, drafts by material).
inline constexpr std::string_view kMaterialsSection = "3_Материалы";

struct Section {
  std::string id;
  std::string name;
  int32_t sort_order = 0;
};

struct Document {
  std::string id;
  OptText group_id;
  OptText doc_type;
  OptText doc_number;
  OptText doc_date_from;
  OptText doc_date_to;
  OptText manufacturer;
  OptText material_name;
  OptText organization;
  OptText batch_number;
  OptText gost_tu;
  OptText sheet_number;
  OptText revision_number;
  std::optional<double> ocr_confidence;
  OptText ocr_raw;
  std::string status;
  int32_t page_count = 0;
  int32_t sort_order = 0;
  OptText original_name;
  std::string created_at;
  std::string updated_at;
};

struct DocumentPage {
  std::string id;
  std::string document_id;
  int32_t page_num = 0;
  std::string filename;
  std::string stored_path;
  bool is_pdf = false;
  std::optional<int64_t> file_size;
  std::optional<int32_t> rotation;
  std::string created_at;
};

struct Group {
  std::string id;
  std::string section_id;
  std::string name;
  bool is_incoming = false;
  OptText folder_path;
  OptText supplier;
  OptText note;
  OptText material_category;
  OptText material_subtype;
  OptText organization;
  OptText received_date;
  std::optional<double> volume;
  OptText unit;
  int64_t doc_count = 0;
  std::string created_at;
  std::string updated_at;
};

}  // namespace records
