/*
 * Binds the picker's command names to handlers and argument readers, built once into a static
 * table. The two save commands copy the Excel target under its lock and write with the copy, so
 * Excel is never called while the lock is held. Path arguments are checked before any file is
 * touched. collect_build alone is registered async and receives the event emitter.
 */
#include "picker/commands.hpp"

#include <nlohmann/json.hpp>

#include "common/command/args.hpp"
#include "common/command/reply.hpp"
#include "common/fs.hpp"
#include "picker/argument_records.hpp"
#include "picker/collect_command.hpp"
#include "picker/excel_host.hpp"
#include "picker/file_commands.hpp"
#include "picker/launch_files.hpp"

namespace picker {

namespace {

namespace command = common::command;
namespace args = common::command::args;
using command::Reply;
using Ctx = command::CallContext<PickerState>;
using command::key;

// The picker's record arguments beside the shared plain kinds.
template <class T, common::Result<T> (*Read)(const nlohmann::json&)>
struct Required {
  using type = T;
  static constexpr bool optional = false;
  // Read's result is passed on as it is, its error included.
  static common::Result<type> read(const nlohmann::json& v) { return Read(v); }
};
template <class T, common::Result<T> (*Read)(const nlohmann::json&)>
struct Optional {
  using type = std::optional<T>;
  static constexpr bool optional = true;
  // A value Read refuses fails the whole call instead of counting as absent; an accepted one is
  // wrapped in the optional.
  static common::Result<type> read(const nlohmann::json& v) {
    auto value = Read(v);
    if (!value) return common::fail(std::move(value.error()));
    return type(std::move(*value));
  }
};
// A file path: read as any text is (with the same refusals), then refused when it holds a NUL,
// at which the system would cut it and name another file.
struct PathString {
  using type = std::string;
  static constexpr bool optional = false;
  static common::Result<type> read(const nlohmann::json& v) {
    auto text = args::Text::read(v);
    if (!text) return text;
    if (auto checked = common::fs::check_path_text(*text); !checked) return common::fail(checked.error());
    return text;
  }
};
using OptSaveCell = Optional<SaveCell, &read_save_cell>;
using OptPeople = Optional<SavePeopleData, &read_save_people_data>;
using ActFields = Required<SaveActFieldsPayload, &read_save_act_fields_payload>;
using CollectArgs = Required<CollectBuildArgs, &read_collect_build_args>;

// A copy of the Excel target, taken under its lock and released at once.
common::Result<std::optional<ExcelTarget>> copy_target(PickerState& state) {
  auto lock = state.app.target.lock();
  if (!lock) return common::fail(std::move(lock.error()));
  // The first dereference reaches the guarded value and the second copies the optional target out;
  // an empty optional means the picker got no workbook.
  return **lock;
}

Reply load_data(Ctx& ctx) {
  // Read afresh from the data folder on each call, not kept from launch.
  auto context = load_launch_context(data_folder(), ctx.state.app.texts);
  if (!context) return common::fail(std::move(context.error()));
  return launch_context_json(*context);
}

Reply save_data(Ctx& ctx, std::optional<SaveCell> materials, std::optional<SaveCell> schemas,
                std::optional<SaveCell> protocols, std::optional<SaveCell> rd, std::optional<SaveCell> ntd,
                std::optional<SavePeopleData> people) {
  auto target = copy_target(ctx.state);
  if (!target) return common::fail(std::move(target.error()));
  // Without a target, saves fail with kNoWorkbook before any Excel writer is made.
  if (!*target) return common::fail(std::string(kNoWorkbook));
  SaveDataArgs args{std::move(materials), std::move(schemas), std::move(protocols),
                    std::move(rd),        std::move(ntd),     std::move(people)};
  // A new writer for each call, with append_com_debug_log as save_choices' logger.
  auto saved = save_choices(excel_cell_writer(**target), &append_com_debug_log, args);
  if (!saved) return common::fail(std::move(saved.error()));
  // A successful save answers JSON null.
  return command::json_null();
}

Reply save_act_fields(Ctx& ctx, SaveActFieldsPayload payload) {
  auto target = copy_target(ctx.state);
  if (!target) return common::fail(std::move(target.error()));
  if (!*target) return common::fail(std::string(kNoWorkbook));
  auto saved = save_header_cells(excel_cell_writer(**target), payload);
  if (!saved) return common::fail(std::move(saved.error()));
  return command::json_null();
}

Reply list_files(Ctx& ctx, std::string kind, std::string id) {
  std::optional<std::string> folder;
  {
    // The lock is held only while the folder path is computed. A failed lock or a missing target
    // leaves folder empty, so the command answers an empty list instead of failing.
    auto lock = ctx.state.app.target.lock();
    if (lock && **lock) folder = item_folder((**lock)->workbook, kind, id);
  }
  // An unknown kind, a bad id or no workbook all give "[]"; for example, kind "rd" has no folder.
  if (!folder) return std::string("[]");
  auto entries = list_folder_files(*folder);
  if (!entries) return common::fail(std::move(entries.error()));
  return file_entries_json(*entries);
}

Reply preview(Ctx&, std::string path) {
  // read_file_preview repeats the NUL check on its own.
  auto url = read_file_preview(path);
  if (!url) return common::fail(std::move(url.error()));
  return command::json_text(*url);
}

Reply open(Ctx&, std::string path) {
  auto opened = open_path(path);
  if (!opened) return common::fail(std::move(opened.error()));
  return command::json_null();
}

// emit lets collect-progress events reach the page while this call is still pending.
Reply collect_build(Ctx& ctx, CollectBuildArgs a) { return run_collection(a.folder, a.duplex, a.output, ctx.emit); }

CommandTable build_table() {
  CommandTable t;
  t.sync("load_data", &load_data);
  t.sync("save_data", &save_data, key<OptSaveCell>("materials"), key<OptSaveCell>("schemas"),
         key<OptSaveCell>("protocols"), key<OptSaveCell>("rd"), key<OptSaveCell>("ntd"), key<OptPeople>("people"));
  t.sync("save_act_fields", &save_act_fields, key<ActFields>("payload"));
  t.sync("list_files", &list_files, key<args::Text>("kind"), key<args::Text>("id"));
  t.sync("read_file_preview", &preview, key<PathString>("path"));
  t.sync("open_path", &open, key<PathString>("path"));
  t.sync("get_app_mode", [](Ctx& ctx) -> Reply { return command::json_text(ctx.state.mode); });
  t.sync("get_collector_config", [](Ctx& ctx) -> Reply { return collector_config_json(ctx.state.collector); });
  // The only async command; its whole argument record sits under the single key "args".
  t.async("collect_build", &collect_build, key<CollectArgs>("args"));
  return t;
}

}  // namespace

const CommandTable& command_table() {
  // Static local initialisation builds the table once, even when the first calls come from two
  // threads.
  static const CommandTable table = build_table();
  return table;
}

}  // namespace picker
