#pragma once
// A fault sweep: an operation run again and again with the 1st, 2nd, 3rd ... call of one kind of
// file-system work failing, for every kind, until the operation no longer reaches that call.
// Every run must either succeed or leave the contents it is judged by as they were.
#include <gtest/gtest.h>

#include <functional>

#include "common/fs.hpp"
#include "common/result.hpp"

namespace testsupport {

struct FileOpName {
  common::fs::Op op;
  const char* name;
};
inline constexpr FileOpName kFileOps[] = {
    {common::fs::Op::Mkdir, "mkdir"},   {common::fs::Op::Copy, "copy"}, {common::fs::Op::Rename, "rename"},
    {common::fs::Op::Remove, "remove"}, {common::fs::Op::Read, "read"}, {common::fs::Op::Write, "write"},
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

}  // namespace testsupport
