/*
 * Parses numbers as the workbook writes them and formats the remaining and chosen volumes.
 * parse_decimal_comma checks the text against a strict form before converting it with strtod in
 * the C locale. remain_text spells out the shortest round-trip digits from shortest_digits in
 * plain positional notation.
 */
#include "picker/numbers.hpp"

#include <locale.h>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>

#include "common/json_writer.hpp"

namespace picker {

namespace {

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Needed because strtod alone would accept leading spaces, hexadecimal forms and trailing text.
// Here "5." and ".5" pass, while "." and "1e" do not.
bool is_number_form(std::string_view s) {
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  if (equals_ignoring_case(s, "inf") || equals_ignoring_case(s, "infinity") || equals_ignoring_case(s, "nan"))
    return true;
  size_t i = 0, digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

// The shortest round-trip digits and the decimal exponent of the first digit.
void shortest_digits(double value, std::string& digits, int& exponent) {
  char buf[64];
  // std::to_chars with a format but no precision gives the shortest text that reads back as the
  // same value. Example: 6.7 gives "6.7e+00", so the digits are "67" and the exponent is 0.
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  std::string_view sci(buf, size_t(res.ptr - buf));
  auto e = sci.find('e');
  digits.clear();
  for (char c : sci.substr(0, e))
    if (c != '.') digits.push_back(c);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
}

}  // namespace

std::optional<double> parse_decimal_comma(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c == ',') c = '.';
  if (!is_number_form(s)) return std::nullopt;
  // strtod in the C locale: the process locale (a Russian one uses a comma) must not matter.
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return strtod_l(s.c_str(), nullptr, c_locale);
}

std::string remain_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0) return "0";
  std::string digits;
  int exponent = 0;
  shortest_digits(value, digits, exponent);
  std::string out = value < 0 ? "-" : "";
  // Example: 0.05 gives digits "5" and exponent -2, so "0." then one zero then "5" makes "0.05".
  if (exponent < 0) {
    out += "0.";
    out.append(size_t(-exponent - 1), '0');
    out += digits;
  } else if (digits.size() <= size_t(exponent) + 1) {
    out += digits;
    out.append(size_t(exponent) + 1 - digits.size(), '0');
  } else {
    out += digits.substr(0, size_t(exponent) + 1);
    out += '.';
    out += digits.substr(size_t(exponent) + 1);
  }
  return out;
}

std::string volume_json(double value) {
  // The shared float form, whose exponent carries a "+" that this one leaves out.
  std::string text = common::format_json_float(value);
  if (auto plus = text.find("e+"); plus != std::string::npos) text.erase(plus + 1, 1);
  return text;
}

}  // namespace picker
