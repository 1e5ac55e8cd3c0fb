// The common calling shape of the exported entry points.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/types.h"
#include "support/library.h"

namespace {

using ectest::library;

TEST(EntryConvention, IntegerInputsTruncateTowardZeroWithoutUndefinedBehaviour) {
  constexpr std::int32_t min = std::numeric_limits<std::int32_t>::min();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double in;
    std::int32_t out;
  };
  const Case cases[] = {
      {0.9, 0},         {1.7, 1},          {-0.5, 0},         {-1.7, -1},           {2.0, 2},
      {2147483647.9, 2147483647},          {-2147483648.9, min}, {2147483648.0, min}, {-2147483649.0, min},
      {std::nan(""), min}, {inf, min},     {-inf, min},       {1e308, min},         {-1e308, min},
      {4.9e-324, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ec::to_int32(c.in), c.out) << c.in;
}

TEST(EntryConvention, InitializeAndTerminateDoNothing) {
  const auto lib = ectest::fresh_library();
  const auto before = lib.call("th_PT", {2e5, 800, 0.5, 0});
  double out[4] = {1, 2, 3, 4};
  for (const char* name : {"Initialize", "Terminate", "Initialize", "Terminate"}) {
    EXPECT_EQ(lib.entry(name)(nullptr, nullptr, nullptr), 0) << name;
    EXPECT_EQ(lib.entry(name)(out, out, out), 0) << name;
  }
  EXPECT_EQ(std::vector<double>(out, out + 4), std::vector<double>({1, 2, 3, 4}));
  EXPECT_EQ(lib.call("th_PT", {2e5, 800, 0.5, 0}), before);
}

TEST(EntryConvention, SecondArgumentIsNeverRead) {
  const double in[4] = {2e5, 800, 0.5, 0};
  double a[14], b[14];
  library().entry("th_PT")(in, nullptr, a);
  library().entry("th_PT")(in, reinterpret_cast<void*>(0x1), b);  // not a valid address
  EXPECT_EQ(std::vector<double>(a, a + 14), std::vector<double>(b, b + 14));
}

TEST(EntryConvention, InputAndOutputMayBeTheSameArray) {
  const std::vector<double> separate = library().call("th_PT", {2e5, 800, 0.5, 0});
  std::vector<double> shared = {2e5, 800, 0.5, 0};
  shared.resize(14, 0);
  EXPECT_EQ(library().entry("th_PT")(shared.data(), nullptr, shared.data()), 0);
  EXPECT_EQ(shared, separate);

  const std::vector<double> mev = library().call("th_mEV", {1, 0.01, 6e5, 1e-3, 0, 0.0667});
  std::vector<double> mev_shared = {1, 0.01, 6e5, 1e-3, 0, 0.0667};
  library().entry("th_mEV")(mev_shared.data(), nullptr, mev_shared.data());
  EXPECT_EQ(std::vector<double>(mev_shared.begin(), mev_shared.begin() + 3), mev);
}

}  // namespace
