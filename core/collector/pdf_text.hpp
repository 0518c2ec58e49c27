#pragma once
// How the collected document writes numbers and references.
#include <cstdint>
#include <string>

namespace collector {

struct ObjectRef {
  uint32_t number = 0;
  uint16_t generation = 0;
  auto operator<=>(const ObjectRef&) const = default;
};

// The shortest decimal text that reads back as the same single-precision value, in plain
// notation (never an exponent), without a decimal point when the value is whole.
std::string pdf_real(float value);
std::string pdf_ref(ObjectRef ref);

}  // namespace collector
