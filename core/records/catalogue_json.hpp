#pragma once
// JSON forms of the catalogue records: writers for replies, readers for the `doc` and `group`
// arguments. Writers append to a common::JsonWriter (keys in declaration order, null for absent
// values); readers take a parsed value and return the record or one error text.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/json_writer.hpp"
#include "common/result.hpp"
#include "core/records/catalogue.hpp"

namespace records {

// Document
inline constexpr std::size_t kDocumentFieldCount = 21;
void serialize_document(const Document& document, common::JsonWriter& out);
std::string document_to_json(const Document& document);
std::string documents_to_json(const std::vector<Document>& documents);
// Index 0..20 of the field named exactly `key`; kDocumentFieldCount for any other key.
std::size_t match_document_field(std::string_view key);
// Object, array, or "invalid type: ..., expected struct Document".
common::Result<Document> document_from_value(const nlohmann::json& value);

// Group
inline constexpr std::size_t kGroupFieldCount = 16;
void serialize_group(const Group& group, common::JsonWriter& out);
std::string group_to_json(const Group& group);
std::string groups_to_json(const std::vector<Group>& groups);
// Index 0..15 of the field named exactly `key`; kGroupFieldCount for any other key.
std::size_t match_group_field(std::string_view key);
common::Result<Group> group_from_value(const nlohmann::json& value);

// Section and DocumentPage: written only.
void serialize_section(const Section& section, common::JsonWriter& out);
std::string sections_to_json(const std::vector<Section>& sections);
void serialize_document_page(const DocumentPage& page, common::JsonWriter& out);
std::string document_pages_to_json(const std::vector<DocumentPage>& pages);

}  // namespace records
