/*
 * Writes reals and object references as PDF text.
 */
#include "core/collector/pdf_text.hpp"

#include <charconv>
#include <cmath>

namespace collector {

std::string pdf_real(float value) {
  // NaN, infinities and both zeros become "0"; fixed to_chars without a precision gives the
  // shortest round-trip text.
  if (!std::isfinite(value) || value == 0.0f) return "0";
  char buf[96];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::string pdf_ref(ObjectRef ref) { return std::to_string(ref.number) + " " + std::to_string(ref.generation) + " R"; }

}  // namespace collector
