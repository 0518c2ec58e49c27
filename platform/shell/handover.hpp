#pragma once
// What the shell and the page's extension say to each other to hand over a large answer. The
// shell sends kHandOver with a descriptor to read the answer's text from and the parameters
// (number, length, ascii); the extension gives the text to the page's bridge under that number
// and replies kTaken, or kRefused and why. Then the shell answers the call with
// ReplyTag::handed_over and the number, and the bridge takes the text it was given.
#include <string_view>

namespace shell::handover {

inline constexpr char kHandOver[] = "quobel-answer";
inline constexpr char kTaken[] = "quobel-answer-taken";
inline constexpr char kRefused[] = "quobel-answer-refused";
// (number, length, ascii): ascii when every byte is below 0x80, so the page decodes it as such.
inline constexpr char kParameters[] = "(ttb)";
// The page's bridge: room(length) gives a byte array at least that long that the extension
// reads the text into; take(number, length, ascii) makes it the answer kept under the number.
inline constexpr char kRoom[] = "__room";
inline constexpr char kTake[] = "__take";
// A file handed over as bytes: kFile with a descriptor the file can be read from and (number,
// length, media type); the extension reads it into a fresh byte array the page's bridge gives
// (fileRoom(length)) and hands it over (takeFile(number, bytes, type)), then replies kTaken or
// kRefused. The call is answered ReplyTag::file and the number.
inline constexpr char kFile[] = "quobel-file";
inline constexpr char kFileParameters[] = "(tts)";
inline constexpr char kFileRoom[] = "__fileRoom";
inline constexpr char kTakeFile[] = "__takeFile";
inline constexpr std::string_view kAppPagePrefix = "app://localhost/";
// The extension's initialisation data: (families, family), the fonts the page's stylesheet names
// for other systems and the installed family they are drawn in here; no families, no stand-in.
inline constexpr char kInitParameters[] = "(ass)";

}  // namespace shell::handover
