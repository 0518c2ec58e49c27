#pragma once
// Word on this platform: a "Word.Application" of our own behind the same late-bound calls, that
// opens a .docx template, runs Find/Replace over its main story (DocxText) and saves the result,
// the other parts of the package unchanged. Like Word it reads "^" codes in a replacement text
// ("^^" is one caret, "^&" the found text, "^t" a tab; any other code is refused) and refuses a
// replacement text longer than 255 characters. Every call is journalled, references and apartment
// entries are counted, and failures can be injected.
//
// $ZT_PICKER_WORD names an optional JSON file:
//   {"journal": "/path/word.jsonl",
//    "create": "0x80040154",                       (CoCreateInstance fails; "none": no object)
//    "gate": "/path/file",                         (Open waits until the file exists, so a test
//                                                   can look at the act window in mid-run)
//    "failures": [{"call": "call SaveAs2", "code": "0x800A1066", "description": "..."}]}
//   calls are "put Visible", "get Documents", "call Open", "call Execute", ...
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/office/automation.hpp"
#include "platform/office/standin_object.hpp"

namespace platform::office {

struct WordModel;

inline constexpr std::string_view kWordClsid = "{000209FF-0000-0000-C000-000000000046}";
inline constexpr size_t kWordReplaceLimit = 255;  // UTF-16 units of a replacement text

class WordStandIn : public ComRuntime {
 public:
  static common::Result<std::unique_ptr<WordStandIn>> from_json(std::string_view config);
  static common::Result<std::unique_ptr<WordStandIn>> from_environment();
  ~WordStandIn() override;

  HResult initialize_apartment() override;
  void uninitialize() override;
  HResult create_instance(std::string_view clsid, Dispatch** out) override;
  std::optional<std::string> take_error_description() override;
  std::string system_message(HResult code) override;
  std::optional<std::u16string> variant_text(const Variant& value) override;

  const ReferenceCount& references() const;
  int apartment_entries() const { return entries_; }
  int apartment_exits() const { return exits_; }

 private:
  explicit WordStandIn(std::unique_ptr<WordModel> model);
  std::unique_ptr<WordModel> model_;
  int entries_ = 0;
  int exits_ = 0;
};

}  // namespace platform::office
