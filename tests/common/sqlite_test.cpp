/*
 * Tests the SQLite wrapper: opening a Connection and running several statements with exec,
 * preparing a Statement, binding by 1-based index, stepping rows and strict typed column reads,
 * the connection's statement cache, and with_transaction. Failures come back as Result values
 * holding SQLite's own message text, and the tests compare those texts exactly. Each test opens
 * its own database, in memory or in a temporary folder, so no state carries over between tests.
 */
#include "common/sqlite.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <limits>
#include <stdexcept>

#include "tests/support/temp_folder.hpp"

namespace {

using common::sql::Connection;
using common::sql::Statement;
using common::sql::Type;

// Throws rather than asserting because it returns a value, which gtest's ASSERT macros cannot do.
Connection open_memory() {
  auto conn = Connection::open(":memory:");
  if (!conn) throw std::runtime_error(conn.error());
  return std::move(*conn);
}

// Row count of a table; a failed prepare or a missing row throws, which gtest reports as a failure
// of the test.
int64_t count(Connection& conn, const char* table) {
  auto st = Statement::prepare(conn, std::string("SELECT count(*) FROM ") + table);
  if (!st || !*st->step()) throw std::runtime_error("count failed");
  return *st->i64(0);
}

TEST(Connection, OpenSettingsAndErrors) {
  testsupport::TempDir dir;
  auto conn = Connection::open((dir / "a.db").string());
  ASSERT_TRUE(conn);
  auto st = Statement::prepare(*conn, "PRAGMA busy_timeout");
  ASSERT_TRUE(st && *st->step());
  // Opening sets a busy timeout of 5000 milliseconds, so a locked database is retried for that
  // long before a call fails.
  EXPECT_EQ(*st->i64(0), 5000);

  // The parent folder does not exist, so the open fails with SQLite's message.
  auto missing = Connection::open((dir / "no" / "a.db").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "unable to open database file");

  // exec runs the statements in order and stops at the first that fails.
  auto bad = conn->exec("CREATE TABLE t (x); SELEKT 1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "near \"SELEKT\": syntax error");
  EXPECT_EQ(count(*conn, "t"), 0);  // statements before the failing one ran
  auto prep = Statement::prepare(*conn, "SELECT * FROM nope");
  ASSERT_FALSE(prep);
  EXPECT_EQ(prep.error(), "no such table: nope");
}

TEST(Statement, BindsInOrderAndStepsRows) {
  auto conn = open_memory();
  ASSERT_TRUE(conn.exec("CREATE TABLE t (a, b, c, d, e)"));
  std::optional<std::string> none;
  // execute binds its trailing arguments to ?1, ?2 and on in order; the empty optional binds NULL.
  ASSERT_TRUE(common::sql::execute(conn, "INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5)", std::string("Бетон"), int64_t{-7},
                                   2.5, true, none));
  // changes reports the rows touched by the last statement.
  EXPECT_EQ(conn.changes(), 1);
  auto st = Statement::prepare(conn, "SELECT a, b, c, d, e FROM t");
  ASSERT_TRUE(st);
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(*st->text(0), "Бетон");
  EXPECT_EQ(*st->i64(1), -7);
  EXPECT_EQ(*st->f64(2), 2.5);
  // true was stored as an integer and reads back as a boolean.
  EXPECT_EQ(*st->boolean(3), true);
  EXPECT_EQ(*st->opt_text(4), std::nullopt);
  EXPECT_EQ(st->column_name(2), "c");
  // Running out of rows gives false, not an error.
  EXPECT_FALSE(*st->step());

  auto extra = Statement::prepare(conn, "SELECT ?1");
  ASSERT_TRUE(extra);
  // Binding past the statement's parameter count fails with SQLite's range message.
  auto b = extra->bind(2, int64_t{1});
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error(), "column index out of range");

  // execute also reports errors from preparing.
  auto dup = common::sql::execute(conn, "INSERT INTO t (a) SELECT 1 FROM nowhere");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error(), "no such table: nowhere");
}

