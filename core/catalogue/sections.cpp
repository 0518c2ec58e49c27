#include "core/catalogue/sections.hpp"

namespace db {

common::Result<std::vector<records::Section>> load_sections(common::sql::Connection& conn) {
  auto st = common::sql::Statement::prepare(conn, "SELECT id, name, sort_order FROM sections ORDER BY sort_order");
  if (!st) return common::fail(st.error());
  std::vector<records::Section> out;
  for (;;) {
    auto row = st->step();
    if (!row || !*row) break;  // a failing step ends the list with what was read
    auto id = st->text(0);
    auto name = st->text(1);
    auto order = st->i32(2);
    if (!id || !name || !order) continue;  // an unreadable row is left out
    out.push_back({std::move(*id), std::move(*name), *order});
  }
  return out;
}

}  // namespace db
