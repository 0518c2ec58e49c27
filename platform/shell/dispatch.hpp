#pragma once
// The plumbing between worker threads and the GTK thread: events in one FIFO that waits for the
// page, and command answers that are given exactly once.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/bridge.hpp"
#include "platform/shell/file_drops.hpp"
#include "platform/shell/shell.hpp"

namespace shell {

// Events from any thread, held in emission order until the page is ready to hear them. The page
// gets them a delivery at a time: what comes while it still handles one waits and goes with the
// next, so a burst costs the page a few script calls rather than one per event.
class EventQueue {
 public:
  struct Delivery {
    std::uint64_t number = 0;
    std::vector<ShellEvent> events;
  };
  // Any thread. True when the caller must schedule a drain on the GTK thread (one is not
  // already scheduled and no delivery is waited for).
  bool push(ShellEvent event);
  // GTK thread: the page came (true) or went away (false); a delivery to a page that went away is
  // no longer waited for.
  void set_ready(bool ready);
  // GTK thread: everything queued, when the page is ready and has handled the previous delivery;
  // nothing otherwise. `now` does not wait for the previous delivery: an answer about to be given
  // must not overtake the events sent before it.
  Delivery take(bool now = false);
  // GTK thread: the page handled delivery `number`. True when events wait to be taken.
  bool handled(std::uint64_t number);

 private:
  std::mutex mutex_;
  std::vector<ShellEvent> queue_;
  bool ready_ = false;
  bool drain_scheduled_ = false;
  std::uint64_t sent_ = 0;
  std::uint64_t handled_ = 0;
};

// The text of one delivery: a JSON array of each event's name and payload text, in turn.
std::string delivery_text(const std::vector<ShellEvent>& events);

using Task = std::function<void()>;
// Posts a task to the GTK thread's loop.
using PostFn = std::function<void(Task)>;

// A reply that answers one call exactly once: later answers are dropped, and a reply destroyed
// unanswered answers with an error. `deliver` always runs on the thread `owner`; answers given
// on another thread are posted there.
ReplyFn once_reply(std::function<void(common::Result<std::string>)> deliver, PostFn post,
                   std::thread::id owner = std::this_thread::get_id());

inline constexpr std::string_view kUnansweredText = "the command ended without an answer";

// Runs a command handler so that an exception becomes its error answer.
void invoke_guarded(const InvokeFn& invoke, std::string_view name, std::string_view args_json, const ReplyFn& reply);

// The bridge's answer text: ReplyTag::text and the text of a string value that needs no
// unescaping, ReplyTag::json and the value's JSON, or ReplyTag::error and the error text (NUL
// bytes, which cannot cross, become blanks).
std::string encode_answer(common::Result<std::string> answer);

// Answers too large for one message wait here and reach the page a slice at a time. On its way
// to the page a message's text is copied several times, each copy into fresh memory, which for a
// preview of tens of megabytes costs far more than the same bytes in slices whose memory is used
// again. GTK thread only.
class AnswerSlices {
 public:
  static constexpr std::size_t kSlice = kAnswerSlice;
  // The bridge's text itself when it fits in one slice; else it waits, and the reply is
  // ReplyTag::sliced and the number the page asks for its slices by.
  std::string pass_or_keep(std::string text);
  // The next slice of a waiting answer: ReplyTag::slice and the slice when more follows,
  // ReplyTag::last_slice and the last one (the answer is then forgotten), or ReplyTag::error for a
  // number that names none. Slices end on whole UTF-8 characters: each crosses as text of its own.
  std::string next(std::string_view number);
  // The page went away: what it did not take is dropped.
  void clear() { waiting_.clear(); }
  std::size_t waiting() const { return waiting_.size(); }

 private:
  struct Waiting {
    std::string text;
    std::size_t taken = 0;
  };
  std::map<std::uint64_t, Waiting> waiting_;
  std::uint64_t next_number_ = 1;
};

// True when every byte is below 0x80: the page then reads the text as single bytes.
bool is_ascii(std::string_view text);

}  // namespace shell
