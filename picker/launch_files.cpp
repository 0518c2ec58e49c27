/*
 * Reads the tab-separated files the workbook leaves in the data folder into a LaunchContext, then
 * deletes them. load_launch_context first reads the optional representatives from people_ctx.tab,
 * catalog_people.tab and one people_val_N.txt per row. It then copies the act's texts, sums used
 * material volumes from acts_materials.tab, and builds one tab per row of ctx.tab from
 * catalog_{kind}.tab and val_{kind}.txt. Each material row then gets a remain cell. Any read fault
 * returns before the deletion step, so files are removed only after a full read.
 */
#include "picker/launch_files.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <set>
#include <system_error>

#include "common/fs.hpp"
#include "common/text.hpp"
#include "picker/numbers.hpp"
#include "picker/tab_rows.hpp"

namespace picker {

namespace fs = std::filesystem;

namespace {

// The kinds whose catalogue and value files are removed after a load, whatever ctx.tab listed.
constexpr std::array<std::string_view, 6> kKnownKinds = {"materials", "schemas", "protocols", "rd", "ntd", "people"};
constexpr std::array<std::string_view, 6> kRoles = {"СК Заказчика",     "Генподрядчик", "СК Генподрядчика",
                                                    "Авторский надзор", "Подрядчик",    "Иное лицо"};

bool is_role(std::string_view role) {
  for (auto r : kRoles)
    if (r == role) return true;
  return false;
}

// A row is the initial choice when its fourth field, trimmed, is exactly "1"; rows with fewer than
// four fields never are.
bool flagged(const std::vector<std::string>& fields) {
  return fields.size() >= 4 && common::trim_unicode(fields[3]) == "1";
}

// A missing, unreadable or non-UTF-8 value file reads as empty text, so its tab or slot starts
// with nothing selected.
std::string value_file_text(const fs::path& file) {
  auto text = read_text_file(file);
  return text ? std::string(drop_all_boms(*text)) : std::string();
}

// Text that does not parse counts as zero volume; "2,5" with spaces around it gives 2.5.
double volume_of(std::string_view text) { return parse_decimal_comma(common::trim_unicode(text)).value_or(0.0); }

// Sum of the used volumes per material id; an unreadable file or row counts for nothing.
std::map<std::string, double> used_volumes(const fs::path& file) {
  std::map<std::string, double> used;
  auto text = read_text_file(file);
  if (!text) return used;
  auto rows = split_tab_rows(drop_bom(*text));
  // Row 0 is the header and is skipped. Rows with a split error or a blank id add nothing, and a
  // row with only an id adds zero. Example: two rows with id 7 and volumes "2,5" and "1" give
  // used["7"] = 3.5.
  for (size_t i = 1; i < rows.size(); ++i) {
    const auto& row = rows[i];
    if (!row.error.empty()) continue;
    std::string id = common::trim_unicode(row.fields[0]);
    if (id.empty()) continue;
    used[id] += row.fields.size() > 1 ? volume_of(row.fields[1]) : 0.0;
  }
  return used;
}

// Remain is the volume minus the used sum for the row's id. A null map, as for later rows of a
// repeated id, leaves remain equal to the volume. Example: volume "10" and used 3.5 give "6.5".
void add_material_remain(CatalogRow& row, const std::map<std::string, double>* used) {
  const std::string* volume_text = row.find("volume");
  double volume = volume_text ? volume_of(*volume_text) : 0.0;
  double taken = 0;
  if (used) {
    const std::string* id = row.find("id");
    if (auto it = used->find(id ? *id : std::string()); it != used->end()) taken = it->second;
  }
  row.set("remain", remain_text(volume - taken));
}

void remove_quietly(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

}  // namespace

fs::path data_folder() {
  const char* tmp = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp, giving /tmp/zt-picker.
  fs::path base = tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
  return base / "zt-picker";
}

common::Result<std::string> read_text_file(const fs::path& file) {
  auto bytes = common::fs::current().read_file(file);
  // A read error passes through with its own message.
  if (!bytes) return bytes;
  if (!common::is_valid_utf8(*bytes)) return common::fail("stream did not contain valid UTF-8");
  return bytes;
}

common::Result<Catalog> read_tab_table(const fs::path& file) {
  auto text = read_text_file(file);
  if (!text) return common::fail("Ошибка чтения каталога " + common::fs::path_text(file) + ": " + text.error());
  auto rows = split_tab_rows(drop_bom(*text));
  Catalog catalog;
  // An empty file gives a catalogue with no columns and no rows, not a failure.
  if (rows.empty()) return catalog;
  catalog.columns = std::move(rows.front().fields);
  for (size_t i = 1; i < rows.size(); ++i) {
    // The first bad row fails the whole catalogue, and the rows read before it are dropped as
    // well.
    if (!rows[i].error.empty()) return common::fail(std::move(rows[i].error));
    CatalogRow row;
    for (size_t c = 0; c < catalog.columns.size(); ++c) row.set(catalog.columns[c], std::move(rows[i].fields[c]));
    catalog.rows.push_back(std::move(row));
  }
  return catalog;
}

common::Result<LaunchContext> load_launch_context(const fs::path& folder, const ActTexts& texts) {
  LaunchContext ctx;

  // The representatives first: their faults are reported even when ctx.tab is missing too.
  size_t people_rows = 0;
  std::error_code ec;
  // The representatives are read only when people_ctx.tab exists. Through ec, a failed check
  // counts as absent instead of throwing.
  if (fs::exists(folder / "people_ctx.tab", ec)) {
    auto catalog = read_tab_table(folder / "catalog_people.tab");
    if (!catalog) return common::fail(std::move(catalog.error()));
    auto text = read_text_file(folder / "people_ctx.tab");
    if (!text) return common::fail("Ошибка чтения контекста людей: " + text.error());
    PeopleContext people{std::move(*catalog), {}, {}};
    auto rows = split_tab_rows(drop_bom(*text));
    people_rows = rows.size();
    // There is no header row here. n counts every row, skipped ones too, so people_val_N.txt stays
    // paired with row N, and people_rows lets the cleanup reach every N.
    for (size_t n = 0; n < rows.size(); ++n) {
      const auto& row = rows[n];
      if (!row.error.empty()) return common::fail(row.error);
      // Rows with fewer than four fields, or with a role not in the list, make no slot and raise
      // no error.
      if (row.fields.size() < 4) continue;
      std::string role = common::trim_unicode(row.fields[0]);
      if (!is_role(role)) continue;
      // When several rows are flagged, the last one wins.
      if (flagged(row.fields)) people.initial_role = role;
      std::string values = value_file_text(folder / ("people_val_" + std::to_string(n) + ".txt"));
      people.slots.push_back(
          PeopleSlot{std::move(role), CellRef{row.fields[1], row.fields[2]}, parse_selected_ids(values)});
    }
    ctx.people = std::move(people);
  }

  ctx.work_title = texts.work_title;
  ctx.act_type = texts.act_type;
  ctx.final_number = texts.final_number;
  ctx.act_date = texts.act_date;
  ctx.axes = texts.axes;
  ctx.marks = texts.marks;
  ctx.date_start = texts.date_start;
  ctx.date_end = texts.date_end;
  ctx.act_sheet = texts.act_sheet;
  ctx.act_cells = ActCells{texts.cell_type,  texts.cell_number,     texts.cell_title,    texts.cell_axes,
                           texts.cell_marks, texts.cell_date_start, texts.cell_date_end, texts.cell_act_date};

  // Read before the tabs are built; an unreadable acts_materials.tab leaves every id with nothing
  // used.
  auto used = used_volumes(folder / "acts_materials.tab");

  // Unlike the representatives' files, ctx.tab must be present.
  auto ctx_text = read_text_file(folder / "ctx.tab");
  if (!ctx_text)
    return common::fail("ERR_NO_LAUNCH_CONTEXT: Не найден контекст запуска (ctx.tab): " + ctx_text.error() + ".");
  for (const auto& row : split_tab_rows(drop_bom(*ctx_text))) {
    if (!row.error.empty()) return common::fail(row.error);
    // ctx.tab has no header. Rows shorter than three fields lack a sheet and a cell, and are
    // skipped.
    if (row.fields.size() < 3) continue;
    std::string kind = common::trim_unicode(row.fields[0]);
    // The people kind makes no tab here, since its data come from people_ctx.tab; its row only
    // decides whether the window opens on the representatives.
    if (kind == "people") {
      if (flagged(row.fields)) ctx.initial_type = "people";
      continue;
    }
    auto catalog = read_tab_table(folder / ("catalog_" + kind + ".tab"));
    if (!catalog) return common::fail(std::move(catalog.error()));
    std::string values = value_file_text(folder / ("val_" + kind + ".txt"));
    CatalogTab tab{std::move(*catalog), parse_selected_text(kind, values), CellRef{row.fields[1], row.fields[2]}};
    // A later flagged row overrides an earlier one, a flagged people row included.
    if (flagged(row.fields)) ctx.initial_type = kind;
    // A repeated kind replaces the earlier tab but keeps its first position, so rows "rd, ntd, rd"
    // give rd, holding the second row's data, then ntd.
    auto same = std::find_if(ctx.tabs.begin(), ctx.tabs.end(), [&](const auto& t) { return t.first == kind; });
    if (same != ctx.tabs.end()) same->second = std::move(tab);
    else ctx.tabs.emplace_back(std::move(kind), std::move(tab));
  }

  // The used volume of an id is taken once, from its first row.
  for (auto& [kind, tab] : ctx.tabs) {
    if (kind != "materials") continue;
    std::set<std::string> met;
    for (auto& row : tab.catalog.rows) {
      const std::string* id = row.find("id");
      // Rows without an id share the empty id, which never has a used sum. Example: two rows with
      // id "7", volumes 10 and 4, and a used sum of 3.5 give remain "6.5" and "4".
      bool first = met.insert(id ? *id : std::string()).second;
      add_material_remain(row, first ? &used : nullptr);
    }
  }

  // One launch context serves one load. Every value file of a representatives' row goes, also
  // those of rows that made no slot, so a later launch cannot take them for its own choices.
  for (auto kind : kKnownKinds) {
    remove_quietly(folder / ("catalog_" + std::string(kind) + ".tab"));
    remove_quietly(folder / ("val_" + std::string(kind) + ".txt"));
  }
  if (ctx.people) {
    for (size_t n = 0; n < people_rows; ++n) remove_quietly(folder / ("people_val_" + std::to_string(n) + ".txt"));
  }
  // Each removal ignores a missing file, so these run whether or not the file was there.
  remove_quietly(folder / "people_ctx.tab");
  remove_quietly(folder / "ctx.tab");
  remove_quietly(folder / "acts_materials.tab");
  return ctx;
}

}  // namespace picker
