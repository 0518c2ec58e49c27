#include "common/sql_columns.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace {

using common::sql::Column;
using common::sql::Connection;
using common::sql::Statement;

struct Row {
  std::string name;
  std::optional<std::string> note;
  bool flag = false;
  int32_t small = 0;
  std::optional<int64_t> big;
  std::optional<double> ratio;
};

inline constexpr Column<Row> kRow[] = {
    {"name", &Row::name}, {"note", &Row::note},   {"flag", &Row::flag},
    {"small", &Row::small}, {"big", &Row::big}, {"ratio", &Row::ratio},
};

Connection open_memory() {
  auto conn = Connection::open(":memory:");
  if (!conn) throw std::runtime_error(conn.error());
  if (auto made = conn->exec("CREATE TABLE t (name, note, flag, small, big, ratio)"); !made)
    throw std::runtime_error(made.error());
  return std::move(*conn);
}

TEST(SqlColumns, OneTableGivesTheListsTheReaderAndTheBinder) {
  static_assert(common::sql::column_names<kRow> == "name, note, flag, small, big, ratio");
  EXPECT_EQ(common::sql::column_list<Row>(kRow, "t."), "t.name, t.note, t.flag, t.small, t.big, t.ratio");
  EXPECT_EQ(common::sql::insert_sql<Row>("t", kRow),
            "INSERT INTO t (name, note, flag, small, big, ratio) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");

  Connection conn = open_memory();
  const Row written{"Паспорт", std::nullopt, true, -7, int64_t{1} << 40, 0.5};
  auto insert = Statement::prepare(conn, common::sql::insert_sql<Row>("t", kRow));
  ASSERT_TRUE(insert);
  ASSERT_TRUE(common::sql::bind_row<Row>(*insert, kRow, written));
  ASSERT_TRUE(insert->run());

  auto select = Statement::prepare(conn, "SELECT 'x', " + std::string(common::sql::column_names<kRow>) + " FROM t");
  ASSERT_TRUE(select && *select->step());
  auto read = common::sql::read_row<Row>(*select, kRow, 1);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->name, "Паспорт");
  EXPECT_FALSE(read->note);
  EXPECT_TRUE(read->flag);
  EXPECT_EQ(read->small, -7);
  EXPECT_EQ(read->big, int64_t{1} << 40);
  EXPECT_EQ(read->ratio, 0.5);
}

// The reads stay strict: the first column that does not convert decides the error.
TEST(SqlColumns, TheFirstBadColumnEndsTheRead) {
  Connection conn = open_memory();
  ASSERT_TRUE(conn.exec("INSERT INTO t VALUES ('a', NULL, 1, 'seven', 'x', NULL)"));
  auto select = Statement::prepare(conn, "SELECT " + std::string(common::sql::column_names<kRow>) + " FROM t");
  ASSERT_TRUE(select && *select->step());
  auto read = common::sql::read_row<Row>(*select, kRow);
  ASSERT_FALSE(read);
  auto small = select->i32(3);
  ASSERT_FALSE(small);
  EXPECT_EQ(read.error(), small.error());
}

TEST(SqlColumns, OneValueQueries) {
  Connection conn = open_memory();
  ASSERT_TRUE(conn.exec("INSERT INTO t (name, small) VALUES ('a', 3), ('b', 5)"));
  EXPECT_EQ(*common::sql::query_one<int64_t>(conn, "SELECT COUNT(*) FROM t"), 2);
  EXPECT_EQ(*common::sql::query_one<int32_t>(conn, "SELECT MAX(small) FROM t WHERE name <> ?1", std::string("b")), 3);
  EXPECT_EQ(*common::sql::query_one<std::optional<int32_t>>(conn, "SELECT MAX(small) FROM t WHERE name = 'z'"),
            std::nullopt);
  EXPECT_EQ(*common::sql::query_optional<std::string>(conn, "SELECT name FROM t WHERE small = ?1", 5), "b");
  EXPECT_EQ(*common::sql::query_optional<std::string>(conn, "SELECT name FROM t WHERE small = ?1", 9), std::nullopt);

  auto none = common::sql::query_one<std::string>(conn, "SELECT name FROM t WHERE small = 9");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Query returned no rows");
  auto wrong = common::sql::query_one<int64_t>(conn, "SELECT name FROM t WHERE small = 3");
  ASSERT_FALSE(wrong);
  auto bad = common::sql::query_one<int64_t>(conn, "SELECT missing_column FROM t");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "no such column: missing_column");
}

}  // namespace
