/*
 * Runs the configuration builder on a separate thread created with kContextStack bytes of stack,
 * joins that thread, and hands the built Config to Shell::create. The job struct lives on
 * start_window's stack and is shared with the thread only until the join. Every failure path
 * writes its text to standard error, flushes it and calls _exit, which skips destructors and
 * atexit handlers.
 */
#include "platform/shell/start_up.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>

namespace shell {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
  const std::function<Config()>* build = nullptr;
  std::optional<Config> config;
};

void* context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    // An exception may not leave a thread entry, so it is caught here and ends the process; a
    // normal return therefore always leaves config engaged for start_window to read after the
    // join.
    job->config = (*job->build)();
  } catch (...) {
    std::fputs("the generated Vantre `Context` panicked during creation\n", stderr);
    std::fflush(stderr);
    _exit(kFatalStatus);
  }
  return nullptr;
}

}  // namespace

void exit_fatal(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  _exit(kFatalStatus);
}

std::unique_ptr<Shell> start_window(const std::function<Config()>& build_config) {
  ContextJob job{&build_config, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, &context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) exit_fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_setname_np(thread, "vantre context");  // the kernel keeps 15 characters of a thread name
  pthread_join(thread, nullptr);

  auto created = Shell::create(std::move(*job.config));
  if (!created) exit_fatal("error while running vantre application: " + created.error());
  return std::move(*created);
}

void exit_now(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

}  // namespace shell
