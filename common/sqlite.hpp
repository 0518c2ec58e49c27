#pragma once
// Thin RAII wrapper over the SQLite C API. Errors are SQLite's own display texts
// (sqlite3_errmsg); column reads are strict about storage classes, so a row holding the wrong
// kind of value is a read error rather than a silently converted value.
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/crash_point.hpp"
#include "common/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace common::sql {

class CachedStatement;

class Connection {
 public:
  Connection();
  explicit Connection(sqlite3* db);
  ~Connection();
  Connection(Connection&& o) noexcept;
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  static constexpr int kBusyTimeoutMs = 5000;
  // Read-write, created when missing, URI names accepted, no internal mutex; busy timeout
  // kBusyTimeoutMs and extended result codes on.
  static Result<Connection> open(const std::string& path);
  // How long a statement waits for another connection's lock before failing as busy.
  void set_busy_timeout(int ms);
  // Runs every statement of the batch once; rows are ignored.
  Status exec(std::string_view sql);
  std::string errmsg() const;
  bool in_transaction() const;  // not in autocommit mode
  int64_t changes() const;
  void close();
  sqlite3* raw() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }

  // The statement of `sql`, prepared on its first use and kept by the connection for the next
  // one: a read run once per group or per document then costs its rows, not a parse each time.
  // For fixed SQL texts only (one kept statement per text). The handle gives the statement back,
  // reset and its bindings cleared, when it goes, and must not outlive the connection; the same
  // text asked for again while a handle is out gets a statement of its own.
  Result<CachedStatement> cached(std::string_view sql);

 private:
  struct StatementCache;
  sqlite3* db_ = nullptr;
  std::unique_ptr<StatementCache> cache_;
};

// Whether `error` is SQLite's text for a lock that another connection held past the busy timeout
// (SQLITE_BUSY and its extended codes): the one failure that trying again later may mend.
bool is_busy(std::string_view error);

enum class Type { Integer, Real, Text, Blob, Null };
const char* type_name(Type t);  // "Integer", "Real", "Text", "Blob", "Null"

class Statement {
 public:
  Statement() = default;
  ~Statement();
  Statement(Statement&& o) noexcept : db_(o.db_), stmt_(std::exchange(o.stmt_, nullptr)) {}
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  static Result<Statement> prepare(const Connection& conn, std::string_view sql);

  // Parameters are 1-based, as ?1, ?2 in the SQL text.
  Status bind(int index, std::string_view text);
  Status bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Status bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Status bind(int index, int64_t number);
  Status bind(int index, int number) { return bind(index, static_cast<int64_t>(number)); }
  Status bind(int index, bool flag) { return bind(index, static_cast<int64_t>(flag ? 1 : 0)); }
  Status bind(int index, double number);
  Status bind_null(int index);
  template <class T>
  Status bind(int index, const std::optional<T>& maybe) {
    return maybe ? bind(index, *maybe) : bind_null(index);
  }
  // Binds each argument in order to ?1, ?2, …
  template <class... Args>
  Status bind_all(const Args&... args) {
    int i = 0;
    Status st;
    ((st ? (st = bind(++i, args), 0) : 0), ...);
    return st;
  }

  // true: a row is ready; false: done.
  Result<bool> step();
  // Steps until done (a statement that writes).
  Status run();
  void reset();

  int column_count() const;
  Type column_type(int col) const;
  std::string column_name(int col) const;

  // Strict reads; the error is the read error of that column.
  // clang-format off
  Result<std::string> text(int col) const;                  // TEXT only, valid UTF-8
  Result<std::optional<std::string>> opt_text(int col) const;  // NULL or TEXT
  Result<int64_t> i64(int col) const;                       // INTEGER only
  Result<std::optional<int64_t>> opt_i64(int col) const;
  Result<int32_t> i32(int col) const;                       // INTEGER within 32 bits
  Result<std::optional<int32_t>> opt_i32(int col) const;
  Result<double> f64(int col) const;                        // REAL or INTEGER
  Result<std::optional<double>> opt_f64(int col) const;
  Result<bool> boolean(int col) const;                      // INTEGER, non-zero is true
  Result<std::optional<bool>> opt_boolean(int col) const;
  Result<std::string> blob(int col) const;                  // BLOB or TEXT bytes
  // clang-format on

