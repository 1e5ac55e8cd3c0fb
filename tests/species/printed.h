// Comparison with a value as printed in a reference table: the result must
// round to the printed digits, i.e. lie within half a unit of the last
// printed decimal place.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <string>

namespace ectest {

inline testing::AssertionResult matches_printed(double actual, const std::string& printed) {
  const std::size_t point = printed.find('.');
  const int decimals = point == std::string::npos ? 0 : static_cast<int>(printed.size() - point - 1);
  const double expected = std::stod(printed);
  const double half_unit = 0.5 * std::pow(10.0, -decimals);
  if (std::abs(actual - expected) <= half_unit * (1 + 1e-9)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << std::setprecision(12) << actual << " does not round to " << printed;
}

}  // namespace ectest
