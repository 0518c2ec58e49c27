#pragma once
// A savepoint around a smart-import store change of many statements.
#include <exception>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "common/sqlite.hpp"

namespace smart {

// "SAVEPOINT name" … "RELEASE name" around the body. It nests inside a caller's transaction; outside
// any it is a write transaction of its own ("BEGIN IMMEDIATE": a savepoint would begin a deferred
// one, which fails at once on another connection's lock instead of waiting the busy timeout), so a
// composition's many inserts are committed once instead of once each. When the body or the release
// fails, "ROLLBACK TO" and "RELEASE" undo what the body did (their failures are ignored) and the
// first error is the result.
template <class F>
auto with_savepoint(common::sql::Connection& conn, std::string_view name, F&& body) -> decltype(body()) {
  using R = decltype(body());
  if (!conn.in_transaction()) return common::sql::with_write_transaction(conn, std::forward<F>(body));
  const std::string savepoint(name);
  if (auto b = conn.exec("SAVEPOINT " + savepoint); !b) return R(common::fail(b.error()));
  auto undo = [&] {
    (void)conn.exec("ROLLBACK TO " + savepoint);
    (void)conn.exec("RELEASE " + savepoint);
  };
  R result = [&]() -> R {
    try {
      return body();
    } catch (const std::exception& e) {
      return R(common::fail(e.what()));
    }
  }();
  if (!result) {
    undo();
    return result;
  }
  if (auto r = conn.exec("RELEASE " + savepoint); !r) {
    undo();
    return R(common::fail(r.error()));
  }
  return result;
}

}  // namespace smart
