#pragma once
// The connection's flushing settings relaxed for the length of a bulk import.
//
// While an import runs, its commits (one per batch of files) are not each flushed to the disk. Each
// copy (and its folder) is flushed before the commit of the row naming it, so a row that reaches the
// disk never names a file that did not; a power cut may lose the last files' rows, which leaves
// copies no row names, settled at the next open. The journal keeps the database consistent through a power cut;
// the connection's own setting returns afterwards, and its next commit flushes everything before it.
// For the same reason the journal is folded back into the database less often while the import
// runs: every fold flushes, and on a file system that orders data before metadata that flush also
// waits for the page files copied so far, which made the folds cost a quarter of a large import.
// The journal is bounded all the same, and the usual interval returns with the import's end.
#include <cstdint>
#include <optional>

#include "common/sqlite.hpp"

namespace catalogue {

class RelaxedSync {
 public:
  static constexpr int64_t kImportCheckpointPages = 16384;  // 64 MB of 4 KB pages

  explicit RelaxedSync(common::sql::Connection& conn);
  ~RelaxedSync();
  RelaxedSync(const RelaxedSync&) = delete;
  RelaxedSync& operator=(const RelaxedSync&) = delete;

 private:
  common::sql::Connection& conn_;
  std::optional<int64_t> previous_;
  std::optional<int64_t> previous_checkpoint_;
};

}  // namespace catalogue
