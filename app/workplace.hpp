#pragma once
// The process's one keeper of the workplace code, on this machine's settings folder and disk.
#include "core/recognition/workplace_code.hpp"

namespace app {

recognition::WorkplaceCodes& workplace_codes();

// The start-up hook's one task: start deriving the workplace code in the background.
void on_app_setup();

}  // namespace app
