#pragma once
// What `collect_build` does: one folder collected into one PDF, its progress sent to the page
// as "collect-progress" events, Word and Excel files exported through the Office stand-in.
#include <functional>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace picker {

inline constexpr const char* kCollectProgressEvent = "collect-progress";

using CollectEventFn = std::function<void(const std::string& name, const std::string& payload_json)>;

// Answers the result record as JSON, or the outermost message of the failure. A second call while
// one runs is refused at once: two runs could write the same output.
common::Result<std::string> run_collection(const std::string& folder, bool duplex,
                                           const std::optional<std::string>& output, const CollectEventFn& emit);

}  // namespace picker
