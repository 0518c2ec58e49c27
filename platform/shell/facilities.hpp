#pragma once
// The shell's own facilities ("plugin:FACILITY|OPERATION"): one table of every operation a
// program's window may be granted, with the programs that grant it and its handler. The
// permission sets are read from this table, so a facility and its grant cannot drift apart. The
// handlers are portable; what they need of the window they ask of a FacilityHost, which the
// toolkit backend is.
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/shell/file_drops.hpp"
#include "platform/shell/permissions.hpp"
#include "platform/shell/shell.hpp"

namespace shell {

// What a facility's handler may ask of the window. Called on the GTK thread.
class FacilityHost {
 public:
  virtual ~FacilityHost() = default;
  virtual const Config& app_config() const = 0;
  // The message box: "ОК" alone, or "ОК" and "Отмена"; `done` gets whether "ОК" closed it.
  virtual void message_box(const std::string& text, bool with_cancel, std::function<void(bool)> done) = 0;
  // The file chooser for opening (files or a folder) or saving; answers the chosen path(s) or null.
  virtual void file_dialog(const nlohmann::json& args, bool save, ReplyFn reply) = 0;
  virtual common::Status open_address(const std::string& address) = 0;
  virtual void push_event(ShellEvent event) = 0;
  // The web engine's version, "major.minor.micro".
  virtual std::string engine_version() const = 0;
  virtual std::string title() const = 0;
  virtual int scale_factor() const = 0;
  // The window's size in logical pixels.
  virtual void size(int& width, int& height) const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_focused() const = 0;
  virtual void toggle_maximize() = 0;
  // Closes the window once the current call was answered.
  virtual void close_soon() = 0;
  virtual common::Status save_state() = 0;
  virtual void restore_state() = 0;
};

using FacilityHandler = void (*)(FacilityHost& host, std::string_view op, const nlohmann::json& args,
                                 const ReplyFn& reply);

// Which programs grant an operation to their windows.
enum Grant : unsigned { kQuobel = 1u << 0, kPicker = 1u << 1 };
enum class Program { quobel, picker };

struct Facility {
  std::string_view op;      // "FACILITY|OPERATION"; "FACILITY|*" answers the facility's other operations
  unsigned grants;          // Grant bits
  FacilityHandler handler;  // none: granted, but not available on this platform
};
std::span<const Facility> facilities();
// The operations `program`'s windows may call, in the table's order.
PermissionSet permission_set(Program program);

// Answers facility operation `op` (without the prefix), which the window's set allows.
void run_facility(FacilityHost& host, std::string_view op, std::string_view args_json, const ReplyFn& reply);

// A member of a facility's arguments; none when absent or null.
const nlohmann::json* member(const nlohmann::json& args, const char* key);
// A member as text: a string as it is, anything else as its JSON; empty when absent.
std::string text_member(const nlohmann::json& args, const char* key);

}  // namespace shell
