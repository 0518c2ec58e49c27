#pragma once
// What act mode asks of the desktop: Word (our stand-in on this platform), showing the new act in
// the file manager, the error box and the end of the process. With $ZT_PICKER_SHELL_LOG set, the
// reveal, the error box and the exit request are recorded there, one line each, instead of
// reaching the desktop (tests read the file): "reveal\t/select,\"PATH\"", "error-box\tCAPTION\tTEXT",
// "exit\tCODE".
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "picker/act_generation.hpp"

namespace picker {

// What the act window says it has painted: the names of the acts its end state showed. The page
// says so from the GTK thread; the act worker waits for it on its own.
class ShownActs {
 public:
  // The arguments the page sent with its painted call: {"done": NAME} once it shows "Готово".
  void painted(std::string_view args_json);
  // Whether the end state of this act was painted, waiting for it at most `at_most`.
  bool wait_for(const std::string& output_name, std::chrono::milliseconds at_most);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> shown_;
};

// How long the act worker waits for the page to paint its end state before it counts its 2 s all
// the same: a page that never says so does not keep the process.
inline constexpr std::chrono::milliseconds kDoneShownAtMost{5000};

// Fills templates through the Word stand-in that $ZT_PICKER_WORD configures.
TemplateFiller word_template_filler();

// A host whose emit, error box and exit come from the program; the reveal opens the act's folder
// with the desktop opener. The recorder, when set, takes the reveal and the error box over and
// notes the exit before it happens. The end state is awaited in `shown`; none (no window): not
// awaited.
ActHost desktop_act_host(std::function<void(const std::string&, const std::string&)> emit,
                         std::function<void(const std::string&, const std::string&)> error_box,
                         std::function<void(int)> exit, std::shared_ptr<ShownActs> shown);

}  // namespace picker
