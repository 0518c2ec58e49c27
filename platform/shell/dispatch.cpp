#include "platform/shell/dispatch.hpp"

#include <atomic>
#include <charconv>
#include <cstring>
#include <exception>
#include <memory>

#include "common/json_writer.hpp"
#include "common/text.hpp"

namespace shell {

bool EventQueue::push(ShellEvent event) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(event));
  // While the page handles a delivery, its end drains the queue.
  if (drain_scheduled_ || (ready_ && sent_ != handled_)) return false;
  drain_scheduled_ = true;
  return true;
}

void EventQueue::set_ready(bool ready) {
  std::lock_guard lock(mutex_);
  ready_ = ready;
  if (!ready) handled_ = sent_;
}

EventQueue::Delivery EventQueue::take(bool now) {
  std::lock_guard lock(mutex_);
  drain_scheduled_ = false;
  if (!ready_ || queue_.empty() || (!now && sent_ != handled_)) return {};
  return {++sent_, std::exchange(queue_, {})};
}

bool EventQueue::handled(std::uint64_t number) {
  std::lock_guard lock(mutex_);
  // Deliveries are handled in the order sent; one of a page that went away changes nothing.
  if (number > handled_ && number <= sent_) handled_ = number;
  return ready_ && sent_ == handled_ && !queue_.empty();
}

std::string delivery_text(const std::vector<ShellEvent>& events) {
  std::size_t size = 2;
  for (const auto& e : events) size += e.name.size() + e.payload_json.size() * 5 / 4 + 8;
  std::string out;
  out.reserve(size);
  out += '[';
  for (const auto& e : events) {
    if (out.size() > 1) out += ',';
    common::append_json_string(out, common::lossy_utf8(e.name));
    out += ',';
    common::append_json_string(out, common::lossy_utf8(e.payload_json));
  }
  out += ']';
  return out;
}

namespace {
struct ReplyState {
  std::function<void(common::Result<std::string>)> deliver;
  PostFn post;
  std::thread::id owner;
  std::atomic<bool> answered{false};

  void send(common::Result<std::string> answer) {
    if (std::this_thread::get_id() == owner) {
      deliver(std::move(answer));
    } else {
      post([deliver = deliver, answer = std::move(answer)]() mutable { deliver(std::move(answer)); });
    }
  }
  ~ReplyState() {
    if (!answered.exchange(true)) {
      try {
        send(common::fail(std::string(kUnansweredText)));
      } catch (...) {
      }
    }
  }
};
}  // namespace

ReplyFn once_reply(std::function<void(common::Result<std::string>)> deliver, PostFn post, std::thread::id owner) {
  auto state = std::make_shared<ReplyState>();
  state->deliver = std::move(deliver);
  state->post = std::move(post);
  state->owner = owner;
  return [state](common::Result<std::string> answer) {
    if (state->answered.exchange(true)) return;
    state->send(std::move(answer));
  };
}

void invoke_guarded(const InvokeFn& invoke, std::string_view name, std::string_view args_json, const ReplyFn& reply) {
  try {
    invoke(name, args_json, reply);
  } catch (const std::exception& e) {
    reply(common::fail(e.what()));
  } catch (...) {
    reply(common::fail("the command failed"));
  }
}

std::string encode_answer(common::Result<std::string> answer) {
  std::string out;
  if (!answer) {
    out = tagged(ReplyTag::error, common::lossy_utf8(answer.error()));
    // The text crosses as a C string.
    for (auto& c : out) {
      if (c == '\0') c = ' ';
    }
    return out;
  }
  std::string& json = *answer;
  // A string without escapes is its own text: the page takes it without parsing. Its quotes are
  // turned into the mark in place, so a preview of tens of megabytes is not copied once more.
  if (json.size() >= 2 && json.front() == '"' && json.back() == '"' && json.find('\\', 1) == std::string::npos) {
    out = std::move(json);
    out.front() = tag_char(ReplyTag::text);
    out.pop_back();
    return out;
  }
  out.reserve(json.size() + 1);
  out += tag_char(ReplyTag::json);
  out += json;
  return out;
}

std::string AnswerSlices::pass_or_keep(std::string text) {
  if (text.size() <= kSlice) return text;
  const std::uint64_t number = next_number_++;
  waiting_[number] = Waiting{std::move(text), 0};
  return tagged(ReplyTag::sliced, std::to_string(number));
}

std::string AnswerSlices::next(std::string_view number) {
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
  auto it = ec == std::errc() && end == number.data() + number.size() ? waiting_.find(n) : waiting_.end();
  if (it == waiting_.end()) return tagged(ReplyTag::error, "no answer waits under " + common::lossy_utf8(number));
  Waiting& w = it->second;
  std::size_t cut = std::min(w.text.size(), w.taken + kSlice);
  // Back to the start of a character, unless a slice holds nothing but continuation bytes.
  std::size_t back = cut;
  while (back > w.taken && back < w.text.size() && (static_cast<unsigned char>(w.text[back]) & 0xC0) == 0x80) --back;
  if (back > w.taken) cut = back;
  const bool last = cut == w.text.size();
  std::string slice;
  slice.reserve(cut - w.taken + 1);
  slice += tag_char(last ? ReplyTag::last_slice : ReplyTag::slice);
  slice.append(w.text, w.taken, cut - w.taken);
  w.taken = cut;
  if (last) waiting_.erase(it);
  return slice;
}

bool is_ascii(std::string_view text) {
  // Eight bytes at a time: a preview's text is tens of megabytes.
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  std::size_t i = 0;
  std::uint64_t seen = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    seen |= word;
  }
  for (; i < text.size(); ++i) seen |= static_cast<unsigned char>(text[i]);
  return (seen & kHigh) == 0;
}

}  // namespace shell
