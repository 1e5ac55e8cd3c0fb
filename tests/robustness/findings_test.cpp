// Regression cases for what the sanitizer build and the sweep found.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/library.h"

namespace {

// The test helper's input check passed the null data of an empty input
// vector to memcmp (undefined behaviour, reported by the sanitizer build
// for Initialize and Terminate); a plain == would instead report a NaN
// input as overwritten. The check must be bitwise and must accept both.
TEST(Findings, HelperChecksEntriesWithoutInputsAndNanInputs) {
  EXPECT_TRUE(ectest::library().call("Initialize", {}).empty());
  EXPECT_TRUE(ectest::library().call("Terminate", {}).empty());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> out = ectest::library().call("th_PT", {nan, 800, 0.5, 0});
  ASSERT_EQ(out.size(), 14u);
  EXPECT_TRUE(std::isnan(out[0]));  // the density from the pressure as passed
}

}  // namespace
