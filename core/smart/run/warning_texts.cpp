/*
 * Maps the service's known English title-block warnings to Russian texts, one warning at a time or
 * a whole list in order.
 */
#include "core/smart/run/warning_texts.hpp"

#include <array>
#include <utility>

#include "common/text.hpp"

namespace smart::run {

namespace {

constexpr std::string_view kNumberNotFound = "Номер документа не найден на титульной странице";

constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kExact = {{
    {"no title page found", "Не найден титульный лист"},
    {"document date not found", "Дата документа не найдена"},
    {"document number not explicitly found in the title block", kNumberNotFound},
}};

constexpr std::string_view kNumberPrefix = "document number";
constexpr std::string_view kNumberMarker = "not explicitly found";

}  // namespace

std::string localize_title_block_warning(std::string_view warning) {
  const std::string lower = common::to_lower_full(warning);
  // Exact phrases are tried first, against the lower-cased text.
  for (const auto& [english, russian] : kExact)
    if (lower == english) return std::string(russian);
  // Any other wording that starts with "document number" and holds "not explicitly found" maps
  // too, e.g. "Document number not explicitly found on the cover".
  if (lower.starts_with(kNumberPrefix) && lower.find(kNumberMarker) != std::string::npos)
    return std::string(kNumberNotFound);
  // An unmatched warning is returned as given, in its original case.
  return std::string(warning);
}

std::vector<std::string> localize_warnings(const std::vector<std::string>& warnings) {
  std::vector<std::string> out;
  out.reserve(warnings.size());
  for (const auto& w : warnings) out.push_back(localize_title_block_warning(w));
  return out;
}

}  // namespace smart::run
