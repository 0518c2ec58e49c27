// quobel: the application's window. Start-up order: the shell with its dialog, file-system and
// opener facilities; the command layer with its shared state; the setup hook and the command
// handler; the window configuration built on its own 8 MiB-stack thread; then the event loop,
// which ends the process when the window is closed.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands.hpp"
#include "app/preview_file.hpp"
#include "app/workplace.hpp"
#include "platform/shell/embedded_assets.hpp"
#include "platform/shell/shell.hpp"
#include "platform/shell/start_up.hpp"

extern "C" const shell::EmbeddedFile quobel_front_assets[];
extern "C" const std::uint64_t quobel_front_asset_count;

namespace {

// The window and identity of the application, read-only once built.
shell::Config build_app_context(bool automation) {
  shell::Config config;
  config.name = "quobel";
  config.product_name = "Зентаро Скан";
  config.version = "1.0.18";
  config.identifier = "ru.veltrana.scan";
  config.window.label = "main";
  config.window.title = "Зентаро Скан — распознавание документов";
  config.window.width = 1280;
  config.window.height = 800;
  config.window.min_width = 900;
  config.window.min_height = 600;
  config.window.file_drop = true;
  config.window.page = "/index.html";
  config.assets = shell::embedded_assets(quobel_front_assets, quobel_front_asset_count);
  config.automation = automation;
  // The stylesheet's fonts before Noto Sans, which the page is drawn in here (setup installs it).
  config.font_stand_in =
      shell::Config::FontStandIn{{"Segoe UI Variable", "Segoe UI", "-apple-system", "BlinkMacSystemFont"}, "Noto Sans"};
  return config;
}

// Called as the event loop starts, after the window exists: starts deriving the per-machine
// workplace code in the background; nothing else belongs here.
void on_app_setup() { app::on_app_setup(); }

}  // namespace

int main(int argc, char** argv) {
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") automation = true;
  }

  std::unique_ptr<shell::Shell> window = shell::start_window([automation] { return build_app_context(automation); });
  shell::Shell* emitter = window.get();

  // The shared state lives until the process ends; nothing is torn down on the way out.
  auto* commands = new app::Commands(
      [emitter](const std::string& name, const std::string& payload) { emitter->emit(name, payload); });
  window->set_setup_hook(&on_app_setup);
  window->set_invoke_handler([commands](std::string_view name, std::string_view args, shell::ReplyFn reply) {
    commands->invoke(name, args, std::move(reply));
  });
  // A preview the page takes as bytes: its process maps the file this one opened.
  window->set_file_answer_handler(
      [commands](std::string_view name, std::string_view args) -> std::optional<shell::FileAnswer> {
        if (name != "read_file_preview") return std::nullopt;
        auto file = app::open_preview_file(commands->state(), args);
        if (!file) return std::nullopt;
        const std::uint64_t size = file->size();
        std::string mime = file->mime();
        return shell::FileAnswer{shell::OwnedFd(file->release()), size, std::move(mime)};
      });

  shell::exit_now(window->run());
}
