/*
 * Splits chosen documents of incoming material groups into new incoming groups of one document
 * each, changing only catalogue rows. load_incoming_material_documents checks every id in order
 * with one reused statement. It fails on the first id that is not found or does not lie in an
 * incoming group of the materials section. split_into_single_document_supplies runs that check,
 * each group's creation and each document's reassignment inside one write transaction. Each new
 * group takes its name from single_document_supply_name.
 */
#include "core/operations/supply_split.hpp"

#include <fmt/format.h>

#include "common/text.hpp"
#include "core/catalogue/document_updates.hpp"
#include "core/catalogue/holding_groups.hpp"
#include "core/records/catalogue.hpp"

namespace operations {

using common::fail;
using common::Result;

namespace {

using records::kMaterialsSection;

// The file stem of the name's last path component: the part before its last dot ("archive.tar"
// of "archive.tar.gz"); a name whose only dot leads is all stem. None for "", "." and "..".
std::optional<std::string_view> file_stem(std::string_view name) {
  while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.remove_suffix(1);
  // Both slash kinds separate components, so "dir\\scan.pdf" gives "scan.pdf".
  if (auto cut = name.find_last_of("/\\"); cut != std::string_view::npos) name.remove_prefix(cut + 1);
  // Trailing separators are already stripped, so "/" and "//" also end here as empty.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const size_t dot = name.rfind('.');
  // In ".profile" the dot is at 0, so the whole name is the stem; "notes" has no dot and is
  // returned whole.
  if (dot == std::string_view::npos || dot == 0) return name;
  // Only the last dot cuts, so "archive.tar.gz" gives "archive.tar".
  return name.substr(0, dot);
}

}  // namespace

std::string single_document_supply_name(const std::string& document_id,
                                        const std::optional<std::string>& original_name) {
  if (original_name) {
    // A stem that is not valid UTF-8 falls back to the document id.
    if (auto stem = file_stem(*original_name); stem && common::is_valid_utf8(*stem)) {
      std::string trimmed = common::trim_unicode(*stem);
      // A stem of spaces trims to empty and falls back to the id: "  .pdf" has the stem "  ".
      if (!trimmed.empty()) return trimmed;
    }
  }
  return document_id;
}

Result<std::vector<IncomingDocument>> load_incoming_material_documents(common::sql::Connection& conn,
                                                                       const std::vector<std::string>& ids) {
  // An empty selection is an error, not an empty result.
  if (ids.empty()) return fail("No documents selected");
  // The LEFT JOIN keeps a document whose group row is missing, giving NULL section and flag. Such
  // a document is then reported as not incoming material rather than as not found.
  auto st = common::sql::Statement::prepare(conn,
                                            "SELECT d.id, d.original_name, g.section_id, g.is_incoming\n"
                                            "             FROM documents d\n"
                                            "             LEFT JOIN groups g ON d.group_id = g.id\n"
                                            "             WHERE d.id = ?1");
  if (!st) return fail(st.error());
  std::vector<IncomingDocument> out;
  out.reserve(ids.size());
  for (const auto& id : ids) {
    // The statement is reset before each bind, so one prepared statement serves every id.
    st->reset();
    if (auto b = st->bind(1, id); !b) return fail(b.error());
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) return fail(fmt::format("Document not found: {}", id));
    auto doc_id = st->text(0);
    if (!doc_id) return fail(doc_id.error());
    auto original_name = st->opt_text(1);
    if (!original_name) return fail(original_name.error());
    auto section = st->opt_text(2);
    if (!section) return fail(section.error());
    auto incoming = st->opt_boolean(3);
    if (!incoming) return fail(incoming.error());
    // Both values must be present and set. A document in a non-incoming group, in another section,
    // or in no group fails the whole load.
    if (!(*section && **section == kMaterialsSection && *incoming && **incoming))
      return fail("Selected documents must belong to incoming material supplies");
    out.emplace_back(std::move(*doc_id), std::move(*original_name));
  }
  return out;
}

Result<std::vector<records::Group>> split_into_single_document_supplies(common::sql::Connection& conn,
                                                                        const std::vector<std::string>& ids) {
  // The check runs inside the same transaction as the writes, so the state it checks is the state
  // the writes apply to.
  return common::sql::with_write_transaction(conn, [&]() -> Result<std::vector<records::Group>> {
    auto docs = load_incoming_material_documents(conn, ids);
    if (!docs) return fail(docs.error());
    std::vector<records::Group> groups;
    groups.reserve(docs->size());
    // Each document gets its group created and then is reassigned to it, so the returned groups
    // follow the order of the ids.
    for (const auto& [id, original_name] : *docs) {
      auto group = catalogue::create_incoming_group(conn, std::string(kMaterialsSection),
                                                    single_document_supply_name(id, original_name));
      if (!group) return fail(group.error());
      if (auto assigned = catalogue::assign_documents_to_group(conn, {id}, group->id); !assigned)
        return fail(assigned.error());
      groups.push_back(std::move(*group));
    }
    return groups;
  });
}

}  // namespace operations
