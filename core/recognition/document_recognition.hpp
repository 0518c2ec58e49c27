#pragma once
// Recognition of a saved document, in the steps the command layer runs between its locks:
// gather the document under the database lock, read the page files, talk to the service with no
// lock held, then store the result under the database lock again.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/http_client.hpp"
#include "common/result.hpp"
#include "common/secret_store.hpp"
#include "common/sqlite.hpp"
#include "core/recognition/service_settings.hpp"
#include "core/records/catalogue.hpp"

namespace recognition {

inline constexpr std::string_view kDocumentNotFound = "Document not found";
inline constexpr std::string_view kTokenNeeded = "Для распознавания нужен токен доступа. Добавьте его в настройках.";
inline constexpr std::string_view kNothingRecognized = "Failed to recognize document";

struct DocumentToRecognize {
  records::Document document;
  std::vector<records::DocumentPage> pages;  // by page number
  std::string section_id;
};

// The section of the document's group; no group, or a group that no longer exists, gives the
// materials section.
common::Result<std::string> document_section_id(common::sql::Connection& conn, const records::Document& document);

// Under the database lock.
common::Result<DocumentToRecognize> gather_document(common::sql::Connection& conn, std::string_view document_id);

// Every page file as a data URL, in order; the first that cannot be read fails with its text.
common::Result<std::vector<std::string>> read_page_data_urls(std::string_view project_root,
                                                             const std::vector<records::DocumentPage>& pages);

struct RecognitionServices {
  common::http::Client& client;
  common::secrets::SecretStore& secrets;
  const ServiceSettings& settings;
  std::function<std::optional<std::string>()> workplace_code;  // never waits
};

struct RecognizedDocument {
  records::Document document;                // changed in memory; updated_at as read
  std::optional<std::string> material_name;  // the merged metadata's, for the group's new name
};

// One request per page, strictly in order; the first failed exchange fails the whole run. With no
// lock held. Each data URL becomes its request's body in its own buffer (no copy of megabytes).
common::Result<RecognizedDocument> recognize_pages(const RecognitionServices& services,
                                                   const DocumentToRecognize& target,
                                                   std::vector<std::string> data_urls);

// Under the database lock: renames the document's group after the material (when both exist),
// then updates the document row.
common::Status store_recognized_document(common::sql::Connection& conn, const RecognizedDocument& recognized);

}  // namespace recognition
