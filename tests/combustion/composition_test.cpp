// kvo_N_CG and complete combustion: product amounts by branch, the
// temperature blend, the oxidiser given on any scale, the zero-output cases.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "combustion/composition.h"
#include "combustion/gas_index.h"
#include "support/library.h"

using ectest::library;
using namespace ec::combustion;
namespace gas = ec::combustion::gas;

namespace {

// Oxidiser amounts in species order.
using Amounts = ec::Vec<12>;

Amounts make_amounts(std::initializer_list<std::pair<gas::Index, double>> items) {
  Amounts a{};
  for (const auto& [species, amount] : items) a[species] = amount;
  return a;
}

const Amounts air = make_amounts({{gas::O2, 1}, {gas::N2, 3.7274}, {gas::Ar, 0.0444}});
const Fuel methane{1, 4, 0, 0};

std::vector<double> n_cg(double p, double T, double phi, double T1, double T2, const Fuel& f, const Amounts& ox) {
  std::vector<double> in{p, T, phi, T1, T2, f.c, f.h, f.o, f.n};
  in.insert(in.end(), ox.begin(), ox.end());
  return library().call("kvo_N_CG", in);
}

std::vector<double> as_vector(const ec::Vec<12>& v) { return {v.begin(), v.end()}; }

// Product amounts, given in moles, as the mole fractions the routine returns.
std::vector<double> fractions(std::initializer_list<std::pair<gas::Index, double>> moles) {
  const Amounts a = make_amounts(moles);
  double total = 0;
  for (double v : a) total += v;
  std::vector<double> x(12);
  for (std::size_t i = 0; i < 12; ++i) x[i] = a[i] / total;
  return x;
}

void expect_fractions(const std::vector<double>& actual, const std::vector<double>& expected, const char* what) {
  ASSERT_EQ(actual.size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-14) << what << ", species " << i;
}

}  // namespace

TEST(CompleteComposition, MethaneInAirByBranch) {
  // Below T1 the complete-combustion products alone; r = 8, a = 2, phi1 = 4/3, phi2 = 4.
  struct Case {
    double phi;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {1, fractions({{gas::CO2, 1}, {gas::H2O, 2}, {gas::N2, 7.4548}, {gas::Ar, 0.0888}})},
      {0.5, fractions({{gas::CO2, 0.5}, {gas::H2O, 1}, {gas::O2, 1}, {gas::N2, 7.4548}, {gas::Ar, 0.0888}})},
      // 1 < phi <= phi1: CO2 falls from 1 to 0, CO = (phi - 1) r / 2.
      {1.2, fractions({{gas::CO2, 0.4}, {gas::CO, 0.8}, {gas::H2O, 2.4}, {gas::N2, 7.4548}, {gas::Ar, 0.0888}})},
      // phi1 < phi <= phi2: all carbon as CO, hydrogen moves from H2O to H2.
      {1.5, fractions({{gas::CO, 1.5}, {gas::H2O, 2.5}, {gas::H2, 0.5}, {gas::N2, 7.4548}, {gas::Ar, 0.0888}})},
      {3, fractions({{gas::CO, 3}, {gas::H2O, 1}, {gas::H2, 5}, {gas::N2, 7.4548}, {gas::Ar, 0.0888}})},
      {4, fractions({{gas::CO, 4}, {gas::H2, 8}, {gas::N2, 7.4548}, {gas::Ar, 0.0888}})},
  };
  for (const Case& c : cases) {
    expect_fractions(n_cg(1e5, 1000, c.phi, 1200, 1800, methane, air), c.expected, "methane");
  }
  // Beyond phi2 the model has no products: twelve zeros.
  EXPECT_EQ(n_cg(1e5, 1000, 4.01, 1200, 1800, methane, air), std::vector<double>(12, 0.0));
}

