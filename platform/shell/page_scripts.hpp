#pragma once
// Scripts the shell adds to every page of the app before the page's own script runs.
#include <string>
#include <string_view>

namespace shell {

// window.__quobel: invoke(name, args) → Promise of the JSON value, rejected with an Error whose
// message is the native error text; listen(name, handler) → unlisten function. Events that
// arrive before any listener of their name are kept and handed to the first one. Its reply tags
// are declared from the native side's own (bridge.hpp).
const std::string& bridge_script();
// window.alert shows a message box without waiting; window.confirm returns a Promise of the
// OK/Cancel answer.
extern const std::string_view kDialogScript;
// Clicks on links with target "_blank" to http(s), mailto and tel addresses open the address
// through the system instead of the view.
extern const std::string_view kOpenerScript;

}  // namespace shell
