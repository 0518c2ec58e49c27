#pragma once
// A fault sweep: an operation run again and again with the 1st, 2nd, 3rd ... call of one kind of
// file-system work failing, for every kind, until the operation no longer reaches that call; and
// the same with the 1st, 2nd, 3rd ... row written to the database failing. Every run must either
// succeed or leave the contents it is judged by as they were.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "common/fs.hpp"
#include "common/result.hpp"
#include "common/sqlite.hpp"

namespace testsupport {

struct FileOpName {
  common::fs::Op op;
  const char* name;
};
inline constexpr FileOpName kFileOps[] = {{common::fs::Op::Mkdir, "mkdir"},   {common::fs::Op::Copy, "copy"},
                                          {common::fs::Op::Rename, "rename"}, {common::fs::Op::Remove, "remove"},
                                          {common::fs::Op::Read, "read"},     {common::fs::Op::Write, "write"},
                                          {common::fs::Op::Sync, "sync"}};
// No operation here makes this many calls of one kind; a sweep that gets this far is stuck.
inline constexpr int kMostFileCalls = 200;

// Runs `operation` on the state `lay_out` makes, once per failing call, for every kind of call;
// a failed run must leave `contents()` as it was before the run.
template <class Contents>
void sweep_file_faults(const std::function<void()>& lay_out, const std::function<Contents()>& contents,
                       const std::function<common::Status()>& operation) {
  int faults_reached = 0;
  for (const auto& [op, name] : kFileOps) {
    for (int n = 1;; ++n) {
      ASSERT_LT(n, kMostFileCalls) << name;
      lay_out();
      const Contents before = contents();
      common::fs::FaultyFileSystem faulty;
      common::Status done;
      {
        common::fs::ScopedFileSystem scoped(faulty);
        faulty.fail_nth(op, n);
        done = operation();
      }
      if (faulty.calls(op) < n) {
        // The operation no longer reaches the n-th call: it ran without a fault and must succeed.
        EXPECT_TRUE(done) << name << " #" << n << " unreached, yet: " << done.error();
        break;
      }
      ++faults_reached;
      if (!done) {
        EXPECT_EQ(contents(), before) << "failed " << name << " #" << n << ": " << done.error();
      }
    }
  }
  // An operation that reaches no file-system call at all would pass the sweep unseen.
  EXPECT_GT(faults_reached, 0);
}

// While alive, the Nth row the connection inserts, updates or deletes (in any table of the
// database, counted from 1 once armed) fails as a full disk or a broken journal would make it:
// each table has temporary triggers calling back here, which raise an abort at that row.
class RowFaults {
 public:
  explicit RowFaults(common::sql::Connection& conn) : conn_(conn) {
    sqlite3_create_function(conn_.raw(), "quobel_row_fault", 0, SQLITE_UTF8, this, &RowFaults::hit, nullptr, nullptr);
    std::vector<std::string> tables;
    auto st = common::sql::Statement::prepare(
        conn_,
        "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
        "AND sql NOT LIKE 'CREATE VIRTUAL%'");
    while (st && st->step().value_or(false)) tables.push_back(st->text(0).value_or(""));
    for (const auto& table : tables)
      for (const char* event : {"INSERT", "UPDATE", "DELETE"}) {
        const std::string name = "quobel_fault_" + table + "_" + event;
        triggers_.push_back(name);
        (void)conn_.exec("CREATE TEMP TRIGGER \"" + name + "\" BEFORE " + event + " ON main.\"" + table +
                         "\" BEGIN SELECT RAISE(ABORT, 'boom') WHERE quobel_row_fault(); END");
      }
  }
  ~RowFaults() {
    for (const auto& name : triggers_) (void)conn_.exec("DROP TRIGGER IF EXISTS temp.\"" + name + "\"");
    sqlite3_create_function(conn_.raw(), "quobel_row_fault", 0, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr);
  }
  RowFaults(const RowFaults&) = delete;
  RowFaults& operator=(const RowFaults&) = delete;

  // Counts from here on; the nth row fails.
  void fail_nth(int n) {
    fail_at_ = n;
    calls_ = 0;
  }
  int calls() const { return calls_; }

 private:
  static void hit(sqlite3_context* context, int, sqlite3_value**) {
    auto* self = static_cast<RowFaults*>(sqlite3_user_data(context));
    const bool fail = self->fail_at_ > 0 && ++self->calls_ == self->fail_at_;
    sqlite3_result_int(context, fail ? 1 : 0);
  }
  common::sql::Connection& conn_;
  std::vector<std::string> triggers_;
  int fail_at_ = 0;
  int calls_ = 0;
};

// No operation here writes this many rows; a sweep that gets this far is stuck.
inline constexpr int kMostRowWrites = 400;

// Runs `operation` on the state `lay_out` makes, once per failing row write; a failed run must
// leave `contents()` as it was before the run.
template <class Contents>
void sweep_row_faults(common::sql::Connection& conn, const std::function<void()>& lay_out,
                      const std::function<Contents()>& contents, const std::function<common::Status()>& operation) {
  int faults_reached = 0;
  for (int n = 1;; ++n) {
    ASSERT_LT(n, kMostRowWrites);
    lay_out();
    const Contents before = contents();
    common::Status done;
    int calls = 0;
    {
      RowFaults faults(conn);
      faults.fail_nth(n);
      done = operation();
      calls = faults.calls();
    }
    if (calls < n) {
      EXPECT_TRUE(done) << "row #" << n << " unreached, yet: " << done.error();
      break;
    }
    ++faults_reached;
    if (!done) {
      EXPECT_EQ(contents(), before) << "failed row #" << n << ": " << done.error();
    }
  }
  // An operation that writes no row would pass the sweep unseen.
  EXPECT_GT(faults_reached, 0);
}

}  // namespace testsupport
