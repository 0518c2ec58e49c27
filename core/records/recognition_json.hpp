#pragma once
// JSON forms of the recognition records: readers for the service's replies (page metadata,
// document metadata, PDF preflight), the reader of the `recognition` command argument, the
// stored text of a page recognition and its value inside "smart-progress" events.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/json_writer.hpp"
#include "common/result.hpp"
#include "core/records/page_recognition_text.hpp"
#include "core/records/recognition.hpp"

namespace records {

// PageRecognition
inline constexpr std::size_t kPageRecognitionFieldCount = 19;
// Index 0..18 of the field named exactly `key`; kPageRecognitionFieldCount for any other key.
std::size_t match_page_recognition_field(std::string_view key);
common::Result<PageRecognition> page_recognition_from_value(const nlohmann::json& value);
// The stored text: the 19 keys in declaration order, compact.
void serialize_page_recognition(const PageRecognition& recognition, common::JsonWriter& out);
std::string serialize_page_recognition(const PageRecognition& recognition);
// An in-memory object value with the 19 keys (sorted, as every in-memory object is); the
// "recognition" member of a "smart-progress" payload.
nlohmann::json page_recognition_to_value(const PageRecognition& recognition);

// PageMetadata (reply of page recognition)
std::size_t match_page_metadata_field(std::string_view key);  // 19 for any other key
common::Result<PageMetadata> page_metadata_from_value(const nlohmann::json& value);
void serialize_page_metadata(const PageMetadata& metadata, common::JsonWriter& out);

// DocumentMetadata (reply of document recognition)
std::size_t match_document_metadata_field(std::string_view key);  // 10 for any other key
common::Result<DocumentMetadata> document_metadata_from_value(const nlohmann::json& value);
void serialize_document_metadata(const DocumentMetadata& metadata, common::JsonWriter& out);

// DocumentPreflightMetadata and DocumentPreflightResponse (reply of the PDF preflight)
std::size_t match_document_preflight_metadata_field(std::string_view key);  // 12 for any other key
common::Result<DocumentPreflightMetadata> document_preflight_metadata_from_value(const nlohmann::json& value);
// null gives none; anything else is read as above.
common::Result<std::optional<DocumentPreflightMetadata>> optional_document_preflight_metadata_from_value(
    const nlohmann::json& value);
std::size_t match_document_preflight_response_field(std::string_view key);  // 8 for any other key
common::Result<DocumentPreflightResponse> document_preflight_response_from_value(const nlohmann::json& value);
void serialize_document_preflight_response(const DocumentPreflightResponse& response, common::JsonWriter& out);

}  // namespace records
