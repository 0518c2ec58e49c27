/*
 * Builds tagged replies and the page script's tag table, chooses how an answer travels by its
 * size, and routes each message from the page. The order of route's tests decides which refusal a
 * message gets.
 */
#include "platform/shell/bridge.hpp"

#include "common/json_depth.hpp"
#include "platform/shell/permissions.hpp"

namespace shell {

std::string tagged(ReplyTag tag, std::string_view body) {
  std::string out;
  out.reserve(body.size() + 1);
  out += tag_char(tag);
  out += body;
  return out;
}

std::string reply_tag_script() {
  std::string out = "const TAG = Object.freeze({";
  for (const auto& t : kReplyTags) {
    out += ' ';
    out += t.name;
    out += ": '";
    out += tag_char(t.tag);
    out += "',";
  }
  out += " });";
  return out;
}

AnswerWay answer_way(std::size_t size, bool extension_loaded) {
  // An answer of exactly kAnswerSlice bytes still goes in the reply; only a longer one needs the
  // extension or slices.
  if (size <= kAnswerSlice) return AnswerWay::in_reply;
  return extension_loaded ? AnswerWay::hand_over : AnswerWay::slices;
}

PageMessage page_message(std::optional<std::string> name, std::optional<std::string> args,
                         std::optional<std::string> third) {
  PageMessage message;
  if (name) message.name = std::move(*name);
  if (args) message.args = std::move(*args);
  // Only a third member equal to "file" asks for a file; any other or absent third member leaves
  // it false.
  message.wants_file = third && *third == "file";
  return message;
}

Route route(const PageMessage& message, bool own_page, bool has_commands) {
  // A slice request is tested before the name and depth checks, so from the own page it passes
  // whatever its arguments; from a foreign page it falls through to the foreign-page refusal.
  if (message.name == kSliceCall && own_page) return Route::slice;
  if (message.name.empty()) return Route::invalid;
  if (!own_page) return Route::foreign_page;
  if (common::json_too_deep(message.args)) return Route::too_deep;
  if (is_facility_call(message.name)) return Route::facility;
  if (!has_commands) return Route::no_command;
  return Route::command;
}

std::string refusal(Route route, std::string_view name) {
  switch (route) {
    case Route::invalid: return "invalid command message";
    case Route::foreign_page: return "commands are answered only for the application's own page";
    case Route::too_deep: return common::json_too_deep_text();
    case Route::no_command: return "Command " + std::string(name) + " not found";
    case Route::slice:
    case Route::facility:
    case Route::command: break;
  }
  return {};
}

}  // namespace shell
