#pragma once
// Reading a command's arguments out of its payload, one key at a time, with the exact texts the
// front end receives: "invalid args `{key}` for command `{name}`: {reason}". The kinds here read
// plain values; a program adds kinds for its own records beside them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/result.hpp"

namespace common::command::args {

// The arguments of one call: a parsed JSON value (an object in every call the front end makes),
// or raw bytes that cannot carry keys.
struct Payload {
  const nlohmann::json* value = nullptr;  // nullptr: a bytes payload
};

// Argument kinds. `read` gets the value found under the key (never an absent optional one) and
// answers the reason alone; `optional` kinds take an absent key or null as none.
struct Text {
  using type = std::string;
  static constexpr bool optional = false;
  static common::Result<type> read(const nlohmann::json& v);
};
// A text the body only reads: it points into the payload, which outlives the body.
struct BorrowedText {
  using type = std::string_view;
  static constexpr bool optional = false;
  static common::Result<type> read(const nlohmann::json& v);
};
// A file or folder path the body only reads: a borrowed text that holds no NUL.
struct PathText {
  using type = std::string_view;
  static constexpr bool optional = false;
  static common::Result<type> read(const nlohmann::json& v);
};
// File or folder paths, none holding a NUL.
struct PathTexts {
  using type = std::vector<std::string>;
  static constexpr bool optional = false;
  static common::Result<type> read(const nlohmann::json& v);
};
struct OptText {
  using type = std::optional<std::string>;
  static constexpr bool optional = true;
  static common::Result<type> read(const nlohmann::json& v);
};
struct Texts {
  using type = std::vector<std::string>;
  static constexpr bool optional = false;
  static common::Result<type> read(const nlohmann::json& v);
};
struct I32 {
  using type = int32_t;
  static constexpr bool optional = false;
  static common::Result<type> read(const nlohmann::json& v);
};
struct OptI32 {
  using type = std::optional<int32_t>;
  static constexpr bool optional = true;
  static common::Result<type> read(const nlohmann::json& v);
};

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

// The value under `key`: nullptr for an optional kind whose key is absent or null; the whole
// argument error text when a required key is absent or the payload is bytes.
common::Result<const nlohmann::json*> find(const Payload& payload, std::string_view command, std::string_view key,
                                           bool optional);

template <class Kind>
common::Result<typename Kind::type> take(const Payload& payload, std::string_view command, std::string_view key) {
  auto found = find(payload, command, key, Kind::optional);
  if (!found) return common::fail(found.error());
  if (!*found) return typename Kind::type{};
  auto value = Kind::read(**found);
  if (!value) return common::fail(invalid_args(key, command, value.error()));
  return value;
}

}  // namespace common::command::args
