#pragma once
// Column tables for SQL rows. One list of (column, member) per record gives the SELECT list, the
// INSERT list with its placeholders, the row reader and the binder, so a record's columns are
// written down once. The kind a column is read as follows from the member it fills: TEXT for
// strings, INTEGER for whole numbers and flags, REAL (or INTEGER) for doubles; optional members
// also take NULL. Reads stay strict (see Statement): the first column that does not convert ends
// the read with its error.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "common/result.hpp"
#include "common/sqlite.hpp"

namespace common::sql {

// A column whose stored form is not the member's own (a JSON list in a text column, a number read
// forgivingly): its reader and binder are given.
template <class R>
struct CustomColumn {
  Status (*read)(const Statement& row, int col, R& into);
  Status (*bind)(Statement& st, int index, const R& from);
};

template <class R>
using ColumnMember =
    std::variant<std::string R::*, std::optional<std::string> R::*, bool R::*, std::optional<bool> R::*, int32_t R::*,
                 std::optional<int32_t> R::*, int64_t R::*, std::optional<int64_t> R::*, double R::*,
                 std::optional<double> R::*, CustomColumn<R>>;

template <class R>
struct Column {
  std::string_view name;
  ColumnMember<R> member;
};

template <class R>
using Columns = std::span<const Column<R>>;

// "a, b, c"; with a prefix ("d.") each name carries it.
template <class R>
std::string column_list(Columns<R> columns, std::string_view prefix = {}) {
  std::string out;
  for (const auto& column : columns) {
    if (!out.empty()) out += ", ";
    out += prefix;
    out += column.name;
  }
  return out;
}

// The same list as a constant, for a table known at compile time:
// column_names<kTable> is "a, b, c" with no work at run time.
template <auto& columns>
struct ColumnNames {
  static constexpr std::size_t size() {
    std::size_t n = 0;
    for (const auto& c : columns) n += c.name.size() + 2;
    return n - 2;
  }
  char text[size() + 1] = {};
  constexpr ColumnNames() {
    std::size_t at = 0;
    for (const auto& c : columns) {
      if (at != 0) {
        text[at++] = ',';
        text[at++] = ' ';
      }
      for (char ch : c.name) text[at++] = ch;
    }
  }
};
template <auto& columns>
inline constexpr ColumnNames<columns> kColumnNames{};
template <auto& columns>
inline constexpr std::string_view column_names{kColumnNames<columns>.text, ColumnNames<columns>::size()};

// "?1, ?2, …" for `count` parameters.
inline std::string placeholders(std::size_t count) {
  std::string out;
  for (std::size_t i = 1; i <= count; ++i) {
    if (i > 1) out += ", ";
    out += '?';
    out += std::to_string(i);
  }
  return out;
}

// "INSERT INTO table (a, b) VALUES (?1, ?2)"; bind with bind_row.
template <class R>
std::string insert_sql(std::string_view table, Columns<R> columns) {
  std::string out = "INSERT INTO ";
  out += table;
  out += " (";
  out += column_list(columns);
  out += ") VALUES (";
  out += placeholders(columns.size());
  out += ')';
  return out;
}

// One value of column `col`, read as its type asks.
template <class T>
Result<T> read_value(const Statement& row, int col) {
  if constexpr (std::is_same_v<T, std::string>) return row.text(col);
  else if constexpr (std::is_same_v<T, std::optional<std::string>>) return row.opt_text(col);
  else if constexpr (std::is_same_v<T, bool>) return row.boolean(col);
  else if constexpr (std::is_same_v<T, std::optional<bool>>) return row.opt_boolean(col);
  else if constexpr (std::is_same_v<T, int32_t>) return row.i32(col);
  else if constexpr (std::is_same_v<T, std::optional<int32_t>>) return row.opt_i32(col);
  else if constexpr (std::is_same_v<T, int64_t>) return row.i64(col);
  else if constexpr (std::is_same_v<T, std::optional<int64_t>>) return row.opt_i64(col);
  else if constexpr (std::is_same_v<T, double>) return row.f64(col);
  else if constexpr (std::is_same_v<T, std::optional<double>>) return row.opt_f64(col);
  else static_assert(sizeof(T) == 0, "no column reader for this type");
}

namespace detail {

// Every column straight into its member, or false at the first that the strict read would refuse.
template <class R>
bool read_row_plain(const Statement& row, Columns<R> columns, R& into, int first) {
  int col = first;
  for (const auto& column : columns) {
    const bool read = std::visit(
        [&](auto member) -> bool {
          if constexpr (std::is_same_v<decltype(member), CustomColumn<R>>)
            return static_cast<bool>(member.read(row, col, into));
          else return row.read_plain(col, into.*member);
        },
        column.member);
    if (!read) return false;
    ++col;
  }
  return true;
}

// Column by column through the strict reads, so a refusal carries that column's error.
template <class R>
Status read_row_strict(const Statement& row, Columns<R> columns, R& into, int first) {
  int col = first;
  for (const auto& column : columns) {
    Status read = std::visit(
        [&](auto member) -> Status {
          if constexpr (std::is_same_v<decltype(member), CustomColumn<R>>) {
            return member.read(row, col, into);
          } else {
            using T = std::remove_cvref_t<decltype(into.*member)>;
            auto value = read_value<T>(row, col);
            if (!value) return fail(std::move(value.error()));
            into.*member = std::move(*value);
            return {};
          }
        },
        column.member);
    if (!read) return read;
    ++col;
  }
  return {};
}

}  // namespace detail

// Reads the table's columns starting at result column `first` into `into`. A row that reads
// plainly costs no error text; any other row is read again strictly, for the first refusal's error.
template <class R>
Status read_row_into(const Statement& row, Columns<R> columns, R& into, int first = 0) {
  if (detail::read_row_plain(row, columns, into, first)) return {};
  return detail::read_row_strict(row, columns, into, first);
}

template <class R>
Result<R> read_row(const Statement& row, Columns<R> columns, int first = 0) {
  R out{};
  if (auto read = read_row_into(row, columns, out, first); !read) return fail(std::move(read.error()));
  return out;
}

// Binds the table's members of `record` to ?first, ?first+1, … in table order.
template <class R>
Status bind_row(Statement& st, Columns<R> columns, const R& record, int first = 1) {
  int index = first;
  for (const auto& column : columns) {
    Status bound = std::visit(
        [&](auto member) -> Status {
          if constexpr (std::is_same_v<decltype(member), CustomColumn<R>>) return member.bind(st, index, record);
          else return st.bind(index, record.*member);
        },
        column.member);
    if (!bound) return bound;
    ++index;
  }
  return {};
}

// The first column of the first row of `sql` with the arguments bound in order; none when the
// query gives no row.
template <class T, class... Args>
Result<std::optional<T>> query_optional(const Connection& conn, std::string_view sql, const Args&... args) {
  auto st = Statement::prepare(conn, sql);
  if (!st) return fail(st.error());
  if (auto b = st->bind_all(args...); !b) return fail(b.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<T>();
  auto value = read_value<T>(*st, 0);
  if (!value) return fail(value.error());
  return std::optional<T>(std::move(*value));
}

// The first column of the first row, for a query that always gives a row (an aggregate).
template <class T, class... Args>
Result<T> query_one(const Connection& conn, std::string_view sql, const Args&... args) {
  auto value = query_optional<T>(conn, sql, args...);
  if (!value) return fail(value.error());
  if (!*value) return fail("Query returned no rows");
  return std::move(**value);
}

}  // namespace common::sql
