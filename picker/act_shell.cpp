/*
 * Builds the ActHost that the act code calls into, and the Word template filler. ShownActs is
 * shared between the page thread, which adds painted act names, and the act worker, which waits on
 * them. The recorder path is read once per host and, when set, turns the reveal, the error box and
 * the exit into appended lines.
 */
#include "picker/act_shell.hpp"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/office/word_standin.hpp"
#include "platform/opener/opener.hpp"

namespace picker {

namespace {

std::string recorder_file() {
  const char* file = std::getenv("ZT_PICKER_SHELL_LOG");
  // An unset variable and one set to "" both give "", which the host treats as no recorder.
  return file && *file ? std::string(file) : std::string();
}

void record(const std::string& file, const std::string& line) {
  // The file is opened in append mode for each line and closed at once, so each record is written
  // out before record returns.
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << line << '\n';
}

}  // namespace

void ShownActs::painted(std::string_view args_json) {
  auto args = nlohmann::json::parse(args_json, nullptr, false);
  // Malformed JSON parses to a discarded value instead of throwing, so any bad argument is ignored
  // and no waiter is woken.
  if (!args.is_object() || !args.contains("done") || !args["done"].is_string()) return;
  {
    std::lock_guard lock(mutex_);
    shown_.insert(args["done"].get<std::string>());
  }
  changed_.notify_all();
}

bool ShownActs::wait_for(const std::string& output_name, std::chrono::milliseconds at_most) {
  std::unique_lock lock(mutex_);
  // Names stay in the set, so a wait for an act that is already painted returns true at once;
  // false means the time ran out.
  return changed_.wait_for(lock, at_most, [&] { return shown_.contains(output_name); });
}

TemplateFiller word_template_filler() {
  return [](const std::filesystem::path& tmpl, const std::filesystem::path& output,
            const ActFields& fields) -> common::Status {
    auto word = platform::office::WordStandIn::from_environment();
    if (!word) return common::fail("Word COM: " + word.error());
    return fill_word_template(**word, tmpl, output, fields);
  };
}

ActHost desktop_act_host(std::function<void(const std::string&, const std::string&)> emit,
                         std::function<void(const std::string&, const std::string&)> error_box,
                         std::function<void(int)> exit, std::shared_ptr<ShownActs> shown) {
  const std::string recorder = recorder_file();
  ActHost host;
  host.emit = std::move(emit);
  host.sleep = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); };
  if (shown) {
    // This is left unset when there is no ShownActs. The result of the wait is dropped, so the
    // worker goes on either way.
    host.await_done_shown = [shown = std::move(shown)](const std::string& name) {
      (void)shown->wait_for(name, kDoneShownAtMost);
    };
  }
  if (recorder.empty()) {
    // Linux file managers open a folder; none selects a file in it the way Explorer does.
    host.reveal = [](const std::filesystem::path& file) {
      (void)platform::opener::open_with_desktop(file.parent_path().string());
    };
    host.error_box = std::move(error_box);
    host.exit = std::move(exit);
  } else {
    host.reveal = [recorder](const std::filesystem::path& file) {
      record(recorder, "reveal\t/select,\"" + file.string() + "\"");
    };
    host.error_box = [recorder](const std::string& caption, const std::string& text) {
      record(recorder, "error-box\t" + caption + "\t" + text);
    };
    // The line is written before exit is called, so it is in the file even if exit does not
    // return.
    host.exit = [recorder, exit = std::move(exit)](int code) {
      record(recorder, "exit\t" + std::to_string(code));
      exit(code);
    };
  }
  return host;
}

}  // namespace picker
