/*
 * Maps rows of the groups table to Group records and writes them back. Single-group lookups go
 * through read_one, which prepares a fresh statement from kGroupColumns and the caller's FROM
 * clause and reads at most one row with read_group_record. The section listing instead keeps a
 * cached statement and reads each row with read_group_row, whose extra trailing column is the
 * document count. insert_group takes its key from next_group_id and inserts the row in the same
 * write transaction; the updates and the delete are single statements.
 */
#include "core/catalogue/groups.hpp"

#include <fmt/format.h>

#include <span>

#include "common/clock.hpp"
#include "common/text.hpp"
#include "core/catalogue/group_ids.hpp"

namespace catalogue {

using common::fail;
using common::Result;
using common::Status;
using common::sql::Statement;
using records::Group;

namespace {

// id, section_id, name: what an incoming group is known by.
constexpr std::span<const common::sql::Column<Group>> kIncomingGroup = std::span(records::columns::kGroup).first(3);

// The clause is appended after the column list and must begin with FROM. ?1 is bound to a, and ?2
// to *b only when b is given. Only the first row is read, so with several matches the query
// decides which one comes back; a row that fails to read is an error, not an absent group.
Result<std::optional<Group>> read_one(common::sql::Connection& conn, std::string_view clause, const std::string& a,
                                      const std::string* b = nullptr) {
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

Result<Group> read_group_record(const Statement& row) {
  return common::sql::read_row<Group>(row, records::columns::kGroup);
}

Result<Group> read_group_row(const Statement& row) {
  auto g = read_group_record(row);
  if (!g) return g;
  // The count is the column right after the group columns: with kGroup's 15 columns at 0..14, it
  // is read at 15. A failed count read fails the whole row, and the listing then leaves that group
  // out.
  auto count = row.i64(static_cast<int>(std::size(records::columns::kGroup)));
  if (!count) return fail(count.error());
  g->doc_count = *count;
  return g;
}

Result<Group> read_incoming_group_row(const Statement& row) {
  auto g = common::sql::read_row<Group>(row, kIncomingGroup);
  // Only id, section_id and name are read; every other field keeps its default, and is_incoming is
  // set only when the read succeeds.
  if (g) g->is_incoming = true;
  return g;
}

Result<std::optional<Group>> get_group(common::sql::Connection& conn, const std::string& id) {
  return read_one(conn, "FROM groups WHERE id = ?1", id);
}

Result<std::optional<Group>> find_group_by_name(common::sql::Connection& conn, const std::string& section_id,
                                                const std::string& name) {
  return read_one(conn, "FROM groups WHERE section_id = ?1 AND name = ?2", section_id, &name);
}

Result<std::optional<Group>> find_incoming_group_by_name(common::sql::Connection& conn, const std::string& section_id,
                                                         const std::string& name) {
  return read_one(conn, "FROM groups WHERE section_id = ?1 AND name = ?2 AND is_incoming = 1", section_id, &name);
}

Result<std::vector<Group>> list_groups_with_counts(common::sql::Connection& conn, const std::string& section_id) {
  // The documents with an id, counted from the group index alone: COUNT(d.id) would fetch every
  // document row for its id. A stored id is never NULL unless another tool wrote one; those few are
  // found through the id index and taken off.
  static const std::string sql =
      "SELECT " + common::sql::column_list<Group>(records::columns::kGroup, "g.") +
      ", COUNT(d.group_id) - (SELECT COUNT(*) FROM documents x WHERE x.id IS NULL AND x.group_id = g.id)"
      " AS doc_count\n"
      "FROM groups g\n"
      "LEFT JOIN documents d ON d.group_id = g.id\n"
      "WHERE g.section_id = ?1\n"
      "GROUP BY g.id\n"
      "ORDER BY g.name";
  // The statement is cached on the connection and reused across calls. Rows that read_group_row
  // rejects are skipped, while a failing step returns the error and drops the rows gathered so
  // far.
  auto cached = conn.cached(sql);
  if (!cached) return fail(cached.error());
  Statement& st = **cached;
  if (auto b = st.bind(1, section_id); !b) return fail(b.error());
  std::vector<Group> out;
  for (;;) {
    auto row = st.step();
    if (!row) return fail(row.error());
    if (!*row) break;
    if (auto g = read_group_row(st)) out.push_back(std::move(*g));
  }
  return out;
}

Result<Group> insert_group(common::sql::Connection& conn, const std::string& section_id, const std::string& name) {
  // Taken once, before the transaction, so the stored created_at and updated_at and the returned
  // record carry the same text. The row gets is_incoming 0 and no folder_path.
  const std::string now = common::utc_now_text();
  // The key is read under the write lock of the insert, so no other program can take it between.
  auto id = common::sql::in_write_transaction(conn, [&]() -> Result<std::string> {
    auto key = next_group_id(conn, section_id);
    if (!key) return key;
    auto done = common::sql::execute(
        conn,
        "INSERT INTO groups (id, section_id, name, is_incoming, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        *key, section_id, name, false, now, now);
    if (!done) return fail(done.error());
    return key;
  });
  if (!id) return fail(id.error());
  Group g;
  g.id = std::move(*id);
  g.section_id = section_id;
  g.name = name;
  g.created_at = now;
  g.updated_at = now;
  return g;
}

// Every editable field is written as the record holds it. The id is used only in the WHERE clause,
// so the key itself never changes here.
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
  // A name that trims to empty returns success without any write, so updated_at stays as it was.
  if (name.empty()) return {};
  return common::sql::execute(conn, "UPDATE groups SET name=?1, updated_at=?2 WHERE id=?3", name,
                              common::utc_now_text(), id);
}

Status set_group_folder_path(common::sql::Connection& conn, const std::string& id, const std::string& folder_path,
                             const std::string& updated_at) {
  // updated_at takes the caller's text rather than utc_now_text.
  return common::sql::execute(conn, "UPDATE groups SET folder_path = ?1, updated_at = ?2 WHERE id = ?3", folder_path,
                              updated_at, id);
}

Status delete_group_record(common::sql::Connection& conn, const std::string& id) {
  // The documents' group_id becomes NULL through the ON DELETE SET NULL reference, which acts only
  // with foreign_keys on, as open_project_database sets it.
  return common::sql::execute(conn, "DELETE FROM groups WHERE id = ?1", id);
}

}  // namespace catalogue
