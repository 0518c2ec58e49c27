#pragma once
// What `load_data` answers: the act's texts, the catalogues with the choices already in their
// cells, and the representatives' slots; and the entries `list_files` answers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "picker/selected_entries.hpp"

namespace picker {

// One catalogue row: column name to text, each column once (a repeated column keeps its last
// value). Kept in header order; readers look values up by name.
class CatalogRow {
 public:
  void set(std::string column, std::string value);
  const std::string* find(std::string_view column) const;
  const std::vector<std::pair<std::string, std::string>>& cells() const { return cells_; }

 private:
  std::vector<std::pair<std::string, std::string>> cells_;
};

struct Catalog {
  std::vector<std::string> columns;
  std::vector<CatalogRow> rows;
};

struct CellRef {
  std::string sheet;
  std::string cell;
};

struct CatalogTab {
  Catalog catalog;
  std::vector<SelectedItem> selected;
  CellRef cell;
};

struct ActCells {
  std::string act_type, number, title, axes, marks, date_start, date_end, act_date;
};

struct PeopleSlot {
  std::string role;
  CellRef cell;
  std::vector<SelectedItem> selected;
};

struct PeopleContext {
  Catalog catalog;
  std::vector<PeopleSlot> slots;
  std::string initial_role;
};

struct LaunchContext {
  std::string work_title, act_type, final_number, act_date, axes, marks, date_start, date_end;
  std::string initial_type = "materials";
  std::string act_sheet;
  ActCells act_cells;
  std::vector<std::pair<std::string, CatalogTab>> tabs;  // one entry per kind
  std::optional<PeopleContext> people;
};

struct FileEntry {
  std::string name;
  std::string path;
  std::string ext;
  bool is_image = false;
  uint64_t size = 0;
};

std::string launch_context_json(const LaunchContext& context);
std::string file_entries_json(const std::vector<FileEntry>& entries);

}  // namespace picker
