#pragma once
// How the metadata the service found on the pages of a saved document becomes the document's
// fields: page metadata merged (the earliest page that carries a field decides it), then mapped
// (type vocabulary, dates, issuer by section).
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/records/catalogue.hpp"
#include "core/records/recognition.hpp"

namespace recognition {

using records::kMaterialsSection;

records::DocumentMetadata merge_document_metadata(const std::optional<records::DocumentMetadata>& accumulated,
                                                  const records::DocumentMetadata& next);

// A single "document_date" cut into from and to: dashes made "-", the year letter "г" removed,
// dotted dates (over 7 bytes, two full stops) kept; none kept gives the trimmed text as from.
std::pair<records::OptText, records::OptText> split_document_date(std::string_view date);

// Fills doc_type, doc_number, the dates, material_name, sheet_number, revision_number and, by the
// section, manufacturer or organization. A field whose source is absent becomes absent.
void apply_recognized_metadata(records::Document& document, std::string_view section_id,
                               const records::DocumentMetadata& metadata);

}  // namespace recognition
