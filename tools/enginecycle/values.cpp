/*
 * Converts between text and doubles for the tool. read_number does the parsing and sorts out the
 * faults; parse_number turns a fault into an empty optional, parse_value into an Error that names
 * the value. format_number and fixed go the other way, one exact, one rounded for display.
 */
#include "values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "error.h"

namespace ec::tool {

NumberRead read_number(std::string_view text) {
  // from_chars takes no leading plus; one is allowed before a digit or point.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  NumberRead r;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, r.value, std::chars_format::general);
  // The whole text must be consumed, so "12x" and "12 " are refused. Out of range is let through
  // to the next branch.
  if (text.empty() || stop != end || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
    r.fault = NumberFault::not_a_number;
  } else if (ec == std::errc::result_out_of_range) {
    // A well-formed number that no double holds; strtod tells which end.
    const double rounded = std::strtod(std::string(text).c_str(), nullptr);
    // Overflow rounds to infinity, underflow to 0 or close to it: 1e999 is too large, 1e-999 too
    // small.
    r.fault = std::isinf(rounded) ? NumberFault::too_large : NumberFault::too_small;
    r.value = 0;
  }
  return r;
}

std::optional<double> parse_number(std::string_view text) {
  const NumberRead r = read_number(text);
  if (r.fault != NumberFault::none) return std::nullopt;
  return r.value;
}

double parse_value(std::string_view text, std::string_view what) {
  const NumberRead r = read_number(text);
  const std::string quoted = std::string(what) + ": \"" + std::string(text) + "\"";
  switch (r.fault) {
    case NumberFault::none: return r.value;
    case NumberFault::not_a_number: throw Error(quoted + " is not a number");
    case NumberFault::too_large: throw Error(quoted + " is out of range: beyond the largest double, about 1.8e308");
    case NumberFault::too_small:
      throw Error(quoted + " is out of range: closer to 0 than the smallest double, about 4.9e-324");
  }
  return r.value;
}

// The shortest text that reads back as the same double, so 0.1 stays "0.1".
std::string format_number(double value) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, ec == std::errc() ? end : buffer);
}

std::string fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

}  // namespace ec::tool