TEST(CompleteComposition, OxidiserWithBurntGasAndAFuelWithNitrogenAndOxygen) {
  // Oxidiser per O2: 2 N2, 0.5 CO2, 1 H2O, 0.2 CO, 0.1 H2, 0.1 OH, 0.05 NO, 0.04 O, 0.02 H, 0.01 N.
  const Amounts ox = make_amounts({{gas::O2, 1}, {gas::N2, 2}, {gas::CO2, 0.5}, {gas::H2O, 1}, {gas::CO, 0.2},
                                   {gas::H2, 0.1}, {gas::OH, 0.1}, {gas::NO, 0.05}, {gas::O, 0.04}, {gas::H, 0.02},
                                   {gas::N, 0.01}});
  // C2H5OH with one N: c = 2, h = 5, o = 1, n = 1 at phi = 0.8.
  const Fuel fuel{2, 5, 1, 1};
  const double r = 4 * 2 + 5 - 2 * 1;
  const double a = r / (4 + 2 * 0.04 - 2 * 0.1 - 0.02 - 2 * 0.2 + 0.1 + 2 * 0.05);
  const double phi = 0.8;
  const std::vector<double> expected = fractions({
      {gas::CO2, 2 * phi + (0.2 + 0.5) * a},
      {gas::H2O, 5 * phi / 2 + (0.1 + 1 + 0.02 / 2 + 0.1 / 2) * a},
      {gas::O2, (1 - phi) * r / 4},
      {gas::N2, 1 * phi / 2 + (0.01 / 2 + 2 + 0.05 / 2) * a},
  });
  const std::vector<double> actual = n_cg(1e5, 1000, phi, 1200, 1800, fuel, ox);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-14) << "species " << i;
}

TEST(CompleteComposition, FuelsWithoutAFiniteRichLimit) {
  // c = o makes phi2 infinite; 2c + h - 2o = 0 makes phi1 infinite. The
  // branches that exist still apply, with the limits of their formulas.
  struct Case {
    const char* what;
    Fuel fuel;
    double phi;
    std::vector<double> expected;
  };
  const double N2 = 3.7274, Ar = 0.0444;
  const Case cases[] = {
      // H2: r = 2, a = 0.5, phi1 = 1; rich: H2O from the oxidiser's O2, the rest H2.
      {"hydrogen", {0, 2, 0, 0}, 2, fractions({{gas::H2O, 1}, {gas::H2, 1}, {gas::N2, N2 * 0.5}, {gas::Ar, Ar * 0.5}})},
      {"hydrogen lean", {0, 2, 0, 0}, 0.5,
       fractions({{gas::H2O, 0.5}, {gas::O2, 0.25}, {gas::N2, N2 * 0.5}, {gas::Ar, Ar * 0.5}})},
      // CH3OH: r = 6, a = 1.5, phi1 = 1.5.
      {"methanol", {1, 4, 1, 0}, 3,
       fractions({{gas::CO, 3}, {gas::H2O, 3}, {gas::H2, 3}, {gas::N2, N2 * 1.5}, {gas::Ar, Ar * 1.5}})},
      // HCOOH: r = 2, a = 0.5, phi1 infinite: CO2 stays at 1, CO = (phi - 1).
      {"formic acid", {1, 2, 2, 0}, 3,
       fractions({{gas::CO2, 1}, {gas::CO, 2}, {gas::H2O, 3}, {gas::N2, N2 * 0.5}, {gas::Ar, Ar * 0.5}})},
      // CO: both limits infinite.
      {"carbon monoxide", {1, 0, 1, 0}, 2,
       fractions({{gas::CO2, 1}, {gas::CO, 1}, {gas::N2, N2 * 0.5}, {gas::Ar, Ar * 0.5}})},
  };
  for (const Case& c : cases) {
    expect_fractions(n_cg(1e5, 1000, c.phi, 1200, 1800, c.fuel, air), c.expected, c.what);
  }
}

TEST(CompleteComposition, OxidiserThatCannotBurnGivesZeros) {
  // No O2 at all, and an oxidiser whose H2 takes all its O2 (4 - 2 rho_H2 = 0).
  const Amounts no_O2 = make_amounts({{gas::N2, 3.7274}, {gas::Ar, 0.0444}});
  const Amounts self_burning = make_amounts({{gas::O2, 1}, {gas::H2, 2}, {gas::N2, 3.7274}});
  for (const Amounts& ox : {no_O2, self_burning}) {
    for (double T : {1000.0, 1500.0, 2500.0}) {
      EXPECT_EQ(n_cg(1e5, T, 1, 1200, 1800, methane, ox), std::vector<double>(12, 0.0)) << T;
    }
  }
}

