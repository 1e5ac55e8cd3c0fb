// Comparison with a reference value given as a decimal text: the result must
// round to the digits given, i.e. lie within half a unit of the last decimal
// place of the text.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <string>

namespace ectest {

inline testing::AssertionResult matches_digits(double actual, const std::string& given) {
  const std::size_t point = given.find('.');
  const int decimals = point == std::string::npos ? 0 : static_cast<int>(given.size() - point - 1);
  const double expected = std::stod(given);
  const double half_unit = 0.5 * std::pow(10.0, -decimals);
  if (std::abs(actual - expected) <= half_unit * (1 + 1e-9)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << std::setprecision(12) << actual << " does not round to " << given;
}

}  // namespace ectest
