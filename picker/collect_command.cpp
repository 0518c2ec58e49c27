/*
 * Runs one folder collection for the page. A process-wide claim stops a second run from starting.
 * Progress goes out as events, and anything they throw is swallowed. Word and Excel files become
 * PDFs through the platform's Office export, and the collector's result is answered as JSON.
 */
#include "picker/collect_command.hpp"

#include "core/collector/collect.hpp"
#include "core/collector/single_run.hpp"
#include "platform/office/office_export.hpp"

namespace picker {

namespace {

// A function-local static, so every call shares the one claim record and it is built on first use.
collector::SingleRun& collection_runs() {
  static collector::SingleRun runs;
  return runs;
}

collector::Outcome<std::filesystem::path> export_office(const std::filesystem::path& file,
                                                        const std::filesystem::path& temp_folder, size_t index,
                                                        collector::OfficeKind kind) {
  auto pdf = platform::office::office_to_pdf(
      file, temp_folder, index,
      kind == collector::OfficeKind::Word ? platform::office::Kind::Word : platform::office::Kind::Excel);
  if (!pdf) return collector::failure(pdf.error().message, pdf.error().cause);
  return *pdf;
}

}  // namespace

common::Result<std::string> run_collection(const std::string& folder, bool duplex,
                                           const std::optional<std::string>& output, const CollectEventFn& emit) {
  // The claim is kept in a local for the whole call, so it spans collect_pdf and the JSON
  // rendering.
  auto claim = collection_runs().try_claim();
  // A refused claim fails at once with the collector's busy text, and nothing is read or written.
  if (!claim) return common::fail(collector::kCollectionRunningText);
  collector::CollectHooks hooks;
  hooks.progress = [&emit](const collector::CollectProgress& p) {
    // The page may be gone; a lost progress event does not stop the collection.
    try {
      if (emit) emit(kCollectProgressEvent, collector::collect_progress_json(p));
    } catch (...) {
    }
  };
  hooks.office = export_office;
  auto result = collector::collect_pdf(collector::CollectRequest{folder, duplex, output}, hooks);
  if (!result) return common::fail(result.error().message);
  return collector::collect_result_json(*result);
}

}  // namespace picker
