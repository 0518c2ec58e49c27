#pragma once
// Smart-import records as plain values: the batch, its page candidates, the document and supply
// drafts, the composition the user edits, and the small results of the batch run and the update
// check. Their JSON writers live in smart_import_json.hpp.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace records {

using OptText = std::optional<std::string>;

// One page of a smart-import batch (a row of smart_page_candidates).
struct SmartPageCandidate {
  std::string id;
  std::string batch_id;
  std::string source_file_name;
  int32_t source_file_index = 0;
  int32_t source_page_num = 0;
  std::string stored_path;
  bool is_pdf = false;
  std::optional<int64_t> file_size;
  OptText recognition_json;  // the stored PageRecognition text, passed through as text
  OptText page_role;
  std::optional<double> confidence;
  std::string created_at;

  friend bool operator==(const SmartPageCandidate&, const SmartPageCandidate&) = default;
};

struct SmartBatch {
  std::string id;
  std::string section_id;
  std::string status;  // prepared, recognizing, recognized, composed, confirmed, discarded
  OptText source_summary;
  OptText document_kind;
  std::optional<double> document_kind_confidence;
  std::vector<std::string> document_kind_reason_codes;
  std::optional<int32_t> source_page_count;
  std::string created_at;
  std::string updated_at;

  friend bool operator==(const SmartBatch&, const SmartBatch&) = default;
};

struct SmartSupplyDraft {
  std::string id;
  std::string batch_id;
  std::vector<std::string> document_draft_ids;
  OptText metadata_json;  // written as one JSON string, never parsed here
  std::optional<double> confidence;
  std::vector<std::string> warnings;
  int32_t sort_order = 0;

  friend bool operator==(const SmartSupplyDraft&, const SmartSupplyDraft&) = default;
};

struct SmartDocumentDraft {
  std::string id;
  std::string batch_id;
  OptText primary_page_candidate_id;
  std::vector<std::string> page_candidate_ids;
  OptText metadata_json;  // a stored PageRecognition text, written as one JSON string
  std::optional<double> confidence;
  std::vector<std::string> warnings;
  int32_t sort_order = 0;

  friend bool operator==(const SmartDocumentDraft&, const SmartDocumentDraft&) = default;
};

struct SmartBatchComposition {
  std::string batch_id;
  std::string section_id;
  std::vector<SmartSupplyDraft> supplies;
  std::vector<SmartDocumentDraft> documents;
  std::vector<SmartPageCandidate> candidates;
  std::vector<std::string> confirmed_group_ids;
  std::vector<std::string> confirmed_document_ids;

  friend bool operator==(const SmartBatchComposition&, const SmartBatchComposition&) = default;
};

struct SmartBatchRecognitionResult {
  std::string batch_id;
  bool paused = false;
  uint64_t recognized_count = 0;
  uint64_t total = 0;
};

struct UpdateCheckResult {
  std::string current_version;
  OptText latest_version;
  bool update_available = false;
  std::string download_url;
};

// Where import_files puts what it imports.
enum class UploadIntent { OneGroup, EachFile, Inbox };

}  // namespace records
