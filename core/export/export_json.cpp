/*
 * Writes the snapshot as JSON by walking the shared field tables, so the keys and their order
 * follow the same tables the workbook uses. write_record writes one record's JSON fields, and a
 * supply recurses into its documents through the supply-document table. export_json_text nests
 * each list under a section object. The file is replaced through a temporary file beside the
 * target.
 */
#include "core/export/export_json.hpp"

#include <type_traits>
#include <variant>

#include "common/json_writer.hpp"
#include "core/export/export_fields_private.hpp"
#include "core/export/file_replace_private.hpp"

namespace project_export {

using common::JsonWriter;

namespace {

// One record as an object of its table's JSON fields, in table order.
template <class R, class Owner>
void write_record(JsonWriter& w, fields::Fields<R, Owner> table, const Owner& owner, const R& record) {
  w.begin_object();
  for (const auto& field : table) {
    // Sheet-only fields, such as a supply document's repeated supply texts and a supply's document
    // count, are skipped here.
    if (field.in == fields::In::Sheet) continue;
    w.key(field.key);
    std::visit(
        [&](const auto& member) {
          using M = std::decay_t<decltype(member)>;
          if constexpr (std::is_same_v<M, fields::OwnerText<Owner>>) {
            w.value(owner.*(member.member));
          } else if constexpr (std::is_same_v<M, std::vector<std::string> R::*>) {
            w.begin_array();
            for (const auto& file : record.*member) w.value(file);
            w.end_array();
          } else if constexpr (std::is_same_v<M, std::vector<ExportSupplyDocument> R::*>) {
            // The variant has a documents alternative for every record type, so this branch is
            // instantiated for each. The inner check compiles the nested write only for supplies,
            // passing the supply as its documents' owner.
            if constexpr (std::is_same_v<R, ExportSupply>) {
              w.begin_array();
              for (const auto& d : record.*member)
                write_record<ExportSupplyDocument, ExportSupply>(w, fields::kSupplyDocument, record, d);
              w.end_array();
            }
          } else {
            // A non-finite volume is written as null by the writer's float rule.
            w.value(record.*member);
          }
        },
        field.member);
  }
  w.end_object();
}

template <class R>
auto record_writer(fields::Fields<R> table) {
  // A top-level record is its own owner, because it has no owner texts.
  return [table](JsonWriter& w, const R& record) { write_record<R, R>(w, table, record, record); };
}

template <class T, class Write>
void write_list(JsonWriter& w, std::string_view section_key, std::string_view list_key, const std::vector<T>& list,
                Write&& write) {
  // Each list sits inside an object of its own, e.g. {"materials": {"supplies": [...]}}.
  w.key(section_key).begin_object().key(list_key).begin_array();
  for (const auto& item : list) write(w, item);
  w.end_array().end_object();
}

}  // namespace

std::string export_json_text(const ExportRoot& root) {
  JsonWriter w(2);
  w.begin_object().field("format", root.format).field("generated_at", root.generated_at);
  write_list(w, "materials", "supplies", root.supplies, record_writer<ExportSupply>(fields::kSupply));
  write_list(w, "schemes", "items", root.schemes, record_writer<ExportSectionItem>(fields::kSectionItem));
  write_list(w, "protocols", "items", root.protocols, record_writer<ExportSectionItem>(fields::kSectionItem));
  write_list(w, "working_documentation", "items", root.working_documentation,
             record_writer<ExportWorkingItem>(fields::kWorkingItem));
  w.end_object();
  return w.take();
}

common::Status write_export_json(common::sql::Connection& conn, const std::filesystem::path& target) {
  // The lock is held from the read until the file has been replaced.
  auto lock = lock_export_target(target);
  auto root = collect_export_data(conn);
  if (!root) return common::fail(root.error());
  return replace_export_json(*root, target);
}

common::Status replace_export_json(const ExportRoot& root, const std::filesystem::path& target) {
  std::string text = export_json_text(root);
  auto temp = target;
  // E.g. "export.json" gives "export.json.tmp", in the same directory as the target.
  temp += ".tmp";
  return replace_file(target, temp, text);
}

}  // namespace project_export
