/*
 * Writes the snapshot as an xlsx workbook through libxlsxwriter: one sheet per list, plus a sheet
 * of supply documents. Each sheet's header and columns come from the same field tables as the
 * JSON, skipping JSON-only fields, and SheetWriter turns each kind of field into a cell. A single
 * lxw_error is shared by all sheets: the first failure stops further writing, and the workbook is
 * then freed without being saved. Replacing a target takes two steps, saving "<target>.tmp.xlsx"
 * and then committing it over the target, so a caller can save first and commit later.
 */
#include "core/export/export_xlsx.hpp"

#include <xlsxwriter.h>

#include <cmath>
#include <span>
#include <string_view>
#include <type_traits>
#include <variant>

#include "common/text.hpp"
#include "core/export/export_fields_private.hpp"
#include "core/export/file_replace_private.hpp"

namespace project_export {

using common::fail;

namespace {

// Writes the cells of one sheet and keeps the first writer error; later calls do nothing.
class SheetWriter {
 public:
  // The error is held by reference and shared with the caller and with the workbook's other
  // sheets.
  SheetWriter(lxw_worksheet* sheet, lxw_error& error) : sheet_(sheet), error_(error) {}

  void text(lxw_row_t row, lxw_col_t col, std::string_view value, lxw_format* format = nullptr) {
    // An empty text writes no cell, so an empty value and an absent one both leave the cell blank.
    if (value.empty() || error_ != LXW_NO_ERROR) return;
    // Copied into a reused buffer because the library takes a NUL-terminated string, which a
    // string_view need not be.
    scratch_.assign(value);
    error_ = worksheet_write_string(sheet_, row, col, scratch_.c_str(), format);
  }
  void optional_text(lxw_row_t row, lxw_col_t col, const OptText& value) {
    if (error_ != LXW_NO_ERROR || !value) return;
    // optional_cell_text trims the text and turns a blank one into no cell.
    if (auto t = optional_cell_text(value)) text(row, col, *t);
  }
  // A value that is not finite would make an invalid cell; it is left empty as JSON writes null.
  void number(lxw_row_t row, lxw_col_t col, std::optional<double> value) {
    if (error_ != LXW_NO_ERROR || !value || !std::isfinite(*value)) return;
    error_ = worksheet_write_number(sheet_, row, col, *value, nullptr);
  }
  // Several files share one cell, one per line; a record without files gets an empty cell.
  void files(lxw_row_t row, lxw_col_t col, const std::vector<std::string>& list) { text(row, col, join_lines(list)); }

