// The Newton step of the combustion-gas equilibrium in s = sqrt(pO2) is
// limited to a fall of 90 % per pass. Rich mixtures start s at
// 0.0245 / phi^2, decades above their oxygen root, so their first passes all
// take that limit; how many they take and where the iteration stops depend
// on it.
//
// Reference values: a separate implementation of the same iteration
// (Python, double precision), the fractions with the pass counts of both
// iterations. With a limit of 0.91 or 0.95 the fractions move by 1e-4
// relative or more and the inner pass counts change.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "combustion/composition.h"
#include "combustion/gas_index.h"
#include "enginecycle/catalogue.hpp"
#include "support/library.h"

namespace {

namespace gas = ec::combustion::gas;

struct Case {
  const char* what;
  double p, T, phi;
  ec::combustion::Fuel fuel;
  int outer_passes, inner_passes_max, inner_passes_total;
  double x[12];  // H, O, N, H2, OH, CO, NO, O2, H2O, CO2, N2, Ar
};

const Case cases[] = {
    {"methane, phi 1.2, 1000 K, 1 bar", 1e5, 1000, 1.2, {1, 4, 0, 0}, 5, 12, 16,
     {5.186134142909405e-10, 4.296821003982004e-20, 2.420729061391796e-22, 0.05220993219054939,
      4.587610612881986e-12, 0.019633018535377633, 1.7195079904060965e-14, 7.468970845396766e-20,
      0.1633073023316039, 0.08812559885649925, 0.6694324507774612, 0.00797413768699889}},
    {"C12H23, phi 1.5, 1500 K, 20 bar", 2e6, 1500, 1.5, {12, 23, 0, 0}, 5, 8, 12,
     {1.0030480424419242e-06, 6.139637133085895e-13, 1.0932788383334186e-14, 0.06492489254245339,
      5.401481959293412e-08, 0.10887253954596013, 1.6393111917280396e-09, 4.585245405885936e-13,
      0.10395575358106553, 0.06735129487659633, 0.6477337096010503, 0.007715666883800931}},
};

// Air: 3.7274 N2 and 0.0444 Ar per O2.
ec::Vec<12> air() {
  ec::Vec<12> rho{};
  rho[gas::O2] = 1;
  rho[gas::N2] = 3.7274;
  rho[gas::Ar] = 0.0444;
  return rho;
}

TEST(CombustionGasEquilibrium, RichStartsTakeTheStepLimitPassByPass) {
  using ec::catalogue::input_index;
  const ec::Vec<12> rho = air();
  for (const Case& c : cases) {
    const ec::combustion::EquilibriumSolution s = ec::combustion::solve_equilibrium(c.p, c.T, c.phi, c.fuel, rho);
    ASSERT_TRUE(s.formed) << c.what;
    EXPECT_EQ(s.outer_passes, c.outer_passes) << c.what;
    EXPECT_EQ(s.inner_passes_max, c.inner_passes_max) << c.what;
    EXPECT_EQ(s.inner_passes_total, c.inner_passes_total) << c.what;

    // The same through the entry, above its blend band.
    std::vector<double> in(ec::catalogue::find("kvo_N_CG")->inputs.size(), 0.0);
    in[input_index("kvo_N_CG", "p")] = c.p;
    in[input_index("kvo_N_CG", "T")] = c.T;
    in[input_index("kvo_N_CG", "phi")] = c.phi;
    in[input_index("kvo_N_CG", "T1")] = 500;
    in[input_index("kvo_N_CG", "T2")] = 600;
    in[input_index("kvo_N_CG", "c")] = c.fuel.c;
    in[input_index("kvo_N_CG", "h")] = c.fuel.h;
    in[input_index("kvo_N_CG", "o")] = c.fuel.o;
    in[input_index("kvo_N_CG", "n")] = c.fuel.n;
    for (std::size_t i = 0; i < gas::count; ++i) in[input_index("kvo_N_CG", "ox_H") + i] = rho[i];
    const std::vector<double> out = ectest::library().call("kvo_N_CG", in);
    for (std::size_t i = 0; i < gas::count; ++i) {
      EXPECT_NEAR(out[i], c.x[i], 1e-12 * c.x[i]) << c.what << ", " << gas::symbol[i];
      EXPECT_NEAR(s.x[i], c.x[i], 1e-12 * c.x[i]) << c.what << ", " << gas::symbol[i];
    }
  }
}

}  // namespace
