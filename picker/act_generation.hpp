#pragma once
// Act mode: the workbook's act.tab fills the first .docx template of the "[Шаблоны]" folder beside
// the workbook, the act is saved as a new file in "Акты_Vantre" there, the act window follows
// through "act-progress", "act-done" and "act-error", the new file is shown in the file manager
// and the process ends with 0, or 1 after a failure (which also shows an error box).
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "picker/picker_state.hpp"
#include "picker/word_template.hpp"

namespace picker {

// What the act worker needs of the application shell and the desktop.
struct ActHost {
  std::function<void(const std::string& event, const std::string& payload)> emit;
  std::function<void(const std::filesystem::path& file)> reveal;
  std::function<void(const std::string& caption, const std::string& text)> error_box;
  std::function<void(int code)> exit;
  std::function<void(std::chrono::milliseconds)> sleep;
  // Returns once the act window has painted its end state for the act of this name, or after a
  // while when it never says so; unset: at once. The 2 s the end state stays count from there.
  std::function<void(const std::string& output_name)> await_done_shown;
};

using TemplateFiller = std::function<common::Status(const std::filesystem::path& tmpl,
                                                    const std::filesystem::path& output, const ActFields&)>;

// The thread body: runs the act and ends with the host's exit request.
void act_worker(AppState& state, const ActHost& host, const TemplateFiller& fill);
// Everything but Word: the path of the written act, or the error text shown to the user.
common::Result<std::filesystem::path> generate_act(AppState& state, const ActHost& host, const TemplateFiller& fill);

std::filesystem::path act_tab_path();
// Lines "key<TAB>value": keys trimmed, values kept as they are, the later of two equal keys wins.
ActFields parse_act_tab(std::string_view text);
bool is_docx_template(const std::filesystem::path& path);
std::optional<std::string> act_number_field(const ActFields& fields);
std::optional<std::string> act_number_or_id(std::optional<std::string> number, const ActFields& fields);
std::string default_act_number();
std::string sanitize_file_part(std::string_view text);
// The path itself when nothing is there, else the first free "stem_N.ext" from N = 2.
std::filesystem::path unique_output_path(const std::filesystem::path& path);

std::string serialize_act_message(std::string_view message);
std::string serialize_act_done(std::string_view output_name);

inline constexpr std::string_view kActErrorCaption = "Ошибка генерации акта (Vantre)";

}  // namespace picker
