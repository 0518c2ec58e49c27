#pragma once
// JSON writers of the smart-import replies and of the two small results (batch run, update
// check). Compact, keys in declaration order, absent values and non-finite numbers as null.
#include <optional>
#include <string>
#include <vector>

#include "common/json_writer.hpp"
#include "core/records/smart_import.hpp"

namespace records {

// Appends the list as one array ("[]" when empty); used by the candidates reply and inside the
// composition.
void serialize_smart_page_candidates(const std::vector<SmartPageCandidate>& candidates, common::JsonWriter& out);
std::string smart_page_candidates_to_json(const std::vector<SmartPageCandidate>& candidates);

void serialize_smart_batch(const SmartBatch& batch, common::JsonWriter& out);
std::string smart_batch_to_json(const SmartBatch& batch);
std::string optional_smart_batch_to_json(const std::optional<SmartBatch>& batch);  // "null" when none
std::string smart_batches_to_json(const std::vector<SmartBatch>& batches);

void serialize_smart_supply_draft(const SmartSupplyDraft& draft, common::JsonWriter& out);
void serialize_smart_document_draft(const SmartDocumentDraft& draft, common::JsonWriter& out);
void serialize_smart_batch_composition(const SmartBatchComposition& composition, common::JsonWriter& out);
std::string smart_batch_composition_to_json(const SmartBatchComposition& composition);

std::string smart_batch_recognition_result_to_json(const SmartBatchRecognitionResult& result);
std::string update_check_result_to_json(const UpdateCheckResult& result);

}  // namespace records
