// Phase transitions of the heat-release entries over a run of calls: which
// phase code followed which, at what reduced crank angle.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace combustion_test {

struct Transition {
  int from, to;
  double theta;  // reduced crank angle of the call that made it
};

inline std::string describe(const std::vector<Transition>& transitions) {
  std::string s;
  for (const Transition& t : transitions) {
    s += std::to_string(t.from) + "->" + std::to_string(t.to) + " at " + std::to_string(t.theta) + "; ";
  }
  return s;
}

// The same codes in the same order, at angles within 1e-9 degrees.
inline testing::AssertionResult same_transitions(const std::vector<Transition>& actual,
                                                 const std::vector<Transition>& expected) {
  bool same = actual.size() == expected.size();
  for (std::size_t i = 0; same && i < actual.size(); ++i) {
    same = actual[i].from == expected[i].from && actual[i].to == expected[i].to &&
           std::abs(actual[i].theta - expected[i].theta) <= 1e-9;
  }
  if (same) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "transitions " << describe(actual) << "\nexpected    "
                                     << describe(expected);
}

}  // namespace combustion_test
