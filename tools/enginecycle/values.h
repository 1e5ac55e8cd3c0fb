// Numbers in and out of the tool, exact both ways: a decimal text is read
// as the nearest double, and a double is printed in the shortest form that
// reads back as the same double.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ec::tool {

// The double a decimal text stands for: an optional sign, digits with an
// optional point and exponent, or inf/infinity/nan. Empty when the whole
// text is not such a number or lies outside the range of a double.
std::optional<double> parse_number(std::string_view text);

// As parse_number; throws Error "WHAT: "TEXT" is not a number" otherwise.
double parse_value(std::string_view text, std::string_view what);

// Shortest text that reads back as exactly `value` ("-0", "inf", "nan").
std::string format_number(double value);

// `value` as a JSON value: a number, or the string "inf", "-inf" or "nan",
// which JSON numbers cannot express.
std::string json_number(double value);

// `text` as a quoted JSON string.
std::string json_string(std::string_view text);

}  // namespace ec::tool