  // The same reads without building an error: true where the strict read gives a value, which is
  // then in `into`; false where it would fail (`into` is then left in any state). Rows are read by
  // the thousand, and a value is then read straight into its place.
  bool read_plain(int col, std::string& into) const;
  bool read_plain(int col, std::optional<std::string>& into) const;
  bool read_plain(int col, int64_t& into) const;
  bool read_plain(int col, std::optional<int64_t>& into) const;
  bool read_plain(int col, int32_t& into) const;
  bool read_plain(int col, std::optional<int32_t>& into) const;
  bool read_plain(int col, double& into) const;
  bool read_plain(int col, std::optional<double>& into) const;
  bool read_plain(int col, bool& into) const;
  bool read_plain(int col, std::optional<bool>& into) const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  std::string invalid_type(int col) const;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// A statement lent by its connection's cache (Connection::cached); used as a Statement.
class CachedStatement {
 public:
  CachedStatement(CachedStatement&& o) noexcept;
  CachedStatement& operator=(CachedStatement&&) = delete;
  CachedStatement(const CachedStatement&) = delete;
  CachedStatement& operator=(const CachedStatement&) = delete;
  ~CachedStatement();

  Statement& operator*() { return statement_; }
  Statement* operator->() { return &statement_; }

 private:
  friend class Connection;
  CachedStatement(std::vector<Statement>* home, Statement statement) : home_(home), statement_(std::move(statement)) {}
  std::vector<Statement>* home_;  // the cache's idle statements of this text
  Statement statement_;
};

// Runs `sql` with the arguments bound in order and steps it to the end.
template <class... Args>
Status execute(const Connection& conn, std::string_view sql, const Args&... args) {
  auto st = Statement::prepare(conn, sql);
  if (!st) return fail(st.error());
  if (auto b = st->bind_all(args...); !b) return b;
  return st->run();
}

// Runs `body` between `begin` and "COMMIT". When the body fails, or COMMIT fails, a "ROLLBACK"
// follows if the connection is still inside a transaction (its failure is ignored) and the first
// error is the result. Transactions never nest: BEGIN inside one fails with SQLite's text.
template <class F>
auto run_transaction(Connection& conn, std::string_view begin, F&& body) -> decltype(body()) {
  using R = decltype(body());
  if (auto b = conn.exec(begin); !b) return R(fail(b.error()));
  auto rollback = [&] {
    if (conn.in_transaction()) (void)conn.exec("ROLLBACK");
  };
  R result = [&]() -> R {
    try {
      return body();
    } catch (const std::exception& e) {
      return R(fail(e.what()));
    }
  }();
  if (!result) {
    rollback();
    return result;
  }
  if (auto c = conn.exec("COMMIT"); !c) {
    rollback();
    return R(fail(c.error()));
  }
  crash_point();
  return result;
}

// A read transaction ("BEGIN DEFERRED"): one consistent view of the catalogue for several reads.
template <class F>
auto with_transaction(Connection& conn, F&& body) -> decltype(body()) {
  return run_transaction(conn, "BEGIN DEFERRED", std::forward<F>(body));
}

// A write transaction ("BEGIN IMMEDIATE"): the write lock is taken, waiting up to the busy
// timeout, before the first read. A deferred transaction that reads and then writes cannot wait
// for the lock (its snapshot would be stale) and fails at once with "database is locked"; and an
// id read under the write lock cannot be picked by another connection before the insert.
template <class F>
auto with_write_transaction(Connection& conn, F&& body) -> decltype(body()) {
  return run_transaction(conn, "BEGIN IMMEDIATE", std::forward<F>(body));
}

// The body inside the transaction already open on the connection, or else in a write transaction
// of its own: for a store function that allocates an id and inserts, called alone or as part of a
// larger change.
template <class F>
auto in_write_transaction(Connection& conn, F&& body) -> decltype(body()) {
  if (conn.in_transaction()) return body();
  return with_write_transaction(conn, std::forward<F>(body));
}

}  // namespace common::sql
