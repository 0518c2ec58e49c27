#include "core/catalogue/groups.hpp"

#include <fmt/format.h>

#include "common/clock.hpp"
#include "common/text.hpp"
#include "core/catalogue/group_ids.hpp"

namespace db {

using common::fail;
using common::Result;
using common::Status;
using common::sql::Statement;
using records::Group;

namespace {

// Reads the fields shared by the record read and the counted read; `tail` is where created_at is.
Result<Group> read_columns(const Statement& row, int tail) {
  Group g;
#define QUOBEL_READ(field, expr)         \
  {                                      \
    auto v = (expr);                     \
    if (!v) return fail(v.error());      \
    g.field = std::move(*v);             \
  }
  QUOBEL_READ(id, row.text(0));
  QUOBEL_READ(section_id, row.text(1));
  QUOBEL_READ(name, row.text(2));
  QUOBEL_READ(is_incoming, row.boolean(3));
  QUOBEL_READ(folder_path, row.opt_text(4));
  QUOBEL_READ(supplier, row.opt_text(5));
  QUOBEL_READ(note, row.opt_text(6));
  QUOBEL_READ(material_category, row.opt_text(7));
  QUOBEL_READ(material_subtype, row.opt_text(8));
  QUOBEL_READ(organization, row.opt_text(9));
  QUOBEL_READ(received_date, row.opt_text(10));
  QUOBEL_READ(volume, row.opt_f64(11));
  QUOBEL_READ(unit, row.opt_text(12));
  if (tail == 14) QUOBEL_READ(doc_count, row.i64(13));
  QUOBEL_READ(created_at, row.text(tail));
  QUOBEL_READ(updated_at, row.text(tail + 1));
#undef QUOBEL_READ
  return g;
}

Result<std::optional<Group>> read_one(common::sql::Connection& conn, std::string_view clause,
                                      const std::string& a, const std::string* b = nullptr) {
  auto st = Statement::prepare(conn, fmt::format("SELECT {}\n{}", kGroupColumns, clause));
  if (!st) return fail(st.error());
  if (auto r = st->bind(1, a); !r) return fail(r.error());
  if (b) {
    if (auto r = st->bind(2, *b); !r) return fail(r.error());
  }
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<Group>();
  auto g = read_group_record(*st);
  if (!g) return fail(g.error());
  return std::optional<Group>(std::move(*g));
}

}  // namespace

Result<Group> read_group_record(const Statement& row) { return read_columns(row, 13); }
Result<Group> read_group_row(const Statement& row) { return read_columns(row, 14); }

Result<Group> read_incoming_group_row(const Statement& row) {
  Group g;
  auto id = row.text(0);
  if (!id) return fail(id.error());
  auto section = row.text(1);
  if (!section) return fail(section.error());
  auto name = row.text(2);
  if (!name) return fail(name.error());
  g.id = std::move(*id);
  g.section_id = std::move(*section);
  g.name = std::move(*name);
  g.is_incoming = true;
  return g;
}

Result<std::optional<Group>> get_group(common::sql::Connection& conn, const std::string& id) {
  return read_one(conn, "FROM groups WHERE id = ?1", id);
}

Result<std::optional<Group>> find_group_by_name(common::sql::Connection& conn, const std::string& section_id,
                                                const std::string& name) {
  return read_one(conn, "FROM groups WHERE section_id = ?1 AND name = ?2", section_id, &name);
}

Result<std::optional<Group>> find_incoming_group_by_name(common::sql::Connection& conn,
                                                         const std::string& section_id, const std::string& name) {
  return read_one(conn, "FROM groups WHERE section_id = ?1 AND name = ?2 AND is_incoming = 1", section_id, &name);
}

Result<std::vector<Group>> list_groups_with_counts(common::sql::Connection& conn, const std::string& section_id) {
  auto st = Statement::prepare(conn,
                               "SELECT g.id, g.section_id, g.name, g.is_incoming, g.folder_path, g.supplier, g.note,\n"
                               "g.material_category, g.material_subtype, g.organization, g.received_date,\n"
                               "g.volume, g.unit, COUNT(d.id) AS doc_count, g.created_at, g.updated_at\n"
                               "FROM groups g\n"
                               "LEFT JOIN documents d ON d.group_id = g.id\n"
                               "WHERE g.section_id = ?1\n"
                               "GROUP BY g.id\n"
                               "ORDER BY g.name");
  if (!st) return fail(st.error());
  if (auto b = st->bind(1, section_id); !b) return fail(b.error());
  std::vector<Group> out;
  for (;;) {
    auto row = st->step();
    if (!row || !*row) break;
    if (auto g = read_group_row(*st)) out.push_back(std::move(*g));
  }
  return out;
}

Result<Group> insert_group(common::sql::Connection& conn, const std::string& section_id, const std::string& name) {
  auto id = next_group_id(conn, section_id);
  if (!id) return fail(id.error());
  const std::string now = common::utc_now_text();
  auto done = common::sql::execute(
      conn,
      "INSERT INTO groups (id, section_id, name, is_incoming, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      *id, section_id, name, false, now, now);
  if (!done) return fail(done.error());
  Group g;
  g.id = std::move(*id);
  g.section_id = section_id;
  g.name = name;
  g.created_at = now;
  g.updated_at = now;
  return g;
}

Status update_group_record(common::sql::Connection& conn, const Group& g) {
  return common::sql::execute(conn,
                              "UPDATE groups SET name=?1, is_incoming=?2, folder_path=?3, supplier=?4, note=?5, "
                              "material_category=?6, material_subtype=?7, organization=?8, received_date=?9, "
                              "volume=?10, unit=?11, updated_at=?12 WHERE id=?13",
                              g.name, g.is_incoming, g.folder_path, g.supplier, g.note, g.material_category,
                              g.material_subtype, g.organization, g.received_date, g.volume, g.unit,
                              common::utc_now_text(), g.id);
}

Status rename_group(common::sql::Connection& conn, const std::string& id, const std::string& new_name) {
  std::string name = common::trim_unicode(new_name);
  if (name.empty()) return {};
  return common::sql::execute(conn, "UPDATE groups SET name=?1, updated_at=?2 WHERE id=?3", name,
                              common::utc_now_text(), id);
}

Status delete_group_record(common::sql::Connection& conn, const std::string& id) {
  return common::sql::execute(conn, "DELETE FROM groups WHERE id = ?1", id);
}

}  // namespace db
