#pragma once
// quobel's argument kinds: the shared plain kinds, and its records in their object or positional
// form, read with the records' own reading errors.
#include <nlohmann/json_fwd.hpp>

#include "common/command/args.hpp"
#include "common/result.hpp"
#include "core/records/catalogue.hpp"
#include "core/records/recognition.hpp"
#include "core/records/smart_import.hpp"

namespace app::args {

using namespace common::command::args;

struct GroupRecord {
  using type = records::Group;
  static constexpr bool optional = false;
  static common::Result<type> read(const nlohmann::json& v);
};
struct DocumentRecord {
  using type = records::Document;
  static constexpr bool optional = false;
  static common::Result<type> read(const nlohmann::json& v);
};
struct RecognitionRecord {
  using type = records::PageRecognition;
  static constexpr bool optional = false;
  static common::Result<type> read(const nlohmann::json& v);
};
struct Intent {
  using type = records::UploadIntent;
  static constexpr bool optional = false;
  static common::Result<type> read(const nlohmann::json& v);
};

}  // namespace app::args
