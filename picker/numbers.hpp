#pragma once
// Numbers as the workbook writes them (a decimal comma or point) and as the picker writes them back.
#include <optional>
#include <string>
#include <string_view>

namespace picker {

// Every comma read as a point, then: an optional sign, and inf, infinity or nan in any case, or
// digits with an optional point (a digit on at least one side) and an optional exponent. Anything
// else, spaces included, is none. Nothing is trimmed here.
std::optional<double> parse_decimal_comma(std::string_view text);

// The remaining volume of a material: "0" for zero (negative zero too), else the shortest text
// that reads back as the same number, never with an exponent ("6.7", "-2", "0.19999999999999998");
// "NaN", "inf", "-inf" for the others.
std::string remain_text(double value);

// A chosen volume in JSON: shortest round-trip form keeping a fraction for whole values ("0.0",
// "12.0"), exponent without a plus sign beyond the plain range ("1e16", "1e-7"), null when not finite.
std::string volume_json(double value);

}  // namespace picker
