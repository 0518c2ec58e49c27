#pragma once
// The recognition of a prepared smart batch, file by file: files already recognised are only
// reported, multi-page PDFs are looked at as a whole first, the balance is checked before scans
// are spent, each page goes through the page step, a pause is honoured between files and pages,
// and every step is reported as "smart-progress". Whatever stops it, the batch stays resumable:
// recognitions stored so far stay stored and a later run skips those pages without a request.
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "core/records/smart_import.hpp"
#include "core/smart/run/run_context.hpp"

namespace smart::run {

inline constexpr std::string_view kBatchNotFound = "Batch not found: ";

common::Result<records::SmartBatchRecognitionResult> run_smart_batch_recognition(const RunServices& services,
                                                                                 RunState& state,
                                                                                 const std::string& batch_id);

}  // namespace smart::run
