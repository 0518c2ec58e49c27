#include "core/export/export_xlsx.hpp"

#include <xlsxwriter.h>

#include <cmath>
#include <span>
#include <string_view>

#include "common/text.hpp"
#include "core/export/file_replace.hpp"

namespace project_export {

using common::fail;

namespace {

struct Column {
  const char* header;
  double width;
};

constexpr Column kSupplyColumns[] = {
    {"quobel_supply_id", 18}, {"external_id", 14}, {"folder_path", 42}, {"material_name", 34},
    {"category", 18},         {"received_date", 16}, {"volume", 12},    {"unit", 10},
    {"supplier", 28},         {"note", 32},          {"documents_count", 16},
};
constexpr Column kSupplyDocumentColumns[] = {
    {"quobel_supply_id", 18}, {"external_id", 14},    {"quobel_id", 16},        {"folder_path", 42},
    {"files", 54},            {"document_type", 24},  {"document_number", 24},  {"document_date", 16},
    {"document_date_to", 16}, {"pages_count", 12},    {"organization", 30},     {"manufacturer", 30},
    {"batch_number", 22},     {"gost_tu", 28},
};
constexpr Column kSectionColumns[] = {
    {"quobel_id", 16},       {"group_id", 16},        {"external_id", 14},    {"folder_path", 42},
    {"files", 54},           {"document_type", 24},   {"document_number", 24}, {"document_title", 34},
    {"document_date", 16},   {"organization", 30},    {"pages_count", 12},
};
constexpr Column kWorkingColumns[] = {
    {"quobel_id", 16}, {"group_id", 16},    {"external_id", 14}, {"folder_path", 42},
    {"files", 54},     {"cipher", 28},      {"sheet_title", 42}, {"sheet_number", 14},
    {"revision", 12},  {"production_date", 18}, {"pages_count", 12},
};

// Writes the cells of one sheet and keeps the first writer error; later calls do nothing.
class SheetWriter {
 public:
  SheetWriter(lxw_worksheet* sheet, lxw_error& error) : sheet_(sheet), error_(error) {}

  void text(lxw_row_t row, lxw_col_t col, std::string_view value, lxw_format* format = nullptr) {
    if (value.empty() || error_ != LXW_NO_ERROR) return;
    scratch_.assign(value);
    error_ = worksheet_write_string(sheet_, row, col, scratch_.c_str(), format);
  }
  void optional_text(lxw_row_t row, lxw_col_t col, const OptText& value) {
    if (error_ != LXW_NO_ERROR || !value) return;
    if (auto t = optional_cell_text(value)) text(row, col, *t);
  }
  // A value that is not finite would make an invalid cell; it is left empty as JSON writes null.
  void number(lxw_row_t row, lxw_col_t col, std::optional<double> value) {
    if (error_ != LXW_NO_ERROR || !value || !std::isfinite(*value)) return;
    error_ = worksheet_write_number(sheet_, row, col, *value, nullptr);
  }
  void files(lxw_row_t row, lxw_col_t col, const std::vector<std::string>& list) { text(row, col, join_lines(list)); }

