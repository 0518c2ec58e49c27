/*
 * Builds the export snapshot from the three catalogue reads. build_export_root fills supplies from
 * the materials section, then the items of the schemes and protocols sections, then the working
 * items. Each of these goes through for_each_exported_group, which skips groups that are not
 * exported and groups with no verified document. It hands each remaining group to an emitter that
 * turns each kept document and its page files into a record. Any failed read stops the whole build
 * with that read's error. collect_export_data runs the build inside one transaction on the
 * connection and stamps the snapshot with the current UTC time.
 */
#include "core/export/export_content.hpp"

#include "common/clock.hpp"
#include "common/text.hpp"
#include "core/export/catalogue_reads_private.hpp"

namespace project_export {

using common::fail;
using common::Result;
using records::Document;
using records::DocumentPage;
using records::Group;

namespace {

// Compared byte for byte with a document's status, so a status that differs in case or has
// surrounding spaces is not kept.
constexpr std::string_view kVerified = "verified";

// The group's documents with status exactly "verified", in the order read.
Result<std::vector<Document>> verified_documents(const CatalogueReads& reads, const Group& group) {
  auto docs = reads.documents(group.id);
  if (!docs) return fail(docs.error());
  std::vector<Document> kept;
  // Reserves for every document read, the most that can be kept.
  kept.reserve(docs->size());
  // Kept documents are moved out of the read rows, which are dropped on return.
  for (auto& d : *docs)
    if (d.status == kVerified) kept.push_back(std::move(d));
  return kept;
}

// A document's stored page paths, in the order the pages read answers them; a document without
// pages gives an empty list.
Result<std::vector<std::string>> files_of(const CatalogueReads& reads, const Document& doc) {
  auto pages = reads.pages(doc.id);
  if (!pages) return fail(pages.error());
  std::vector<std::string> files;
  files.reserve(pages->size());
  for (auto& p : *pages) files.push_back(std::move(p.stored_path));
  return files;
}

// Calls `emit(group, trimmed_folder, kept_documents)` for every exported group of the section with
// at least one verified document, in the order of the groups read. The documents are the emitter's
// to take their texts from.
template <class Emit>
common::Status for_each_exported_group(const CatalogueReads& reads, const std::string& section_id, Emit&& emit) {
  auto groups = reads.groups(section_id);
  if (!groups) return fail(groups.error());
  for (const auto& group : *groups) {
    // Checked before any documents are read, so a group that is not exported costs no document
    // read.
    if (!is_exported_group(group)) continue;
    auto kept = verified_documents(reads, group);
    if (!kept) return fail(kept.error());
    // A group with no documents, or none verified, gives no record at all: never a supply with an
    // empty documents list.
    if (kept->empty()) continue;
    // Dereferencing folder_path relies on is_exported_group having checked that it is set. The
    // folder is trimmed once, so the external id and folder_path come from the same text. A
    // failing emitter ends the walk with its status.
    if (auto s = emit(group, common::trim_unicode(*group.folder_path), *kept); !s) return s;
  }
  return {};
}

}  // namespace

// E.g. a confirmed group whose folder is "   " is not exported, and neither is any incoming group.
bool is_exported_group(const Group& group) {
  return !group.is_incoming && group.folder_path && !common::is_blank_unicode(*group.folder_path);
}

// Takes the text after the last slash and trims it: "A/B /C " gives "C". A path ending in a slash,
// such as "A/B/", has an empty last piece, so the whole path "A/B/" is the answer. A path without
// a slash is its own last piece.
std::string external_id_of(std::string_view trimmed_folder) {
  auto slash = trimmed_folder.rfind('/');
  std::string_view last = slash == std::string_view::npos ? trimmed_folder : trimmed_folder.substr(slash + 1);
  std::string id = common::trim_unicode(last);
  return id.empty() ? std::string(trimmed_folder) : id;
}

// A document's material name wins even when blank, since only its presence is checked. Otherwise
// the trimmed group name is used, and the document id when that name is empty too.
std::string item_title(const Document& doc, const Group& group) {
  if (doc.material_name) return *doc.material_name;
  std::string name = common::trim_unicode(group.name);
  return name.empty() ? doc.id : name;
}

// Takes the first kept document whose material name is set and non-blank, trimmed. Otherwise it
// falls back to the group name as stored, untrimmed and possibly empty.
std::string supply_material_name(const std::vector<Document>& kept, const Group& group) {
  for (const auto& d : kept)
    if (d.material_name && !common::is_blank_unicode(*d.material_name)) return common::trim_unicode(*d.material_name);
  return group.name;
}

// Makes one record per kept document, in group order and then document order. The external id is
// derived once per group and copied into each record.
Result<std::vector<ExportSectionItem>> collect_section_items(const CatalogueReads& reads,
                                                             const std::string& section_id) {
  std::vector<ExportSectionItem> items;
  auto s = for_each_exported_group(
      reads, section_id,
      [&](const Group& group, const std::string& folder, std::vector<Document>& kept) -> common::Status {
        std::string external_id = external_id_of(folder);
        for (auto& d : kept) {
          auto files = files_of(reads, d);
          if (!files) return fail(files.error());
          // The title is computed before the record is built, because the initializer below moves
          // d.id away and the title may fall back to that id.
          std::string title = item_title(d, group);
          // The kept documents belong to this walk, so their texts are moved into the record;
          // page_count is copied.
          items.push_back(ExportSectionItem{
              .quobel_id = std::move(d.id),
              .group_id = group.id,
              .external_id = external_id,
              .folder_path = folder,
              .files = std::move(*files),
              .document_type = std::move(d.doc_type),
              .document_number = std::move(d.doc_number),
              .document_title = std::move(title),
              .document_date = std::move(d.doc_date_from),
              .organization = std::move(d.organization),
              .pages_count = d.page_count,
          });
        }
        return {};
      });
  // A failure from a read or from files_of inside the emitter arrives here, and the items
  // collected so far are discarded.
  if (!s) return fail(s.error());
  return items;
}

namespace {

// Makes one supply per exported materials group with at least one verified document, each carrying
// those documents in read order.
Result<std::vector<ExportSupply>> collect_supplies(const CatalogueReads& reads) {
  std::vector<ExportSupply> supplies;
  auto s = for_each_exported_group(
      reads, std::string(kMaterialsSection),
      [&](const Group& group, const std::string& folder, std::vector<Document>& kept) -> common::Status {
        // The supplier falls back to the group's organization only when no supplier is set; a set
        // but blank supplier is kept as it is.
        ExportSupply supply{
            .quobel_supply_id = group.id,
            .external_id = external_id_of(folder),
            .folder_path = folder,
            .material_name = supply_material_name(kept, group),
            .category = group.material_category,
            .received_date = group.received_date,
            .volume = group.volume,
            .unit = group.unit,
            .supplier = group.supplier ? group.supplier : group.organization,
            .note = group.note,
            .documents = {},
        };
        supply.documents.reserve(kept.size());
        for (auto& d : kept) {
          auto files = files_of(reads, d);
          if (!files) return fail(files.error());
          supply.documents.push_back(ExportSupplyDocument{
              .quobel_id = std::move(d.id),
              .files = std::move(*files),
              .document_type = std::move(d.doc_type),
              .document_number = std::move(d.doc_number),
              .document_date = std::move(d.doc_date_from),
              .document_date_to = std::move(d.doc_date_to),
              .pages_count = d.page_count,
              .organization = std::move(d.organization),
              .manufacturer = std::move(d.manufacturer),
              .batch_number = std::move(d.batch_number),
              .gost_tu = std::move(d.gost_tu),
          });
        }
        supplies.push_back(std::move(supply));
        return {};
      });
  if (!s) return fail(s.error());
  return supplies;
}

// Same walk over the working documentation section. The document number becomes the cipher and the
// document title becomes the sheet title.
Result<std::vector<ExportWorkingItem>> collect_working_items(const CatalogueReads& reads) {
  std::vector<ExportWorkingItem> items;
  auto s = for_each_exported_group(
      reads, std::string(kWorkingSection),
      [&](const Group& group, const std::string& folder, std::vector<Document>& kept) -> common::Status {
        std::string external_id = external_id_of(folder);
        for (auto& d : kept) {
          auto files = files_of(reads, d);
          if (!files) return fail(files.error());
          // Computed before the record is built, because the initializer moves d.id away and the
          // title may fall back to it.
          std::string title = item_title(d, group);
          items.push_back(ExportWorkingItem{
              .quobel_id = std::move(d.id),
              .group_id = group.id,
              .external_id = external_id,
              .folder_path = folder,
              .files = std::move(*files),
              .cipher = std::move(d.doc_number),
              .sheet_title = std::move(title),
              .sheet_number = std::move(d.sheet_number),
              .revision = std::move(d.revision_number),
              .production_date = std::move(d.doc_date_from),
              .pages_count = d.page_count,
          });
        }
        return {};
      });
  if (!s) return fail(s.error());
  return items;
}

}  // namespace

// Sections are built in the order supplies, schemes, protocols, working documentation. The first
// failure returns its error, and the later sections are never read.
Result<ExportRoot> build_export_root(const CatalogueReads& reads, std::string generated_at) {
  ExportRoot root;
  root.generated_at = std::move(generated_at);
  auto supplies = collect_supplies(reads);
  if (!supplies) return fail(supplies.error());
  root.supplies = std::move(*supplies);
  auto schemes = collect_section_items(reads, std::string(kSchemesSection));
  if (!schemes) return fail(schemes.error());
  root.schemes = std::move(*schemes);
  auto protocols = collect_section_items(reads, std::string(kProtocolsSection));
  if (!protocols) return fail(protocols.error());
  root.protocols = std::move(*protocols);
  auto working = collect_working_items(reads);
  if (!working) return fail(working.error());
  root.working_documentation = std::move(*working);
  return root;
}

// The store's reads are bound to the same connection the transaction is opened on.
Result<ExportRoot> collect_export_data(common::sql::Connection& conn) {
  return collect_export_data(conn, store_reads(conn));
}

Result<ExportRoot> collect_export_data(common::sql::Connection& conn, const CatalogueReads& reads) {
  std::string generated_at = common::utc_now_text();
  // One read transaction: without it a document moved between two groups while the export reads
  // could show in both or in neither.
  return common::sql::with_transaction(
      conn, [&]() -> Result<ExportRoot> { return build_export_root(reads, std::move(generated_at)); });
}

}  // namespace project_export
