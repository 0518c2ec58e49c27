/*
 * Tests the table-driven column helpers: an array of Column entries maps each SQL column name to a
 * record member, or to a custom read/bind pair, and from that one array the helpers derive the
 * column name list, a prefixed list, the INSERT statement, row binding and row reading. Records
 * are written and read through an in-memory database. A table of edge values checks read_row
 * against a hand-written strict reader column by column, and query_one and query_optional are
 * checked for single values, missing rows and SQL errors.
 */
#include "common/sql_columns.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

namespace {

using common::sql::Column;
using common::sql::Connection;
using common::sql::Statement;

// Mixes required and optional members of several kinds, so both plain and nullable reads are
// exercised.
struct Row {
  std::string name;
  std::optional<std::string> note;
  bool flag = false;
  int32_t small = 0;
  std::optional<int64_t> big;
  std::optional<double> ratio;
};

// Entry order is the column order: the INSERT placeholders ?1 to ?6 and the read positions follow
// it.
inline constexpr Column<Row> kRow[] = {
    {"name", &Row::name},   {"note", &Row::note}, {"flag", &Row::flag},
    {"small", &Row::small}, {"big", &Row::big},   {"ratio", &Row::ratio},
};

// Opens a fresh in-memory database per test; the table's columns have no declared types, so SQLite
// keeps each value in the storage class it was given, and a failed open or create is thrown to
// fail the test.
Connection open_memory() {
  auto conn = Connection::open(":memory:");
  if (!conn) throw std::runtime_error(conn.error());
  if (auto made = conn->exec("CREATE TABLE t (name, note, flag, small, big, ratio)"); !made)
    throw std::runtime_error(made.error());
  return std::move(*conn);
}

TEST(SqlColumns, OneTableGivesTheListsTheReaderAndTheBinder) {
  // Being usable in a static_assert, column_names is built at compile time from the array's names.
  static_assert(common::sql::column_names<kRow> == "name, note, flag, small, big, ratio");
  EXPECT_EQ(common::sql::column_list<Row>(kRow, "t."), "t.name, t.note, t.flag, t.small, t.big, t.ratio");
  EXPECT_EQ(common::sql::insert_sql<Row>("t", kRow),
            "INSERT INTO t (name, note, flag, small, big, ratio) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");

  Connection conn = open_memory();
  // 1 << 40 does not fit in 32 bits, so big needs the 64-bit bind; the Cyrillic name checks that
  // text round-trips as UTF-8.
  const Row written{"Паспорт", std::nullopt, true, -7, int64_t{1} << 40, 0.5};
  auto insert = Statement::prepare(conn, common::sql::insert_sql<Row>("t", kRow));
  ASSERT_TRUE(insert);
  ASSERT_TRUE(common::sql::bind_row<Row>(*insert, kRow, written));
  ASSERT_TRUE(insert->run());

  // A leading 'x' column shifts the record's columns right by one, so read_row is given a start
  // index of 1.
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
  // 'seven' in small is the first column that cannot be read as int32; the 'x' in big would also
  // fail, but comes later.
  ASSERT_TRUE(conn.exec("INSERT INTO t VALUES ('a', NULL, 1, 'seven', 'x', NULL)"));
  auto select = Statement::prepare(conn, "SELECT " + std::string(common::sql::column_names<kRow>) + " FROM t");
  ASSERT_TRUE(select && *select->step());
  auto read = common::sql::read_row<Row>(*select, kRow);
  ASSERT_FALSE(read);
  auto small = select->i32(3);
  ASSERT_FALSE(small);
  // The read's error equals the plain i32 error for column 3, so read_row passes the column's own
  // error text through unchanged.
  EXPECT_EQ(read.error(), small.error());
}

// Every kind a column can be read as, and a column with a reader of its own.
struct Every {
  std::string text;
  std::optional<std::string> opt_text;
  bool flag = false;
  std::optional<bool> opt_flag;
  int32_t small = 0;
  std::optional<int32_t> opt_small;
  int64_t big = 0;
  std::optional<int64_t> opt_big;
  double ratio = 0;
  std::optional<double> opt_ratio;
  std::string custom;
};

// Reads the column as text and stores it wrapped in angle brackets; a read error gets a "custom: "
// prefix, so its failures can be told apart from the built-in reads.
common::Status read_custom(const Statement& row, int col, Every& into) {
  auto value = row.text(col);
  if (!value) return common::fail("custom: " + value.error());
  into.custom = "<" + *value + ">";
  return {};
}
// Binds custom as it is; only the reader adds the brackets.
common::Status bind_custom(Statement& st, int index, const Every& from) { return st.bind(index, from.custom); }

// clang-format off
inline constexpr Column<Every> kEvery[] = {
    {"text", &Every::text},   {"opt_text", &Every::opt_text},   {"flag", &Every::flag},
    {"opt_flag", &Every::opt_flag}, {"small", &Every::small}, {"opt_small", &Every::opt_small},
    {"big", &Every::big},     {"opt_big", &Every::opt_big},     {"ratio", &Every::ratio},
    {"opt_ratio", &Every::opt_ratio}, {"custom", common::sql::CustomColumn<Every>{read_custom, bind_custom}},
};
// clang-format on

auto fields(const Every& e) {
  // A tuple of every member, so two records compare with == and gtest prints the differing values.
  return std::make_tuple(e.text, e.opt_text, e.flag, e.opt_flag, e.small, e.opt_small, e.big, e.opt_big, e.ratio,
                         e.opt_ratio, e.custom);
}

// What the strict reads give column by column: the values, or the first refusal's error.
common::Result<Every> read_strictly(const Statement& row, int first) {
  Every out;
  int col = first;
  for (const auto& column : kEvery) {
    // Custom entries run their own reader; member entries go through read_value with the member's
    // own type, so an optional member takes the nullable read.
    common::Status read = std::visit(
        [&](auto member) -> common::Status {
          if constexpr (std::is_same_v<decltype(member), common::sql::CustomColumn<Every>>) {
            return member.read(row, col, out);
          } else {
            auto value = common::sql::read_value<std::remove_cvref_t<decltype(out.*member)>>(row, col);
            if (!value) return common::fail(value.error());
            out.*member = *value;
            return {};
          }
        },
        column.member);
    // The first failing column ends the read.
    if (!read) return common::fail(read.error());
    // One column per entry, so when the row is shorter than the array the first column past its
    // end decides the result.
    ++col;
  }
  return out;
}

// A row is read into its record exactly as the strict reads read each column: the same values
// where they read it, the same refusal where they refuse it, whatever odd value a column holds.
TEST(SqlColumns, ARowReadsAsTheStrictReadsOfItsColumns) {
  // clang-format off
  const std::vector<std::string> row = {"'Паспорт'", "NULL", "1",   "NULL", "-7",
                                        "NULL",      "42",   "NULL", "0.5", "NULL", "'x'"};
  // Each case puts an edge value in one column (an index into row; -1 keeps the row as it is):
  // wrong storage classes, text made invalid UTF-8 by CAST of a blob, the int32 bounds and one
  // past each, integers past 2^53, and reals in integer columns.
  const std::vector<std::pair<int, const char*>> cases = {
      {-1, ""},  // the row as it is
      {0, "5"}, {0, "NULL"}, {0, "CAST(x'ff' AS TEXT)"}, {0, "''"}, {0, "x'00'"}, {0, "'a\"b\\c'"},
      {1, "'есть'"}, {1, "CAST(x'd0' AS TEXT)"}, {1, "1.5"},
      {2, "0"}, {2, "-1"}, {2, "1.5"}, {2, "NULL"}, {2, "'1'"},
      {3, "0"}, {3, "7"}, {3, "'x'"},
      {4, "2147483647"}, {4, "-2147483648"}, {4, "2147483648"}, {4, "-2147483649"}, {4, "1.0"}, {4, "'1'"},
      {4, "NULL"},
      {5, "270"}, {5, "2147483648"}, {5, "'x'"}, {5, "0.5"},
      {6, "9007199254740993"}, {6, "2.5"}, {6, "'abc'"}, {6, "NULL"},
      {7, "-9223372036854775808"}, {7, "x'01'"},
      {8, "3"}, {8, "'0.5'"}, {8, "NULL"}, {8, "1e308"},
      {9, "2.25"}, {9, "9007199254740993"}, {9, "'y'"},
      {10, "NULL"}, {10, "CAST(x'e282' AS TEXT)"},
  };
  // clang-format on
  auto conn = Connection::open(":memory:");
  ASSERT_TRUE(conn);
  for (const auto& [column, value] : cases) {
    std::vector<std::string> values = row;
    if (column >= 0) values[static_cast<size_t>(column)] = value;
    std::string list;
    // Joins the values with ", " into one select list.
    for (const auto& v : values) list += (list.empty() ? "" : ", ") + v;
    const std::string shown = std::to_string(column) + " = " + value;
    // From the first column and, after one more in front, from the second; and from one further
    // on, where the row ends before the record's last column.
    for (const int first : {0, 1, 2}) {
      // For first 1 and 2 a 0 column goes in front; from 2 the eleven entries run one column past
      // the end of the twelve-column row.
      auto st = Statement::prepare(*conn, "SELECT " + std::string(first ? "0, " : "") + list);
      ASSERT_TRUE(st) << st.error();
      ASSERT_TRUE(st->step().value_or(false)) << shown;
      auto read = common::sql::read_row<Every>(*st, kEvery, first);
      auto strict = read_strictly(*st, first);
      // Both must agree on success; values are compared only when both read, and error texts only
      // when both refused.
      ASSERT_EQ(static_cast<bool>(read), static_cast<bool>(strict)) << shown << " from " << first;
      if (strict) EXPECT_EQ(fields(*read), fields(*strict)) << shown << " from " << first;
      else EXPECT_EQ(read.error(), strict.error()) << shown << " from " << first;
    }
  }
}

TEST(SqlColumns, OneValueQueries) {
  Connection conn = open_memory();
  ASSERT_TRUE(conn.exec("INSERT INTO t (name, small) VALUES ('a', 3), ('b', 5)"));
  EXPECT_EQ(*common::sql::query_one<int64_t>(conn, "SELECT COUNT(*) FROM t"), 2);
  EXPECT_EQ(*common::sql::query_one<int32_t>(conn, "SELECT MAX(small) FROM t WHERE name <> ?1", std::string("b")), 3);
  // MAX over no rows still yields one row holding NULL, so an optional result type reads it as
  // nullopt instead of failing.
  EXPECT_EQ(*common::sql::query_one<std::optional<int32_t>>(conn, "SELECT MAX(small) FROM t WHERE name = 'z'"),
            std::nullopt);
  EXPECT_EQ(*common::sql::query_optional<std::string>(conn, "SELECT name FROM t WHERE small = ?1", 5), "b");
  // query_optional gives nullopt when no row comes back, where query_one fails with "Query
  // returned no rows".
  EXPECT_EQ(*common::sql::query_optional<std::string>(conn, "SELECT name FROM t WHERE small = ?1", 9), std::nullopt);

  auto none = common::sql::query_one<std::string>(conn, "SELECT name FROM t WHERE small = 9");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Query returned no rows");
  // A text value read as int64 fails the strict read.
  auto wrong = common::sql::query_one<int64_t>(conn, "SELECT name FROM t WHERE small = 3");
  ASSERT_FALSE(wrong);
  auto bad = common::sql::query_one<int64_t>(conn, "SELECT missing_column FROM t");
  ASSERT_FALSE(bad);
  // Errors from preparing carry SQLite's own message.
  EXPECT_EQ(bad.error(), "no such column: missing_column");
}

}  // namespace
