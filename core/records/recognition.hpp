#pragma once
// What the recognition service says about pages and documents, and the page recognition that the
// smart import keeps. Plain values; their JSON readers and writers live in recognition_json.hpp.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace records {

using OptText = std::optional<std::string>;

// The recognised content of one page as the smart import stores it and the front end edits it.
// A default-constructed value is "the empty recognition": everything absent, no warnings.
struct PageRecognition {
  OptText page_role;
  OptText document_type;
  OptText document_number;
  OptText document_date_from;
  OptText document_date_to;
  OptText material_name;
  OptText issuer_organization;
  OptText manufacturer;
  OptText customer;
  OptText batch_number;
  OptText gost_tu;
  OptText sheet_number;
  OptText revision_number;
  OptText page_number_hint;
  std::optional<bool> is_continuation;
  std::optional<bool> is_appendix;
  std::optional<int32_t> rotation;
  std::optional<double> confidence;
  std::vector<std::string> warnings;

  friend bool operator==(const PageRecognition&, const PageRecognition&) = default;
};

// The service's reading of one page image: the same fields under the same keys. Read from the
// service's reply (or built by the batch run) and then kept as the page's recognition.
using PageMetadata = PageRecognition;

// Metadata of one page of a saved document, as the service returns it.
struct DocumentMetadata {
  OptText document_type;
  OptText document_number;
  OptText document_date;
  OptText document_date_from;
  OptText document_date_to;
  OptText material_name;
  OptText issuer_organization;
  OptText customer;
  OptText sheet_number;
  OptText revision_number;

  friend bool operator==(const DocumentMetadata&, const DocumentMetadata&) = default;
};

// Document fields of the service's analysis of a whole PDF.
struct DocumentPreflightMetadata {
  OptText document_type;
  OptText document_number;
  OptText document_date_from;
  OptText document_date_to;
  OptText material_name;
  OptText issuer_organization;
  OptText manufacturer;
  OptText customer;
  OptText batch_number;
  OptText gost_tu;
  OptText sheet_number;
  OptText revision_number;

  friend bool operator==(const DocumentPreflightMetadata&, const DocumentPreflightMetadata&) = default;
};

// The service's analysis of a multi-page PDF: one document or a packet.
struct DocumentPreflightResponse {
  std::string classification;
  std::optional<double> confidence;
  std::optional<int32_t> page_count;
  OptText title;
  std::optional<DocumentPreflightMetadata> metadata;
  std::vector<std::string> warnings;      // empty when the reply has none
  std::vector<std::string> reason_codes;  // empty when the reply has none
  OptText raw_response;

  friend bool operator==(const DocumentPreflightResponse&, const DocumentPreflightResponse&) = default;
};

}  // namespace records
