/*
 * Reads every section row in sort_order into records, through the shared column list of
 * records::columns::kSection.
 */
#include "core/catalogue/sections.hpp"

#include "core/records/catalogue_columns.hpp"

namespace catalogue {

common::Result<std::vector<records::Section>> load_sections(common::sql::Connection& conn) {
  // Built once on first call, since the column list is fixed.
  static const std::string sql = "SELECT " + common::sql::column_list<records::Section>(records::columns::kSection) +
                                 " FROM sections ORDER BY sort_order";
  auto st = common::sql::Statement::prepare(conn, sql);
  if (!st) return common::fail(st.error());
  std::vector<records::Section> out;
  for (;;) {
    auto row = st->step();
    // A step error discards every row read so far and fails the whole load.
    if (!row) return common::fail(row.error());
    if (!*row) break;
    auto section = common::sql::read_row<records::Section>(*st, records::columns::kSection);
    if (section) out.push_back(std::move(*section));  // an unreadable row is left out
  }
  return out;
}

}  // namespace catalogue
