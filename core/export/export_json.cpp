#include "core/export/export_json.hpp"

#include "common/json_writer.hpp"
#include "core/export/file_replace.hpp"

namespace project_export {

using common::JsonWriter;

namespace {

void write_files(JsonWriter& w, const std::vector<std::string>& files) {
  w.key("files").begin_array();
  for (const auto& f : files) w.value(f);
  w.end_array();
}

void write_supply_document(JsonWriter& w, const ExportSupplyDocument& d) {
  w.begin_object().field("quobel_id", d.quobel_id);
  write_files(w, d.files);
  w.field("document_type", d.document_type)
      .field("document_number", d.document_number)
      .field("document_date", d.document_date)
      .field("document_date_to", d.document_date_to)
      .field("pages_count", d.pages_count)
      .field("organization", d.organization)
      .field("manufacturer", d.manufacturer)
      .field("batch_number", d.batch_number)
      .field("gost_tu", d.gost_tu)
      .end_object();
}

void write_supply(JsonWriter& w, const ExportSupply& s) {
  // A non-finite volume is written as null by the writer's float rule.
  w.begin_object()
      .field("quobel_supply_id", s.quobel_supply_id)
      .field("external_id", s.external_id)
      .field("folder_path", s.folder_path)
      .field("material_name", s.material_name)
      .field("category", s.category)
      .field("received_date", s.received_date)
      .field("volume", s.volume)
      .field("unit", s.unit)
      .field("supplier", s.supplier)
      .field("note", s.note);
  w.key("documents").begin_array();
  for (const auto& d : s.documents) write_supply_document(w, d);
  w.end_array().end_object();
}

void write_section_item(JsonWriter& w, const ExportSectionItem& i) {
  w.begin_object()
      .field("quobel_id", i.quobel_id)
      .field("group_id", i.group_id)
      .field("external_id", i.external_id)
      .field("folder_path", i.folder_path);
  write_files(w, i.files);
  w.field("document_type", i.document_type)
      .field("document_number", i.document_number)
      .field("document_title", i.document_title)
      .field("document_date", i.document_date)
      .field("organization", i.organization)
      .field("pages_count", i.pages_count)
      .end_object();
}

void write_working_item(JsonWriter& w, const ExportWorkingItem& i) {
  w.begin_object()
      .field("quobel_id", i.quobel_id)
      .field("group_id", i.group_id)
      .field("external_id", i.external_id)
      .field("folder_path", i.folder_path);
  write_files(w, i.files);
  w.field("cipher", i.cipher)
      .field("sheet_title", i.sheet_title)
      .field("sheet_number", i.sheet_number)
      .field("revision", i.revision)
      .field("production_date", i.production_date)
      .field("pages_count", i.pages_count)
      .end_object();
}

template <class T, class Write>
void write_list(JsonWriter& w, std::string_view section_key, std::string_view list_key, const std::vector<T>& list,
                Write&& write) {
  w.key(section_key).begin_object().key(list_key).begin_array();
  for (const auto& item : list) write(w, item);
  w.end_array().end_object();
}

}  // namespace

std::string export_json_text(const ExportRoot& root) {
  JsonWriter w(2);
  w.begin_object().field("format", root.format).field("generated_at", root.generated_at);
  write_list(w, "materials", "supplies", root.supplies, write_supply);
  write_list(w, "schemes", "items", root.schemes, write_section_item);
  write_list(w, "protocols", "items", root.protocols, write_section_item);
  write_list(w, "working_documentation", "items", root.working_documentation, write_working_item);
  w.end_object();
  return w.take();
}

common::Status write_export_json(common::sql::Connection& conn, const std::filesystem::path& target) {
  auto lock = lock_export_target(target);
  auto root = collect_export_data(conn);
  if (!root) return common::fail(root.error());
  std::string text = export_json_text(*root);
  auto temp = target;
  temp += ".tmp";
  return replace_file(target, temp, text);
}

}  // namespace project_export
