#pragma once
// The portable half of the bridge between the page and the native side: the reply protocol's
// tags, which both the native side and the page's script read from here, and the choice of what
// a message from the page gets (a slice of a waiting answer, a facility, a command, a refusal).
// Nothing of a toolkit is included here.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The first character of every answer the page gets; the rest is the tag's body.
enum class ReplyTag : char {
  error = '0',        // the error text
  json = '1',         // the value's JSON
  text = '2',         // a string value that needs no unescaping, as its text
  sliced = '3',       // the number to take a large answer's slices by
  slice = '4',        // one slice, more to come
  last_slice = '5',   // the last slice
  handed_over = '6',  // the number the page's extension handed a large answer over under
  file = '7',         // the number the page's extension handed a file's bytes over under
};

struct ReplyTagName {
  ReplyTag tag;
  std::string_view name;  // the constant's name in the page's script
};
// clang-format off
inline constexpr ReplyTagName kReplyTags[] = {
    {ReplyTag::error, "ERROR"},        {ReplyTag::json, "JSON"},
    {ReplyTag::text, "TEXT"},          {ReplyTag::sliced, "SLICED"},
    {ReplyTag::slice, "SLICE"},        {ReplyTag::last_slice, "LAST_SLICE"},
    {ReplyTag::handed_over, "HANDED_OVER"}, {ReplyTag::file, "FILE"},
};
// clang-format on

constexpr char tag_char(ReplyTag tag) { return static_cast<char>(tag); }
// The tag followed by the body.
std::string tagged(ReplyTag tag, std::string_view body);
// The page script's declaration of the tags: `const TAG = Object.freeze({ ERROR: '0', ... });`.
std::string reply_tag_script();

// The most an answer's reply carries; a longer answer goes through the page's extension or in
// slices of this size.
inline constexpr std::size_t kAnswerSlice = std::size_t{1} << 20;

// How an answer text reaches the page.
enum class AnswerWay {
  in_reply,   // the reply carries it
  hand_over,  // the page's extension takes it from a stream (in slices after all where it refuses)
  slices,     // it waits, and the page takes it a slice at a time
};
AnswerWay answer_way(std::size_t size, bool extension_loaded);

inline constexpr std::string_view kSliceCall = "plugin:__slice";
inline constexpr std::string_view kReadyCall = "plugin:__ready";
// The page has painted what it names in its arguments (WindowConfig::shown_when_painted).
inline constexpr std::string_view kPaintedCall = "plugin:__painted";

// One message from the page: [name, args] or [name, args, "file"], each member a string where
// the page sent one. A third member "file": the page takes a file's bytes for an answer where the
// call gives one.
struct PageMessage {
  std::string name;
  std::string args = "{}";
  bool wants_file = false;
};
// What the members the page sent make of a message; a member that was no string is absent.
PageMessage page_message(std::optional<std::string> name, std::optional<std::string> args,
                         std::optional<std::string> third);

// Where a message goes, in the order the bridge decides it.
enum class Route {
  slice,         // the next slice of a waiting answer
  invalid,       // no name
  foreign_page,  // not the application's own page
  too_deep,      // arguments nested deeper than the bridge parses
  facility,      // one of the shell's own facilities
  no_command,    // a command, but no handler is set
  command,       // the application's command (a file's bytes may answer it, where asked for)
};
Route route(const PageMessage& message, bool own_page, bool has_commands);
// The refusal a route that answers nothing gives; empty for the routes that answer.
std::string refusal(Route route, std::string_view name);

}  // namespace shell