 private:
  lxw_worksheet* sheet_;
  lxw_error& error_;
  std::string scratch_;
};

// Adds a sheet with its header row, frozen below row 1, filtered on the header, widths set.
lxw_worksheet* add_sheet(lxw_workbook* book, const char* name, std::span<const Column> columns,
                         lxw_format* header, lxw_error& error) {
  lxw_worksheet* sheet = workbook_add_worksheet(book, name);
  if (!sheet) {
    error = LXW_ERROR_MEMORY_MALLOC_FAILED;
    return nullptr;
  }
  lxw_col_t col = 0;
  for (const auto& c : columns) {
    if (error == LXW_NO_ERROR) error = worksheet_write_string(sheet, 0, col, c.header, header);
    if (error == LXW_NO_ERROR) error = worksheet_set_column(sheet, col, col, c.width, nullptr);
    ++col;
  }
  worksheet_freeze_panes(sheet, 1, 0);
  if (error == LXW_NO_ERROR) error = worksheet_autofilter(sheet, 0, 0, 0, static_cast<lxw_col_t>(col - 1));
  return sheet;
}

void write_supplies_sheet(lxw_workbook* book, const std::vector<ExportSupply>& supplies, lxw_format* header,
                          lxw_error& error) {
  lxw_worksheet* sheet = add_sheet(book, "Материалы", kSupplyColumns, header, error);
  if (error != LXW_NO_ERROR) return;
  SheetWriter w(sheet, error);
  lxw_row_t row = 1;
  for (const auto& s : supplies) {
    w.text(row, 0, s.quobel_supply_id);
    w.text(row, 1, s.external_id);
    w.text(row, 2, s.folder_path);
    w.text(row, 3, s.material_name);
    w.optional_text(row, 4, s.category);
    w.optional_text(row, 5, s.received_date);
    w.number(row, 6, s.volume);
    w.optional_text(row, 7, s.unit);
    w.optional_text(row, 8, s.supplier);
    w.optional_text(row, 9, s.note);
    w.number(row, 10, static_cast<double>(s.documents.size()));
    if (error != LXW_NO_ERROR) return;
    ++row;
  }
}

void write_supply_documents_sheet(lxw_workbook* book, const std::vector<ExportSupply>& supplies, lxw_format* header,
                                  lxw_error& error) {
  lxw_worksheet* sheet = add_sheet(book, "Документы материалов", kSupplyDocumentColumns, header, error);
  if (error != LXW_NO_ERROR) return;
  SheetWriter w(sheet, error);
  lxw_row_t row = 1;
  for (const auto& s : supplies) {
    for (const auto& d : s.documents) {
      w.text(row, 0, s.quobel_supply_id);
      w.text(row, 1, s.external_id);
      w.text(row, 2, d.quobel_id);
      w.text(row, 3, s.folder_path);
      w.files(row, 4, d.files);
      w.optional_text(row, 5, d.document_type);
      w.optional_text(row, 6, d.document_number);
      w.optional_text(row, 7, d.document_date);
      w.optional_text(row, 8, d.document_date_to);
      w.number(row, 9, d.pages_count);
      w.optional_text(row, 10, d.organization);
      w.optional_text(row, 11, d.manufacturer);
      w.optional_text(row, 12, d.batch_number);
      w.optional_text(row, 13, d.gost_tu);
      if (error != LXW_NO_ERROR) return;
      ++row;
    }
  }
}

void write_section_sheet(lxw_workbook* book, const char* name, const std::vector<ExportSectionItem>& items,
                         lxw_format* header, lxw_error& error) {
  lxw_worksheet* sheet = add_sheet(book, name, kSectionColumns, header, error);
  if (error != LXW_NO_ERROR) return;
  SheetWriter w(sheet, error);
  lxw_row_t row = 1;
  for (const auto& i : items) {
    w.text(row, 0, i.quobel_id);
    w.text(row, 1, i.group_id);
    w.text(row, 2, i.external_id);
    w.text(row, 3, i.folder_path);
    w.files(row, 4, i.files);
    w.optional_text(row, 5, i.document_type);
    w.optional_text(row, 6, i.document_number);
    w.text(row, 7, i.document_title);
    w.optional_text(row, 8, i.document_date);
    w.optional_text(row, 9, i.organization);
    w.number(row, 10, i.pages_count);
    if (error != LXW_NO_ERROR) return;
    ++row;
  }
}

void write_working_sheet(lxw_workbook* book, const std::vector<ExportWorkingItem>& items, lxw_format* header,
                         lxw_error& error) {
  lxw_worksheet* sheet = add_sheet(book, "Рабочая документация", kWorkingColumns, header, error);
  if (error != LXW_NO_ERROR) return;
  SheetWriter w(sheet, error);
  lxw_row_t row = 1;
  for (const auto& i : items) {
    w.text(row, 0, i.quobel_id);
    w.text(row, 1, i.group_id);
    w.text(row, 2, i.external_id);
    w.text(row, 3, i.folder_path);
    w.files(row, 4, i.files);
    w.optional_text(row, 5, i.cipher);
    w.text(row, 6, i.sheet_title);
    w.optional_text(row, 7, i.sheet_number);
    w.optional_text(row, 8, i.revision);
    w.optional_text(row, 9, i.production_date);
    w.number(row, 10, i.pages_count);
    if (error != LXW_NO_ERROR) return;
    ++row;
  }
}

}  // namespace

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out.push_back('\n');
    out += lines[i];
  }
  return out;
}

std::optional<std::string> optional_cell_text(const OptText& text) {
  if (!text) return std::nullopt;
  std::string trimmed = common::trim_unicode(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

common::Status save_export_workbook(const ExportRoot& root, const std::filesystem::path& path) {
  std::string file = path.string();
  lxw_workbook* book = workbook_new(file.c_str());
  if (!book) return fail(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED));
  lxw_format* header = workbook_add_format(book);
  format_set_bold(header);
  format_set_border(header, LXW_BORDER_THIN);
  format_set_align(header, LXW_ALIGN_CENTER);

  lxw_error error = LXW_NO_ERROR;
  write_supplies_sheet(book, root.supplies, header, error);
  if (error == LXW_NO_ERROR) write_supply_documents_sheet(book, root.supplies, header, error);
  if (error == LXW_NO_ERROR) write_section_sheet(book, "Схемы", root.schemes, header, error);
  if (error == LXW_NO_ERROR) write_section_sheet(book, "Протоколы", root.protocols, header, error);
  if (error == LXW_NO_ERROR) write_working_sheet(book, root.working_documentation, header, error);
  if (error != LXW_NO_ERROR) {
    // Dropped without saving: a half-filled workbook must not replace the previous export.
    lxw_workbook_free(book);
    return fail(lxw_strerror(error));
  }
  if (lxw_error saved = workbook_close(book); saved != LXW_NO_ERROR) return fail(lxw_strerror(saved));
  return {};
}

common::Status write_export_xlsx(common::sql::Connection& conn, const std::filesystem::path& target) {
  auto lock = lock_export_target(target);
  auto root = collect_export_data(conn);
  if (!root) return fail(root.error());
  auto temp = target;
  temp += ".tmp.xlsx";
  if (auto s = save_export_workbook(*root, temp); !s) return s;
  return commit_temp_file(target, temp);
}

}  // namespace project_export
