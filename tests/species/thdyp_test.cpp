// Species data, mixture functions and Thdyp at a given p and T.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "enginecycle/catalogue.hpp"
#include "species/species.h"
#include "species/given_digits.h"
#include "support/library.h"

using ectest::library;
using ectest::matches_digits;
namespace sp = ec::species;

namespace {

std::vector<double> composition(std::initializer_list<std::pair<sp::Index, double>> amounts) {
  std::vector<double> x(sp::count, 0.0);
  for (const auto& [i, v] : amounts) x[i] = v;
  return x;
}

const std::vector<double> air = composition({{sp::O2, 0.21}, {sp::N2, 0.79}});

std::vector<double> thdyp(double p, double T, const std::vector<double>& x) {
  std::vector<double> in(ec::catalogue::find("Thdyp")->inputs.size());
  in[ec::catalogue::input_index("Thdyp", "p")] = p;
  in[ec::catalogue::input_index("Thdyp", "T")] = T;
  std::copy(x.begin(), x.end(), in.begin() + ec::catalogue::input_index("Thdyp", "x_H"));
  return library().call("Thdyp", in);
}

// Reference states: p, T, composition and the outputs R, cp, cv, u, h, s,
// rho in output order, to the digits given (empty: no reference value).
struct Reference {
  const char* what;
  double p, T;
  std::vector<double> x;
  std::vector<std::string> expected;
};

const char* const names[7] = {"R", "cp", "cv", "u", "h", "s", "rho"};

const std::vector<Reference> references = {
    {"air 300 K", 101325, 300, air,
     {"288.1929235", "1011.445797", "723.2528738", "216024.2783", "302482.1554", "6746.280108", "1.171957992"}},
    {"air 500 K", 100000, 500, air,
     {"288.1929235", "1036.720469", "748.5275456", "362772.0065", "506868.4682", "7267.767243", "0.693979566"}},
    {"air 500 K unnormalised", 100000, 500, composition({{sp::O2, 0.42}, {sp::N2, 1.58}}),
     {"144.0964618", "1036.720469", "892.6240073", "434820.2374", "506868.4682", "7267.767243", "1.387959132"}},
    {"air just below the switch", 1e5, 999.999999, air, {"", "1148.854746"}},
    {"air at the switch", 1e5, 1000, air, {"", "1148.854748"}},
    {"air 2000 K", 1e5, 2000, air, {"", "1261.581737", "", "1690838.12", "2267223.967"}},
    {"Ar 300 K", 1e5, 300, composition({{sp::Ar, 1}}), {"208.1321243", "520.3303107"}},
    {"Ar 1000 K", 1e5, 1000, composition({{sp::Ar, 1}}), {"208.1321243", "520.3303107"}},
    {"Ar 3500 K", 1e5, 3500, composition({{sp::Ar, 1}}), {"208.1321243", "520.3303107"}},
    {"N2 298.15 K", 1e5, 298.15, composition({{sp::N2, 1}}), {"", "", "", "", "309494.742"}},
    {"H2O 298.15 K", 1e5, 298.15, composition({{sp::H2O, 1}}), {"", "", "", "", "549755.6972", "10481.54831"}},
};

}  // namespace

TEST(Thdyp, ReproducesReferenceStatesToTheirDigits) {
  for (const Reference& ref : references) {
    const std::vector<double> out = thdyp(ref.p, ref.T, ref.x);
    for (std::size_t k = 0; k < ref.expected.size(); ++k) {
      if (ref.expected[k].empty()) continue;
      EXPECT_TRUE(matches_digits(out[k], ref.expected[k])) << names[k] << ", " << ref.what;
    }
  }
}

TEST(Thdyp, AirMolarMassAndZeroPointEnthalpyOfNitrogen) {
  const sp::Composition x{0, 0, 0, 0, 0, 0, 0, 0.21, 0, 0, 0.79, 0};
  const sp::Mixture mix = sp::mixture_constants(x);
  EXPECT_TRUE(matches_digits(mix.M, "28.850334"));
  EXPECT_TRUE(matches_digits(mix.R, "288.1929235"));
  // Pure N2 at 298.15 K: h is the zero-point enthalpy per kilogram, to within the fit.
  const double h = thdyp(1e5, 298.15, composition({{sp::N2, 1}}))[EC_OUT(Thdyp, "h")];
  EXPECT_NEAR(h, sp::zero_point_enthalpy[sp::N2] / sp::molar_mass[sp::N2], 100.0);
}

