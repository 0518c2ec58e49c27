#pragma once
// The script engine of the page sizes its compiler and collector threads by the processors the
// machine has online, not by those this program may run on. Confined to fewer (a container's
// processor set, a start pinned to some processors), it starts threads for eight where it has two:
// a collection on the page's thread then waited for compilers that held both processors, and a
// group of 300 documents showed stalls of 120-200 ms in one run of five. Told the processors it
// has, the engine sizes itself as on a machine of that many.
#include <optional>

namespace shell {

// The engine's own switch for the count, read by each of the page's processes as it starts.
inline constexpr const char* kEngineProcessorsVariable = "WTF_numberOfProcessorCores";

// The count to tell the engine: `allowed` when it is known (over 0) and below `online`; nothing
// when the engine's own count is right, or when the user set the switch (`user_value`).
std::optional<int> engine_processor_count(const char* user_value, int allowed, long online);

// The processors the calling thread may run on; 0 when the system does not say.
int allowed_processors();

}  // namespace shell
