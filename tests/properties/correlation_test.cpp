// th_PT in mode 0 through the exported entry, as a host calls it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "enginecycle/catalogue.hpp"
#include "support/th_pt_outputs.h"
#include "support/library.h"

using ectest::library;

namespace {

// Reference states: p, T, x and the values of R, cp, cv, u, h, s, kappa,
// du/dp, du/dT, du/dx, dR/dp, dR/dT, dR/dx there, to seven significant
// figures (NaN: no reference value).
struct Reference {
  double p, T, x;
  double expected[13];
};

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Output position in th_PT of each of R, cp, cv, u, h, s, kappa, du_dp,
// du_dT, du_dx, dR_dp, dR_dT, dR_dx.
constexpr std::size_t column[13] = {th_pt::R,     th_pt::cp,    th_pt::cv,    th_pt::u,     th_pt::h,
                                    th_pt::s,     th_pt::kappa, th_pt::du_dp, th_pt::du_dT, th_pt::du_dx,
                                    th_pt::dR_dp, th_pt::dR_dT, th_pt::dR_dx};
const char* const names[13] = {"R", "cp", "cv", "u", "h", "s", "kappa",
                               "du_dp", "du_dT", "du_dx", "dR_dp", "dR_dT", "dR_dx"};

const Reference references[] = {
    {2e5, 800, 0.5,
     {287.6614, 1152.041, 864.1635, 620299.1, 850428.3, 7470.432, 1.333129, -8.717428e-4, 864.3816,
      1444.482, 1.099162e-6, -2.370957e-6, 0.5998502}},
    {1e7, 1500, 0,
     {295.3107, 1220.823, 928.7908, 1201373, 1644339, 5856.535, 1.314422, nan, nan, 154934.8, nan, nan,
      -0.1405691}},
};

TEST(Correlation, ReproducesReferenceStatesToTheirDigits) {
  for (const Reference& ref : references) {
    const std::vector<double> out = library().call("th_PT", {ref.p, ref.T, ref.x, 0});
    for (int k = 0; k < 13; ++k) {
      if (std::isnan(ref.expected[k])) continue;
      // Seven significant figures: agree to within half a unit of the last.
      EXPECT_NEAR(out[column[k]], ref.expected[k], std::abs(ref.expected[k]) * 6e-7)
          << names[k] << " at p=" << ref.p << " T=" << ref.T << " x=" << ref.x;
    }
    EXPECT_DOUBLE_EQ(out[th_pt::rho], ref.p / (ref.T * out[th_pt::R])) << "density";
  }
}

TEST(Correlation, AirGasConstantBeforeRealGasFactor) {
  // At very low pressure Z -> 1 and R approaches Rm = 8314.7 * 4.773384 / 138.2266.
  const std::vector<double> out = library().call("th_PT", {100, 3000, 0, 0});
  EXPECT_NEAR(out[th_pt::R], 8314.7 * 4.773384 / 138.2266, 1e-3);
  EXPECT_NEAR(8314.7 * 4.773384 / 138.2266, 287.13, 0.01);
}

TEST(Correlation, ClampsTemperatureFuelParameterAndPressure) {
  struct Case {
    std::vector<double> outside, inside;
  };
  const Case cases[] = {
      {{2e5, 150, 0.5, 0}, {2e5, 200, 0.5, 0}},  {{2e5, 7000, 0.5, 0}, {2e5, 6000, 0.5, 0}},
      {{2e5, 800, -0.2, 0}, {2e5, 800, 0, 0}},    {{2e5, 800, 1.4, 0}, {2e5, 800, 1, 0}},
      {{50, 800, 0.5, 0}, {100, 800, 0.5, 0}},     {{2e8, 800, 0.5, 0}, {1e8, 800, 0.5, 0}},
  };
  for (const Case& c : cases) {
    const std::vector<double> a = library().call("th_PT", c.outside);
    const std::vector<double> b = library().call("th_PT", c.inside);
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (k == th_pt::rho) continue;
      EXPECT_EQ(a[k], b[k]) << "output " << k << " at T=" << c.outside[1];
    }
    // The density keeps the unclamped pressure and temperature.
    EXPECT_EQ(a[th_pt::rho], c.outside[0] / (c.outside[1] * a[th_pt::R]));
  }
}

TEST(Correlation, ModeIsTruncatedAndOutOfRangeModesActAsZero) {
  const std::vector<double> mode0 = library().call("th_PT", {2e5, 800, 0.5, 0});
  for (double mode : {0.9, -0.5, 5.0, -1.0, std::nan(""), 1e300, -3e9}) {
    EXPECT_EQ(library().call("th_PT", {2e5, 800, 0.5, mode}), mode0) << "mode " << mode;
  }
}

TEST(Correlation, NaNPropagatesAndZeroTemperatureGivesNonFiniteDensity) {
  const std::vector<double> out = library().call("th_PT", {2e5, std::nan(""), 0.5, 0});
  EXPECT_TRUE(std::isnan(out[th_pt::cp]));
  const std::vector<double> zero = library().call("th_PT", {2e5, 0, 0.5, 0});
  EXPECT_FALSE(std::isfinite(zero[th_pt::rho]));
  EXPECT_TRUE(std::isfinite(zero[th_pt::cp]));  // the worker evaluates 200 K
}

}  // namespace