// A kept statement: the same one again once given back, reset with its bindings cleared (no read
// left open), another one while it is out, and SQLite's text for SQL that does not prepare.
TEST(CachedStatement, IsKeptResetAndLentToOneUserAtATime) {
  testsupport::TempDir dir;
  const std::string file = (dir / "a.db").string();
  auto conn = Connection::open(file);
  ASSERT_TRUE(conn);
  // WAL mode lets a second connection write while this one is open; the TRUNCATE checkpoint below
  // reports 0 only if no read is left open on the log.
  ASSERT_TRUE(conn->exec("PRAGMA journal_mode=WAL; CREATE TABLE t (x); INSERT INTO t VALUES (1), (2), (3)"));
  const char* sql = "SELECT x FROM t WHERE x >= ?1 ORDER BY x";
  sqlite3_stmt* first = nullptr;
  {
    auto st = conn->cached(sql);
    ASSERT_TRUE(st) << st.error();
    first = (*st)->raw();
    ASSERT_TRUE((*st)->bind(1, int64_t{2}));
    ASSERT_TRUE(*(*st)->step());  // left part way through
    EXPECT_EQ(*(*st)->i64(0), 2);
    // While the first is lent out, the cache gives a separate statement for the same SQL, so one
    // statement never has two users.
    auto other = conn->cached(sql);
    ASSERT_TRUE(other);
    EXPECT_NE((*other)->raw(), first);
  }
  // Given back reset: another connection can write and checkpoint the whole log.
  auto writer = Connection::open(file);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->exec("INSERT INTO t VALUES (4)"));
  auto checkpoint = Statement::prepare(*writer, "PRAGMA wal_checkpoint(TRUNCATE)");
  ASSERT_TRUE(checkpoint && *checkpoint->step());
  EXPECT_EQ(*checkpoint->i64(0), 0);  // not blocked by a reader

  auto again = conn->cached(sql);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->raw(), first);  // the last one given back
  EXPECT_FALSE(sqlite3_stmt_busy((*again)->raw()));
  // Bindings were cleared: ?1 is NULL and no row compares >= NULL.
  EXPECT_FALSE(*(*again)->step());

  // The cache passes SQLite's prepare error through.
  auto bad = conn->cached("SELECT * FROM nope");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "no such table: nope");
}

TEST(Statement, StrictReadsByStorageClass) {
  auto conn = open_memory();
  // CAST(x'ff' AS TEXT) gives a text value that is not valid UTF-8.
  auto st = Statement::prepare(conn,
                               "SELECT 42 AS i, 2.5 AS r, 'Текст' AS t, x'00ff' AS b, NULL AS n, 2147483648 AS big, "
                               "-2147483648 AS small, CAST(x'ff' AS TEXT) AS bad");
  ASSERT_TRUE(st && *st->step());
  enum Col { I, R, T, B, N, Big, Small, Bad };
  EXPECT_EQ(st->column_type(I), Type::Integer);
  EXPECT_EQ(st->column_type(B), Type::Blob);

  // Which reader accepts which column.
  struct Case {
    const char* reader;
    std::function<bool(int)> read;
    std::vector<int> accepted;
  } cases[] = {
      {"text", [&](int c) { return st->text(c).has_value(); }, {T}},
      {"opt_text", [&](int c) { return st->opt_text(c).has_value(); }, {T, N}},
      {"i64", [&](int c) { return st->i64(c).has_value(); }, {I, Big, Small}},
      {"opt_i64", [&](int c) { return st->opt_i64(c).has_value(); }, {I, N, Big, Small}},
      {"i32", [&](int c) { return st->i32(c).has_value(); }, {I, Small}},
      {"opt_i32", [&](int c) { return st->opt_i32(c).has_value(); }, {I, N, Small}},
      {"f64", [&](int c) { return st->f64(c).has_value(); }, {I, R, Big, Small}},
      {"opt_f64", [&](int c) { return st->opt_f64(c).has_value(); }, {I, R, N, Big, Small}},
      {"boolean", [&](int c) { return st->boolean(c).has_value(); }, {I, Big, Small}},
      {"opt_boolean", [&](int c) { return st->opt_boolean(c).has_value(); }, {I, N, Big, Small}},
      {"blob", [&](int c) { return st->blob(c).has_value(); }, {T, B, Bad}},
  };
  for (const auto& c : cases)
    for (int col = I; col <= Bad; ++col) {
      // Every column not listed for a reader must be refused by it.
      bool expected = std::find(c.accepted.begin(), c.accepted.end(), col) != c.accepted.end();
      EXPECT_EQ(c.read(col), expected) << c.reader << " column " << col;
    }

  EXPECT_EQ(st->text(I).error(), "Invalid column type Integer at index: 0, name: i");
  EXPECT_EQ(st->i64(N).error(), "Invalid column type Null at index: 4, name: n");
  // 2147483648 is one past the int32 maximum, while -2147483648 in Small still fits.
  EXPECT_EQ(st->i32(Big).error(), "Integer 2147483648 out of range at index 5");
  EXPECT_EQ(st->text(Bad).error(), "Conversion error from type Text at index: 7, invalid utf-8 sequence");
  // An index past the last column is refused with its own message.
  EXPECT_EQ(st->text(99).error(), "Invalid column index: 99");
  // f64 widens an integer column to a double.
  EXPECT_EQ(*st->f64(I), 42.0);
  EXPECT_EQ(*st->blob(B), std::string("\0\xff", 2));
}

