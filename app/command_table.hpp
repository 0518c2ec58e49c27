#pragma once
// quobel's table of commands, shared by the window and the driver, built on the shared command
// machinery with the application state as every body's state:
//
//   table.sync("list_documents", list_documents, key<args::BorrowedText>("groupId"));
#include "app/args.hpp"
#include "app/commands.hpp"
#include "common/command/reply.hpp"
#include "common/command/table.hpp"

namespace app {

class AppState;

using common::command::Reply;
using CallContext = common::command::CallContext<AppState>;
using CommandTable = common::command::Table<AppState>;
using common::command::Key;
using common::command::key;

using common::command::json_bool;
using common::command::json_null;
using common::command::json_text;

// Every command whose body exists, each group of commands adding its own.
const CommandTable& command_table();
void add_project_commands(CommandTable& table);
void add_group_commands(CommandTable& table);
void add_document_commands(CommandTable& table);
void add_file_commands(CommandTable& table);
void add_import_commands(CommandTable& table);
void add_recognition_commands(CommandTable& table);
void add_smart_commands(CommandTable& table);

}  // namespace app
