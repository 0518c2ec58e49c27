#include "app/command_table.hpp"

#include <stdexcept>

#include "common/json_writer.hpp"

namespace app {

void CommandTable::add(std::string_view name, Entry entry) {
  if (!entries_.emplace(std::string(name), std::move(entry)).second)
    throw std::logic_error("command registered twice: " + std::string(name));
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    add_project_commands(t);
    add_group_commands(t);
    add_document_commands(t);
    add_file_commands(t);
    add_import_commands(t);
    return t;
  }();
  return table;
}

std::string json_text(std::string_view text) {
  std::string out;
  common::append_json_string(out, text);
  return out;
}

}  // namespace app
