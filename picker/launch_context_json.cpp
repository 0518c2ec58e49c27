/*
 * Turns the loaded launch context and a list of file entries into compact JSON, and gives
 * CatalogRow its ordered store of cells. launch_context_json writes the act's texts, the header
 * cells, one object per tab and the representatives (or null), in the order JsonWriter needs: a
 * key, then exactly one value. The anonymous writers only append to what the caller has opened.
 * write_catalog adds two keys, so it is always called inside an object that is already begun.
 */
#include "picker/launch_context.hpp"

#include "common/json_writer.hpp"
#include "picker/numbers.hpp"

namespace picker {

// Cells keep the order of their first set, and setting an existing column replaces its text in
// place. So a header that repeats a name ends as one cell holding the later column's text.
void CatalogRow::set(std::string column, std::string value) {
  for (auto& [name, text] : cells_) {
    if (name == column) {
      text = std::move(value);
      return;
    }
  }
  cells_.emplace_back(std::move(column), std::move(value));
}

const std::string* CatalogRow::find(std::string_view column) const {
  for (const auto& [name, text] : cells_)
    if (name == column) return &text;
  return nullptr;
}

namespace {

using common::JsonWriter;

void write_cell_ref(JsonWriter& out, const CellRef& ref) {
  out.begin_object().field("sheet", ref.sheet).field("cell", ref.cell).end_object();
}

void write_selected(JsonWriter& out, const std::vector<SelectedItem>& items) {
  out.begin_array();
  for (const auto& item : items) {
    // volume_json already returns JSON text, so raw puts it in without quotes.
    out.begin_object().field("id", item.id).key("volume").raw(volume_json(item.volume)).end_object();
  }
  out.end_array();
}

void write_catalog(JsonWriter& out, const Catalog& catalog) {
  out.key("columns").begin_array();
  for (const auto& column : catalog.columns) out.value(column);
  out.end_array();
  out.key("items").begin_array();
  for (const auto& row : catalog.rows) {
    out.begin_object();
    for (const auto& [name, text] : row.cells()) out.field(name, text);
    out.end_object();
  }
  out.end_array();
}

}  // namespace

std::string launch_context_json(const LaunchContext& c) {
  JsonWriter out;
  out.begin_object()
      .field("workTitle", c.work_title)
      .field("actType", c.act_type)
      .field("finalNumber", c.final_number)
      .field("actDate", c.act_date)
      .field("axes", c.axes)
      .field("marks", c.marks)
      .field("dateStart", c.date_start)
      .field("dateEnd", c.date_end)
      .field("initialType", c.initial_type)
      .field("actSheet", c.act_sheet);
  const ActCells& a = c.act_cells;
  out.key("actCells")
      .begin_object()
      .field("actType", a.act_type)
      .field("number", a.number)
      .field("title", a.title)
      .field("axes", a.axes)
      .field("marks", a.marks)
      .field("dateStart", a.date_start)
      .field("dateEnd", a.date_end)
      .field("actDate", a.act_date)
      .end_object();
  out.key("tabs").begin_object();
  // Tabs become keys in the order of ctx.tabs, which holds each kind once, so no key repeats.
  for (const auto& [kind, tab] : c.tabs) {
    out.key(kind).begin_object();
    write_catalog(out, tab.catalog);
    out.key("selected");
    write_selected(out, tab.selected);
    out.key("cell");
    write_cell_ref(out, tab.cell);
    out.end_object();
  }
  out.end_object();
  out.key("people");
  // Without representatives the key is still written, with null as its value.
  if (!c.people) {
    out.null();
  } else {
    out.begin_object();
    write_catalog(out, c.people->catalog);
    out.key("slots").begin_array();
    for (const auto& slot : c.people->slots) {
      out.begin_object().field("role", slot.role).key("cell");
      write_cell_ref(out, slot.cell);
      out.key("selected");
      write_selected(out, slot.selected);
      out.end_object();
    }
    out.end_array();
    out.field("initialRole", c.people->initial_role).end_object();
  }
  out.end_object();
  return out.take();
}

// Each entry becomes one object with the same five keys in the same order; an empty list gives an
// empty array.
std::string file_entries_json(const std::vector<FileEntry>& entries) {
  JsonWriter out;
  out.begin_array();
  for (const auto& e : entries) {
    out.begin_object()
        .field("name", e.name)
        .field("path", e.path)
        .field("ext", e.ext)
        .field("is_image", e.is_image)
        .field("size", e.size)
        .end_object();
  }
  out.end_array();
  return out.take();
}

}  // namespace picker
