#pragma once
// Whether the web view composites its layers through OpenGL. Without a GPU the GL is a software
// rasteriser: under a display without acceleration (Xvfb, a remote X session) the view then draws
// a few frames per second, where painting straight into the window gives about fifty. The view
// therefore composites only where a GPU render node exists; WebKit's own switch
// WEBKIT_DISABLE_COMPOSITING_MODE, when the user sets it, is left to decide.
#include <string>
#include <string_view>
#include <vector>

namespace shell {

enum class Compositing { engine_default, off };

// `webkit_switch`: the value of WEBKIT_DISABLE_COMPOSITING_MODE, null when unset;
// `render_nodes`: the names in the DRI device folder.
Compositing choose_compositing(const char* webkit_switch, const std::vector<std::string>& render_nodes);

// The entries of /dev/dri (none when it is missing).
std::vector<std::string> dri_devices();

}  // namespace shell
