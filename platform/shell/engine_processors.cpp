/*
 * Works out the processor count to give the page's script engine from this thread's affinity mask
 * and the count of processors online.
 */
#include "platform/shell/engine_processors.hpp"

#include <sched.h>

namespace shell {

std::optional<int> engine_processor_count(const char* user_value, int allowed, long online) {
  if (user_value != nullptr) return std::nullopt;
  // For example, 2 allowed of 8 online gives 2, while 8 of 8 or an unknown 0 gives nothing.
  if (allowed <= 0 || allowed >= online) return std::nullopt;
  return allowed;
}

int allowed_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return CPU_COUNT(&set);
}

}  // namespace shell
