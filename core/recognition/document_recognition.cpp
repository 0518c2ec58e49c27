/*
 * Recognizes a stored document in stages. gather_document reads the document, its pages and its
 * section. read_page_data_urls loads each page file. recognize_pages sends one proxy request per
 * page and merges the metadata from the replies. store_recognized_document writes the outcome
 * back. The stages share only the values they return, and only the first and last use a database
 * connection.
 */
#include "core/recognition/document_recognition.hpp"

#include <filesystem>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/catalogue/document_pages.hpp"
#include "core/catalogue/document_updates.hpp"
#include "core/catalogue/documents.hpp"
#include "core/catalogue/groups.hpp"
#include "core/project/file_kinds.hpp"
#include "core/recognition/auth_token.hpp"
#include "core/recognition/document_metadata_mapping.hpp"
#include "core/recognition/proxy_exchange.hpp"
#include "core/records/recognition_json.hpp"

namespace recognition {

common::Result<std::string> document_section_id(common::sql::Connection& conn, const records::Document& document) {
  if (!document.group_id) return std::string(kMaterialsSection);
  auto group = catalogue::get_group(conn, *document.group_id);
  if (!group) return common::fail(group.error());
  // A group id whose row is gone falls back to the materials section rather than failing.
  if (!*group) return std::string(kMaterialsSection);
  return (*group)->section_id;
}

common::Result<DocumentToRecognize> gather_document(common::sql::Connection& conn, std::string_view document_id) {
  const std::string id(document_id);
  auto document = catalogue::get_document(conn, id);
  if (!document) return common::fail(document.error());
  if (!*document) return common::fail(std::string(kDocumentNotFound));
  auto pages = catalogue::list_document_pages(conn, id);
  if (!pages) return common::fail(pages.error());
  auto section = document_section_id(conn, **document);
  if (!section) return common::fail(section.error());
  return DocumentToRecognize{std::move(**document), std::move(*pages), std::move(*section)};
}

common::Result<std::vector<std::string>> read_page_data_urls(std::string_view project_root,
                                                             const std::vector<records::DocumentPage>& pages) {
  std::vector<std::string> urls;
  urls.reserve(pages.size());
  for (const auto& page : pages) {
    std::filesystem::path path(page.stored_path);
    // Relative stored paths are resolved against the project root; absolute ones are used as they
    // are.
    if (!path.is_absolute()) path = std::filesystem::path(project_root) / path;
    auto url = project::read_file_as_data_url(path);
    if (!url) return common::fail(url.error());
    urls.push_back(std::move(*url));
  }
  return urls;
}

common::Result<RecognizedDocument> recognize_pages(const RecognitionServices& services,
                                                   const DocumentToRecognize& target,
                                                   std::vector<std::string> data_urls) {
  // Checked once up front, so a missing or undecodable token fails before any page is sent; the
  // token is still reloaded for every page below.
  if (!has_auth_token(services.secrets)) return common::fail(std::string(kTokenNeeded));

  std::optional<records::DocumentMetadata> merged;
  std::vector<std::string> raw;
  std::optional<std::string> last_error;
  // Each page's request body is made in the wait for the reply to the page before it: its
  // fingerprint is a serial pass over megabytes, as long as a request to a near service. The sent
  // body is let go there too: giving megabytes back to the system costs a good part of such a
  // request.
  auto make_body = [&](std::size_t i) {
    const uint64_t h = request_fingerprint(target.section_id, data_urls[i]);
    std::string key = document_page_request_key(target.document.id, static_cast<uint32_t>(i + 1), h);
    return RequestBody(page_image_request(target.section_id, std::move(data_urls[i]), std::move(key), std::nullopt));
  };
  std::optional<RequestBody> next;
  RequestBody sent;
  for (std::size_t i = 0; i < data_urls.size(); ++i) {
    // Uses the body prepared during the previous page's wait when one exists; otherwise, as for
    // the first page, it is built here.
    RequestBody body = next ? std::move(*next) : make_body(i);
    next.reset();
    std::function<void()> make_next;
    if (i + 1 < data_urls.size())
      make_next = [&, i] {
        sent = RequestBody();
        next = make_body(i + 1);
      };
    auto token = load_auth_token(services.secrets);
    if (!token) return common::fail(token.error());
    // The workplace code is read for each page and appended to the prepared body, so a change
    // between pages is picked up without rebuilding the body.
    std::optional<std::string> code = services.workplace_code ? services.workplace_code() : std::nullopt;
    auto reply = post_proxy_body(services.client, services.settings, *token, body.key(), body.with_workplace_code(code),
                                 {}, std::move(make_next));
    // post_proxy_body hands the buffer back, and it is parked in sent so that it is released
    // during the next page's wait.
    sent = std::move(body);
    if (!reply) return common::fail(reply.error());

    const LlmResponse& llm = reply->llm_response;
    if (llm.raw_response) raw.push_back(*llm.raw_response);
    if (llm.metadata) {
      // Metadata that does not read as document metadata is passed over, not reported.
      if (auto value = metadata_value(*llm.metadata))
        if (auto page = records::document_metadata_from_value(*value)) merged = merge_document_metadata(merged, *page);
    }
    // Only the last service-reported error is kept, and it is used only when no page produced
    // metadata.
    if (llm.error) last_error = llm.error;
  }
  if (!merged) return common::fail(last_error.value_or(std::string(kNothingRecognized)));

  // material_name is kept apart so that the store step can rename the group after it.
  RecognizedDocument out{target.document, merged->material_name};
  apply_recognized_metadata(out.document, target.section_id, *merged);
  if (raw.empty()) {
    out.document.ocr_raw.reset();
  } else {
    std::string joined;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // Raw replies are joined with a blank line between pages; with none, any earlier ocr_raw is
      // cleared.
      if (i) joined += "\n\n";
      joined += raw[i];
    }
    out.document.ocr_raw = std::move(joined);
  }
  // Confidence is set to 1.0 for every recognized document.
  out.document.ocr_confidence = 1.0;
  out.document.status = "recognized";
  return out;
}

common::Status store_recognized_document(common::sql::Connection& conn, const RecognizedDocument& recognized) {
  const records::Document& d = recognized.document;
  if (d.group_id && recognized.material_name) {
    // The rename runs first; if it fails, the document row is not updated.
    if (auto renamed = catalogue::rename_group(conn, *d.group_id, *recognized.material_name); !renamed) return renamed;
  }
  return catalogue::update_document_record(conn, d);
}

}  // namespace recognition
