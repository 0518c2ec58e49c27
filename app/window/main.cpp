// quobel: the application's window. Start-up order: the shell with its dialog, file-system and
// opener facilities; the command layer with its shared state; the setup hook and the command
// handler; the window configuration built on its own 8 MiB-stack thread; then the event loop,
// which ends the process when the window is closed.
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands.hpp"
#include "app/workplace.hpp"
#include "front_assets.hpp"
#include "platform/shell/shell.hpp"

namespace {

constexpr int kFatalStatus = 101;
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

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
  config.assets = quobel_window::front_assets();
  config.automation = automation;
  return config;
}

struct ContextJob {
  bool automation = false;
  std::optional<shell::Config> config;
};

void* context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->config = build_app_context(job->automation);
  } catch (...) {
    std::fputs("the generated Vantre `Context` panicked during creation\n", stderr);
    std::fflush(stderr);
    _exit(kFatalStatus);
  }
  return nullptr;
}

[[noreturn]] void fatal(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  _exit(kFatalStatus);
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

  ContextJob job{automation, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, &context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_setname_np(thread, "vantre context");  // the kernel keeps 15 characters of a thread name
  pthread_join(thread, nullptr);

  auto created = shell::Shell::create(std::move(*job.config));
  if (!created) fatal("error while running vantre application: " + created.error());
  std::unique_ptr<shell::Shell> window = std::move(*created);
  shell::Shell* emitter = window.get();

  // The shared state lives until the process ends; nothing is torn down on the way out.
  auto* commands = new app::Commands([emitter](const std::string& name, const std::string& payload) {
    emitter->emit(name, payload);
  });
  window->set_setup_hook(&on_app_setup);
  window->set_invoke_handler([commands](std::string_view name, std::string_view args, shell::ReplyFn reply) {
    commands->invoke(name, args, std::move(reply));
  });

  int status = window->run();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}
