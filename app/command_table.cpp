/*
 * Built once on the first call, each group of commands adding its own in turn; every later call
 * returns that same table.
 */
#include "app/command_table.hpp"

namespace app {

const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    add_project_commands(t);
    add_group_commands(t);
    add_document_commands(t);
    add_file_commands(t);
    add_import_commands(t);
    add_recognition_commands(t);
    add_smart_commands(t);
    return t;
  }();
  return table;
}

}  // namespace app