 private:
  lxw_worksheet* sheet_;
  lxw_error& error_;
  std::string scratch_;
};

// Adds a sheet with the table's sheet columns as its header row, frozen below row 1, filtered on
// the header, widths set.
template <class R, class Owner>
lxw_worksheet* add_sheet(lxw_workbook* book, const char* name, fields::Fields<R, Owner> table, lxw_format* header,
                         lxw_error& error) {
  // A null sheet is recorded as a memory allocation failure.
  lxw_worksheet* sheet = workbook_add_worksheet(book, name);
  if (!sheet) {
    error = LXW_ERROR_MEMORY_MALLOC_FAILED;
    return nullptr;
  }
  lxw_col_t col = 0;
  std::string text;
  for (const auto& field : table) {
    if (field.in == fields::In::Json) continue;
    text.assign(field.key);
    // Each call runs only while no error is set, so the first error is the one kept.
    if (error == LXW_NO_ERROR) error = worksheet_write_string(sheet, 0, col, text.c_str(), header);
    if (error == LXW_NO_ERROR) error = worksheet_set_column(sheet, col, col, field.width, nullptr);
    ++col;
  }
  worksheet_freeze_panes(sheet, 1, 0);
  // col ends as the count of sheet columns, so col - 1 is the last one. E.g. kSupply has 11 sheet
  // fields (documents is JSON-only), so the filter spans columns 0 to 10.
  if (error == LXW_NO_ERROR) error = worksheet_autofilter(sheet, 0, 0, 0, static_cast<lxw_col_t>(col - 1));
  return sheet;
}

// One row of the table's sheet columns.
template <class R, class Owner>
void write_row(SheetWriter& w, lxw_row_t row, fields::Fields<R, Owner> table, const Owner& owner, const R& record) {
  lxw_col_t col = 0;
  for (const auto& field : table) {
    if (field.in == fields::In::Json) continue;
    std::visit(
        [&](const auto& member) {
          using M = std::decay_t<decltype(member)>;
          if constexpr (std::is_same_v<M, fields::OwnerText<Owner>>) {
            w.text(row, col, owner.*(member.member));
          } else if constexpr (std::is_same_v<M, std::string R::*>) {
            w.text(row, col, record.*member);
          } else if constexpr (std::is_same_v<M, OptText R::*>) {
            w.optional_text(row, col, record.*member);
          } else if constexpr (std::is_same_v<M, std::vector<std::string> R::*>) {
            w.files(row, col, record.*member);
          } else if constexpr (std::is_same_v<M, int32_t R::*>) {
            // Whole numbers go through the double path, where every int32 value is exact.
            w.number(row, col, record.*member);
          } else if constexpr (std::is_same_v<M, std::optional<double> R::*>) {
            w.number(row, col, record.*member);
          } else {
            // The remaining alternative is a supply's documents, which the sheet writes as their
            // count.
            w.number(row, col, static_cast<double>((record.*member).size()));
          }
        },
        field.member);
    // Advances for every sheet field, even one left empty, so each value stays under its header.
    ++col;
  }
}

// A sheet of one row per record.
template <class R>
void write_sheet(lxw_workbook* book, const char* name, fields::Fields<R> table, const std::vector<R>& records,
                 lxw_format* header, lxw_error& error) {
  lxw_worksheet* sheet = add_sheet(book, name, table, header, error);
  if (error != LXW_NO_ERROR) return;
  SheetWriter w(sheet, error);
  // Row 0 holds the header, so records start at row 1.
  lxw_row_t row = 1;
  for (const auto& record : records) {
    write_row(w, row, table, record, record);
    if (error != LXW_NO_ERROR) return;
    ++row;
  }
}

void write_supply_documents_sheet(lxw_workbook* book, const std::vector<ExportSupply>& supplies, lxw_format* header,
                                  lxw_error& error) {
  // Each document's row gets its supply as owner, so the row repeats the supply's id, external id
  // and folder.
  const fields::Fields<ExportSupplyDocument, ExportSupply> table = fields::kSupplyDocument;
  lxw_worksheet* sheet = add_sheet(book, "Документы материалов", table, header, error);
  if (error != LXW_NO_ERROR) return;
  SheetWriter w(sheet, error);
  lxw_row_t row = 1;
  // Rows follow supply order, then each supply's document order.
  for (const auto& s : supplies) {
    for (const auto& d : s.documents) {
      write_row(w, row, table, s, d);
      if (error != LXW_NO_ERROR) return;
      ++row;
    }
  }
}

}  // namespace

// Lines are joined with "\n" and nothing trails: {"a","b"} gives "a\nb", and an empty list gives
// "".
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
  // A missing workbook handle is reported as an allocation failure.
  if (!book) return fail(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED));
  lxw_format* header = workbook_add_format(book);
  format_set_bold(header);
  format_set_border(header, LXW_BORDER_THIN);
  format_set_align(header, LXW_ALIGN_CENTER);

  lxw_error error = LXW_NO_ERROR;
  write_sheet<ExportSupply>(book, "Материалы", fields::kSupply, root.supplies, header, error);
  if (error == LXW_NO_ERROR) write_supply_documents_sheet(book, root.supplies, header, error);
  if (error == LXW_NO_ERROR)
    write_sheet<ExportSectionItem>(book, "Схемы", fields::kSectionItem, root.schemes, header, error);
  if (error == LXW_NO_ERROR)
    write_sheet<ExportSectionItem>(book, "Протоколы", fields::kSectionItem, root.protocols, header, error);
  if (error == LXW_NO_ERROR)
    write_sheet<ExportWorkingItem>(book, "Рабочая документация", fields::kWorkingItem, root.working_documentation,
                                   header, error);
  if (error != LXW_NO_ERROR) {
    // Dropped without saving: a half-filled workbook must not replace the previous export.
    lxw_workbook_free(book);
    return fail(lxw_strerror(error));
  }
  // Closing is what writes the file to disk; its error is reported as the library's text.
  if (lxw_error saved = workbook_close(book); saved != LXW_NO_ERROR) return fail(lxw_strerror(saved));
  return {};
}

common::Status write_export_xlsx(common::sql::Connection& conn, const std::filesystem::path& target) {
  // The lock is held from the read until the rename.
  auto lock = lock_export_target(target);
  auto root = collect_export_data(conn);
  if (!root) return fail(root.error());
  return replace_export_xlsx(*root, target);
}

namespace {
std::filesystem::path temp_of(const std::filesystem::path& target) {
  auto temp = target;
  // E.g. "export.xlsx" gives "export.xlsx.tmp.xlsx".
  temp += ".tmp.xlsx";
  return temp;
}
}  // namespace

common::Status replace_export_xlsx(const ExportRoot& root, const std::filesystem::path& target) {
  // The target is touched only after the temporary file has been saved in full.
  if (auto s = save_export_xlsx_temp(root, target); !s) return s;
  return commit_export_xlsx_temp(target);
}

common::Status save_export_xlsx_temp(const ExportRoot& root, const std::filesystem::path& target) {
  const auto temp = temp_of(target);
  // The workbook writer opens its file by name and would write through a link left at the temporary
  // name (a received project folder can hold one): the link goes first.
  std::error_code ec;
  // Removes the link itself, not what it points to. Errors from the check or the removal are
  // swallowed through ec, and the save then meets whatever is left at that name.
  if (std::filesystem::is_symlink(temp, ec)) std::filesystem::remove(temp, ec);
  return save_export_workbook(root, temp);
}

common::Status commit_export_xlsx_temp(const std::filesystem::path& target) {
  return commit_temp_file(target, temp_of(target));
}

}  // namespace project_export