TEST(Thdyp, HighRangeFromExactly1000K) {
  // The range is chosen once for the mixture: at 1000 K every sum is the
  // high-range sum, just below it the low-range one.
  const sp::Composition x{0.01, 0.02, 0.01, 0.03, 0.04, 0.05, 0.06, 0.1, 0.2, 0.15, 0.3, 0.03};
  for (const auto& [T, range] : {std::pair{1000.0, &sp::high_range}, std::pair{999.9999999, &sp::low_range},
                                 std::pair{3000.0, &sp::high_range}, std::pair{-5.0, &sp::low_range}}) {
    const sp::Coefficients A = sp::coefficient_sums(x, T);
    for (std::size_t k = 0; k < 7; ++k) {
      double expected = 0;
      for (std::size_t i = 0; i < sp::count; ++i) expected += x[i] * (*range)[i][k];
      EXPECT_EQ(A[k], expected) << "A" << k + 1 << " at T = " << T;
    }
  }
  // The two ranges join closely but not exactly, and Thdyp switches with them.
  const double cp_low = thdyp(1e5, 999.999999, air)[EC_OUT(Thdyp, "cp")], cp_high = thdyp(1e5, 1000, air)[EC_OUT(Thdyp, "cp")];
  EXPECT_NE(cp_low, cp_high);
  EXPECT_NEAR(cp_low, cp_high, 1e-5);
}

TEST(Thdyp, EntropyIndependentOfPressureDensityProportional) {
  const std::vector<double> low = thdyp(1e3, 1500, air), high = thdyp(1e7, 1500, air);
  for (std::size_t k : {EC_OUT(Thdyp, "R"), EC_OUT(Thdyp, "cp"), EC_OUT(Thdyp, "cv"), EC_OUT(Thdyp, "u"), EC_OUT(Thdyp, "h"), EC_OUT(Thdyp, "s")}) EXPECT_EQ(low[k], high[k]) << names[k];
  EXPECT_NEAR(high[EC_OUT(Thdyp, "rho")] / low[EC_OUT(Thdyp, "rho")], 1e4, 1e-8);
  EXPECT_DOUBLE_EQ(high[EC_OUT(Thdyp, "rho")], 1e7 / (high[EC_OUT(Thdyp, "R")] * 1500));
}

TEST(Thdyp, ScalingTheFractionsKeepsCpHAndS) {
  const std::vector<double> x = {0.001, 0.002, 0.0005, 0.01, 0.004, 0.02, 0.003, 0.05, 0.12, 0.09, 0.69, 0.0095};
  std::vector<double> x3 = x;
  for (double& v : x3) v *= 3;
  const std::vector<double> a = thdyp(2e5, 1800, x), b = thdyp(2e5, 1800, x3);
  EXPECT_NEAR(b[EC_OUT(Thdyp, "R")], a[EC_OUT(Thdyp, "R")] / 3, 1e-12 * a[EC_OUT(Thdyp, "R")]);  // R scales by 1/k
  for (std::size_t k : {EC_OUT(Thdyp, "cp"), EC_OUT(Thdyp, "h"), EC_OUT(Thdyp, "s")}) EXPECT_NEAR(b[k], a[k], 1e-12 * std::abs(a[k])) << names[k];
  EXPECT_NEAR(b[EC_OUT(Thdyp, "rho")], 3 * a[EC_OUT(Thdyp, "rho")], 1e-12 * a[EC_OUT(Thdyp, "rho")]);  // rho scales by k
  EXPECT_GT(std::abs(b[EC_OUT(Thdyp, "u")] - a[EC_OUT(Thdyp, "u")]), 1.0);      // u = h - R T changes
}

TEST(Thdyp, DegenerateInputsGiveNonFiniteValues) {
  // All fractions zero: M = 0, R infinite, the properties not finite; the
  // density p / (R T) comes out as 0.
  const std::vector<double> empty = thdyp(1e5, 300, std::vector<double>(12, 0.0));
  for (std::size_t k : {EC_OUT(Thdyp, "R"), EC_OUT(Thdyp, "cp"), EC_OUT(Thdyp, "cv"), EC_OUT(Thdyp, "u"), EC_OUT(Thdyp, "h"), EC_OUT(Thdyp, "s")}) {
    EXPECT_FALSE(std::isfinite(empty[k])) << names[k];
  }
  EXPECT_EQ(empty[EC_OUT(Thdyp, "rho")], 0.0);
  // T = 0: h, u, s and rho are not finite; R, cp, cv are.
  const std::vector<double> zero = thdyp(1e5, 0, air);
  for (std::size_t k : {EC_OUT(Thdyp, "R"), EC_OUT(Thdyp, "cp"), EC_OUT(Thdyp, "cv")}) EXPECT_TRUE(std::isfinite(zero[k])) << names[k];
  for (std::size_t k : {EC_OUT(Thdyp, "u"), EC_OUT(Thdyp, "h"), EC_OUT(Thdyp, "s"), EC_OUT(Thdyp, "rho")}) EXPECT_FALSE(std::isfinite(zero[k])) << names[k];
  // T < 0: the entropy is not a number, the rest is finite.
  const std::vector<double> negative = thdyp(1e5, -100, air);
  EXPECT_TRUE(std::isnan(negative[EC_OUT(Thdyp, "s")]));
  for (std::size_t k : {EC_OUT(Thdyp, "R"), EC_OUT(Thdyp, "cp"), EC_OUT(Thdyp, "cv"), EC_OUT(Thdyp, "u"), EC_OUT(Thdyp, "h"), EC_OUT(Thdyp, "rho")}) {
    EXPECT_TRUE(std::isfinite(negative[k])) << names[k];
  }
}
