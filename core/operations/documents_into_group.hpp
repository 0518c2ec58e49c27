#pragma once
// What copying and moving documents into a group both start from.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/catalogue/document_list_json.hpp"
#include "core/records/catalogue.hpp"

namespace operations {

// What of the chosen documents' rows is read: a copy needs them whole, a move only their groups.
enum class ChosenRows { Whole, Groups };

struct DocumentsIntoGroup {
  records::Group target;
  std::filesystem::path folder;                    // made, or assigned to a confirmed group, when missing
  std::vector<records::Document> docs;             // in the order of the ids (ChosenRows::Whole)
  std::vector<catalogue::DocumentGroupOf> groups;  // in the order of the ids (ChosenRows::Groups)
  int32_t first_sort_order = 0;                    // the first free position in the target group
  // The folder did not exist before this call: a failed copy or move takes it away again.
  bool made_folder = false;
};

// Removes the folder prepare_documents_into_group made, when it did and the folder is empty.
void remove_made_folder(const DocumentsIntoGroup& into);

// "No documents selected", "Group not found: {}", or the text of the step that failed.
common::Result<DocumentsIntoGroup> prepare_documents_into_group(common::sql::Connection& conn,
                                                                const std::filesystem::path& root,
                                                                const std::vector<std::string>& ids,
                                                                const std::string& target_group_id,
                                                                ChosenRows rows = ChosenRows::Whole);

}  // namespace operations
