// Numbers in and out of the tool, exact both ways: a decimal text is read
// as the nearest double, and a double is printed in the shortest form that
// reads back as the same double.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ec::tool {

// What a text read as a number gives: its double, or why there is none.
enum class NumberFault {
  none,
  not_a_number,  // not an optional sign, digits with an optional point and exponent, inf/infinity/nan
  too_large,     // a number whose magnitude rounds beyond the largest double
  too_small,     // a number other than 0 that rounds to 0
};
struct NumberRead {
  double value = 0;
  NumberFault fault = NumberFault::none;
};
NumberRead read_number(std::string_view text);

// The double a decimal text stands for; empty when read_number finds a fault.
std::optional<double> parse_number(std::string_view text);

// As parse_number; otherwise throws Error "WHAT: "TEXT" is not a number" or
// "WHAT: "TEXT" is out of range: ...".
double parse_value(std::string_view text, std::string_view what);

// Shortest text that reads back as exactly `value` ("-0", "inf", "nan").
std::string format_number(double value);

// `value` with `decimals` digits after the point, as the console shows figures.
std::string fixed(double value, int decimals);

}  // namespace ec::tool