// Each test gets a fresh in-memory database with foreign keys on, a child table whose key check is
// deferred to commit, and a trigger that aborts any insert of 'boom' into t.
class StoreTransaction : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(conn.exec(
        "PRAGMA foreign_keys=ON;"
        "CREATE TABLE parent (id TEXT PRIMARY KEY);"
        "CREATE TABLE child (id TEXT, parent_id TEXT REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"
        "CREATE TABLE t (x);"
        "CREATE TRIGGER boom BEFORE INSERT ON t WHEN new.x = 'boom' BEGIN SELECT RAISE(ABORT, 'boom'); END;"));
  }
  // Inserts one value into t; inserting 'boom' fails through the trigger.
  common::Status insert(const char* x) { return common::sql::execute(conn, "INSERT INTO t VALUES (?1)", x); }
  Connection conn = open_memory();
};

TEST_F(StoreTransaction, CommitsWhenTheBodySucceeds) {
  // with_transaction hands back the body's result, and in_transaction is true while the body runs.
  auto r = common::sql::with_transaction(conn, [&]() -> common::Result<int> {
    EXPECT_TRUE(conn.in_transaction());
    if (auto st = insert("a"); !st) return common::fail(st.error());
    return 7;
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 7);
  EXPECT_FALSE(conn.in_transaction());
  EXPECT_EQ(count(conn, "t"), 1);
}

// Each body inserts 'a' before failing, so a count of 0 afterwards shows the rollback undid work
// the body had done.
TEST_F(StoreTransaction, RollsBackOnEveryKindOfFailure) {
  struct Case {
    const char* what;
    std::function<common::Status()> body;
    const char* error;
  } cases[] = {
      // clang-format off
      {"body error", [&] { (void)insert("a"); return insert("boom"); }, "boom"},
      {"guard text", [&]() -> common::Status { (void)insert("a"); return common::fail("Group not found: M-1"); },
       "Group not found: M-1"},
      {"exception", [&]() -> common::Status { (void)insert("a"); throw std::runtime_error("thrown"); }, "thrown"},
      // clang-format on
      {"failed commit",
       [&] {
         (void)insert("a");
         // The insert itself succeeds because the key check is deferred; the commit then fails,
         // and the transaction is still rolled back.
         return common::sql::execute(conn, "INSERT INTO child VALUES ('c', 'no parent')");
       },
       "FOREIGN KEY constraint failed"},
      {"nested",
       [&] {
         (void)insert("a");
         // The inner with_transaction cannot begin while the outer one is open, and its error
         // becomes the outer result.
         return common::sql::with_transaction(conn, [&] { return insert("b"); });
       },
       "cannot start a transaction within a transaction"},
  };
  for (const auto& c : cases) {
    // A thrown exception does not escape; its message becomes the error text.
    auto st = common::sql::with_transaction(conn, c.body);
    ASSERT_FALSE(st) << c.what;
    EXPECT_EQ(st.error(), c.error) << c.what;
    EXPECT_FALSE(conn.in_transaction()) << c.what;
    EXPECT_EQ(count(conn, "t"), 0) << c.what;
    // child stays empty too, which covers the failed-commit case.
    EXPECT_EQ(count(conn, "child"), 0) << c.what;
  }
}

}  // namespace
