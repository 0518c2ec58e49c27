#pragma once
// What act mode asks of the desktop: Word (our stand-in on this platform), showing the new act in
// the file manager, the error box and the end of the process. With $ZT_PICKER_SHELL_LOG set, the
// reveal, the error box and the exit request are recorded there, one line each, instead of
// reaching the desktop (tests read the file): "reveal\t/select,\"PATH\"", "error-box\tCAPTION\tTEXT",
// "exit\tCODE".
#include <functional>
#include <string>

#include "picker/act_generation.hpp"

namespace picker {

// Fills templates through the Word stand-in that $ZT_PICKER_WORD configures.
TemplateFiller word_template_filler();

// A host whose emit, error box and exit come from the program; the reveal opens the act's folder
// with the desktop opener. The recorder, when set, takes the reveal and the error box over and
// notes the exit before it happens.
ActHost desktop_act_host(std::function<void(const std::string&, const std::string&)> emit,
                         std::function<void(const std::string&, const std::string&)> error_box,
                         std::function<void(int)> exit);

}  // namespace picker
