#include "core/catalogue/relaxed_sync.hpp"

#include <string>

namespace catalogue {

namespace {

// Yields the first column of the first row. It is absent when preparing or stepping fails, when
// there is no row, or when the column is not an integer.
std::optional<int64_t> read_pragma(common::sql::Connection& conn, const char* pragma) {
  auto st = common::sql::Statement::prepare(conn, pragma);
  if (st && st->step().value_or(false)) {
    if (auto value = st->i64(0)) return *value;
  }
  return std::nullopt;
}

}  // namespace

RelaxedSync::RelaxedSync(common::sql::Connection& conn) : conn_(conn) {
  previous_ = read_pragma(conn_, "PRAGMA synchronous");
  if (previous_) (void)conn_.exec("PRAGMA synchronous=NORMAL");
  // Example: an interval of 1000 pages is raised to 16384 and restored to 1000. Zero or 20000
  // stays unchanged, and the reset keeps the destructor from writing it back.
  previous_checkpoint_ = read_pragma(conn_, "PRAGMA wal_autocheckpoint");
  // Zero (never) or a longer interval is left as it is.
  if (previous_checkpoint_ && *previous_checkpoint_ > 0 && *previous_checkpoint_ < kImportCheckpointPages)
    (void)conn_.exec("PRAGMA wal_autocheckpoint=" + std::to_string(kImportCheckpointPages));
  else previous_checkpoint_.reset();
}

RelaxedSync::~RelaxedSync() {
  if (previous_checkpoint_) (void)conn_.exec("PRAGMA wal_autocheckpoint=" + std::to_string(*previous_checkpoint_));
  // Writes back the stored integer, such as synchronous=2, since the value was read as a number.
  if (previous_) (void)conn_.exec("PRAGMA synchronous=" + std::to_string(*previous_));
}

}  // namespace catalogue
