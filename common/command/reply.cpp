/*
 * Turns a text into a quoted, escaped JSON string for answers.
 */
#include "common/command/reply.hpp"

#include "common/json_writer.hpp"

namespace common::command {

std::string json_text(std::string_view text) {
  std::string out;
  common::append_json_string(out, text);
  return out;
}

}  // namespace common::command