TEST(KvoNCG, OxidiserAmountsOnAnyCommonScale) {
  Amounts doubled = air, scaled = air;
  for (double& v : doubled) v *= 2;
  for (double& v : scaled) v *= 7.3;
  for (double T : {1000.0, 1600.0, 2400.0}) {
    const std::vector<double> base = n_cg(2e6, T, 0.9, 1200, 1800, methane, air);
    EXPECT_EQ(n_cg(2e6, T, 0.9, 1200, 1800, methane, doubled), base) << T;
    const std::vector<double> other = n_cg(2e6, T, 0.9, 1200, 1800, methane, scaled);
    for (std::size_t i = 0; i < 12; ++i) EXPECT_NEAR(other[i], base[i], 1e-12) << T << " species " << i;
  }
}

TEST(KvoNCG, TemperatureBlend) {
  const double T1 = 1500, T2 = 2100, p = 5e6, phi = 0.9;
  Amounts rho = air;  // already per mole of O2
  const ec::Vec<12> complete = complete_composition(methane, rho, phi);
  const auto equilibrium_at = [&](double T) { return equilibrium_composition(p, T, phi, methane, rho); };

  // T = T1 exactly: complete combustion alone; T = T2 exactly: equilibrium alone.
  EXPECT_EQ(n_cg(p, T1, phi, T1, T2, methane, air), as_vector(complete));
  EXPECT_EQ(n_cg(p, T2, phi, T1, T2, methane, air), as_vector(equilibrium_at(T2)));
  EXPECT_EQ(n_cg(p, 3000, phi, T1, T2, methane, air), as_vector(equilibrium_at(3000)));

  // Midpoint: D = 0.5.
  EXPECT_EQ(blend_weight(1800, T1, T2), 0.5);
  const std::vector<double> mid = n_cg(p, 1800, phi, T1, T2, methane, air);
  const ec::Vec<12> eq_mid = equilibrium_at(1800);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(mid[i], 0.5 * complete[i] + 0.5 * eq_mid[i]) << i;

  // D = 3x^2 - 2x^3 rises smoothly from 0 to 1 with zero slope at both ends.
  EXPECT_EQ(blend_weight(T1, T1, T2), 0);
  EXPECT_EQ(blend_weight(T2, T1, T2), 1);
  EXPECT_NEAR(blend_weight(1650, T1, T2), 3 * 0.0625 - 2 * 0.015625, 1e-15);
  EXPECT_LT(blend_weight(T1 + 1e-3, T1, T2), 1e-10);
  EXPECT_GT(blend_weight(T2 - 1e-3, T1, T2), 1 - 1e-10);

  // Beyond phi2 the complete share is zero, so the band gives D times the equilibrium
  // (which itself falls back to complete combustion there): zeros.
  EXPECT_EQ(n_cg(1e5, 1800, 4.5, T1, T2, methane, air), std::vector<double>(12, 0.0));
}

TEST(KvoNCG, NoBlendWhenT1IsNotBelowT2) {
  const double p = 1e5, phi = 1;
  const std::vector<double> complete = as_vector(complete_composition(methane, air, phi));
  struct Case {
    double T, T1, T2;
    bool equilibrium;
  };
  const Case cases[] = {{2000, 2000, 2000, false}, {2000.5, 2000, 2000, true},
                        {2000, 2500, 1800, false}, {2600, 2500, 1800, true}};
  for (const Case& c : cases) {
    const std::vector<double> expected =
        c.equilibrium ? as_vector(equilibrium_composition(p, c.T, phi, methane, air)) : complete;
    EXPECT_EQ(n_cg(p, c.T, phi, c.T1, c.T2, methane, air), expected) << c.T << " " << c.T1 << " " << c.T2;
  }
  EXPECT_NE(as_vector(equilibrium_composition(p, 2000.5, phi, methane, air)), complete);
}
