#pragma once
// Filling an act template through Word: a hidden Word opens the template, every field's
// placeholder "{key}" is replaced throughout the main story, the result is saved under the output
// path and Word is told to quit, whatever happened before. Values go in literally and whole: Word
// reads "^" in a replacement as the start of a code and refuses replacements over 255 characters,
// so carets are doubled and a longer value is put in piece by piece.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "picker/com_error.hpp"
#include "platform/office/automation.hpp"

namespace picker {

// The act's fields from act.tab: key to value.
using ActFields = std::map<std::string, std::string>;

common::Status fill_word_template(platform::office::ComRuntime& com, const std::filesystem::path& template_path,
                                  const std::filesystem::path& output_path, const ActFields& fields);

// The late-bound calls on Word's objects; failures carry the thread's error information.
ComResult<int32_t> word_dispid(platform::office::ComRuntime& com, platform::office::Dispatch& object,
                               std::string_view name);
ComResult<platform::office::Variant> word_get(platform::office::ComRuntime& com, platform::office::Dispatch& object,
                                              std::string_view name);
ComResult<void> word_put(platform::office::ComRuntime& com, platform::office::Dispatch& object, std::string_view name,
                         const platform::office::Variant& value);
ComResult<platform::office::Variant> word_call(platform::office::ComRuntime& com, platform::office::Dispatch& object,
                                               std::string_view name,
                                               const std::vector<platform::office::Variant>& args);
ComResult<platform::office::DispatchRef> word_variant_to_dispatch(const platform::office::Variant& value);
// Find.Execute's 15 arguments: find this, replace all with that, no wildcards, forward, wrap.
std::vector<platform::office::Variant> find_execute_args(std::u16string_view find, std::u16string_view replace_with);
platform::office::Variant bstr_variant(std::string_view text);

// The (find, replace with) texts that put `value` literally where `placeholder` stands, each
// replacement within Word's limit.
std::vector<std::pair<std::u16string, std::u16string>> literal_replacements(std::u16string_view placeholder,
                                                                            std::u16string_view value);

}  // namespace picker
