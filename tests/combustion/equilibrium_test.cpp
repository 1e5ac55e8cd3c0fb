// Dissociation equilibrium of combustion gas: reference composition and
// constants, element balances over a grid of states, the iteration caps and
// the complete-combustion stand-in where no equilibrium is formed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "combustion/composition.h"
#include "combustion/gas_index.h"
#include "combustion_reference.h"
#include "support/library.h"

namespace ref = combustion_reference;
using namespace ec::combustion;
namespace gas = ec::combustion::gas;

namespace {

using Ratios = ec::Vec<12>;  // oxidiser amounts per mole of O2

Ratios make_ratios(std::initializer_list<std::pair<gas::Index, double>> items) {
  Ratios r{};
  r[gas::O2] = 1;
  for (const auto& [species, amount] : items) r[species] = amount;
  return r;
}

const Ratios air = make_ratios({{gas::N2, 3.7274}, {gas::Ar, 0.0444}});
const Fuel methane{1, 4, 0, 0};

// Air with a fifth (by moles) of burnt gas, every species present: the
// methane products at 2000 K mixed in.
Ratios air_with_burnt_gas() {
  double amount[12];
  const double air_moles = 1 + 3.7274 + 0.0444;
  for (std::size_t i = 0; i < 12; ++i) amount[i] = 0.8 * air[i] / air_moles + 0.2 * ref::methane_2000K[i];
  Ratios r{};
  for (std::size_t i = 0; i < 12; ++i) r[i] = amount[i] / amount[gas::O2];
  return r;
}

// Agreement with a reference value given to four significant figures.
void expect_four_figures(double actual, double reference, const std::string& what) {
  const double unit = std::pow(10.0, std::floor(std::log10(std::abs(reference))) - 3);
  EXPECT_LE(std::abs(actual - reference), 0.5 * unit * (1 + 1e-9)) << what << ": " << actual << " vs " << reference;
}

double sum(const ec::Vec<12>& x) {
  double s = 0;
  for (double v : x) s += v;
  return s;
}

const char* const species_names[12] = {"H", "O", "N", "H2", "OH", "CO", "NO", "O2", "H2O", "CO2", "N2", "Ar"};

// Atoms of each element in the mixture of one mole of fuel with the oxidiser.
struct Elements {
  double C, H, O, N, Ar;
};

Elements mixture_elements(const Fuel& f, const Ratios& rho, double phi) {
  using namespace gas;
  const double units =
      (4 * f.c + f.h - 2 * f.o) / (4 + 2 * rho[O] - 2 * rho[H2] - rho[H] - 2 * rho[CO] + rho[OH] + 2 * rho[NO]) / phi;
  return {f.c + units * (rho[CO] + rho[CO2]), f.h + units * (rho[H] + 2 * rho[H2] + rho[OH] + 2 * rho[H2O]),
          f.o + units * (2 + rho[O] + rho[OH] + rho[CO] + rho[NO] + rho[H2O] + 2 * rho[CO2]),
          f.n + units * (rho[N] + rho[NO] + 2 * rho[N2]), units * rho[Ar]};
}

Elements product_elements(const ec::Vec<12>& x) {
  using namespace gas;
  return {x[CO] + x[CO2], x[H] + 2 * x[H2] + x[OH] + 2 * x[H2O],
          x[O] + x[OH] + x[CO] + x[NO] + 2 * x[O2] + x[H2O] + 2 * x[CO2], x[N] + x[NO] + 2 * x[N2], x[Ar]};
}

}  // namespace

TEST(Equilibrium, MethaneAt2000KToFourFigures) {
  const EquilibriumSolution solution = solve_equilibrium(1e5, 2000, 1, methane, air);
  ASSERT_TRUE(solution.formed);
  for (std::size_t i = 0; i < 12; ++i) expect_four_figures(solution.x[i], ref::methane_2000K[i], species_names[i]);
  EXPECT_NEAR(sum(solution.x), 1.0008, 5e-5);

  // Through the entry, above the blend band.
  std::vector<double> in{1e5, 2000, 1, 1000, 1800, 1, 4, 0, 0};
  in.insert(in.end(), air.begin(), air.end());
  const std::vector<double> out = ectest::library().call("kvo_N_CG", in);
  EXPECT_EQ(out, std::vector<double>(solution.x.begin(), solution.x.end()));
}

TEST(Equilibrium, ConstantsAt2000K) {
  const ec::Vec<7> log10_K = equilibrium_log10_constants(2000);
  const char* const names[7] = {"H", "O", "N", "OH", "NO", "H2O", "CO2"};
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_NEAR(log10_K[i], ref::log10_K_2000K[i], 5e-4 + 1e-12) << names[i];
  }
}

TEST(Equilibrium, ZeroEquivalenceRatioActsAsOneInAHundredMillion) {
  const EquilibriumSolution zero = solve_equilibrium(1e5, 2000, 0, methane, air);
  const EquilibriumSolution tiny = solve_equilibrium(1e5, 2000, 1e-8, methane, air);
  ASSERT_TRUE(zero.formed);
  EXPECT_EQ(zero.x, tiny.x);
  // Almost pure oxidiser: O2 and N2 close to the ratio of air (a little O2
  // is dissociated or bound as NO at 2000 K), next to no fuel products.
  EXPECT_NEAR(zero.x[gas::N2] / zero.x[gas::O2], 3.7274, 0.1);
  EXPECT_LT(zero.x[gas::CO2] + zero.x[gas::H2O], 1e-7);
}

TEST(Equilibrium, HigherPressureLowersDissociation) {
  for (double T : {2000.0, 2800.0, 3500.0}) {
    ec::Vec<12> previous = solve_equilibrium(1e5, T, 1, methane, air).x;
    for (double p : {1e6, 1e7, 2e7}) {
      const EquilibriumSolution s = solve_equilibrium(p, T, 1, methane, air);
      ASSERT_TRUE(s.formed);
      for (gas::Index i : {gas::H, gas::O, gas::N, gas::OH, gas::CO, gas::H2}) {
        EXPECT_LT(s.x[i], previous[i]) << species_names[i] << " at " << T << " K, " << p << " Pa";
      }
      previous = s.x;
    }
  }
}

TEST(Equilibrium, ElementBalancesOverTheGrid) {
  const Fuel fuels[] = {methane, {12, 23, 0, 0}};
  const Ratios oxidisers[] = {air, air_with_burnt_gas()};
  int most_outer = 0, most_inner = 0, most_inner_total = 0, states = 0;
  for (const Ratios& rho : oxidisers) {
    for (const Fuel& fuel : fuels) {
      for (double T = 1500; T <= 3500; T += 250) {
        for (double p : {1e5, 3e5, 1e6, 3e6, 1e7, 2e7}) {
          for (int tenth = 2; tenth <= 14; ++tenth) {
            const double phi = tenth / 10.0;
            const std::string at = "c" + std::to_string(fuel.c) + " T " + std::to_string(T) + " p " +
                                   std::to_string(p) + " phi " + std::to_string(phi) +
                                   (rho[gas::CO2] > 0 ? " with burnt gas" : " air");
            const EquilibriumSolution s = solve_equilibrium(p, T, phi, fuel, rho);
            ASSERT_TRUE(s.formed) << at;
            ++states;
            most_outer = std::max(most_outer, s.outer_passes);
            most_inner = std::max(most_inner, s.inner_passes_max);
            most_inner_total = std::max(most_inner_total, s.inner_passes_total);
            for (double v : s.x) ASSERT_GE(v, 0) << at;

            // Hydrogen, carbon and argon per nitrogen atom hold to rounding: u, w
            // and the CO/CO2 split solve their balances exactly.
            const Elements mix = mixture_elements(fuel, rho, phi);
            const Elements out = product_elements(s.x);
            EXPECT_NEAR(out.H / out.N, mix.H / mix.N, 1e-12 * mix.H / mix.N) << at;
            EXPECT_NEAR(out.C / out.N, mix.C / mix.N, 1e-12 * mix.C / mix.N) << at;
            EXPECT_NEAR(out.Ar / out.N, mix.Ar / mix.N, 1e-12 * mix.Ar / mix.N) << at;
            // Oxygen holds to the Newton tolerance: the last step, at most
            // 0.001 s, is not applied, and s R' is at most twice the oxygen sum.
            EXPECT_NEAR(out.O / out.N, mix.O / mix.N, 2e-3 * mix.O / mix.N) << at;
            // The fractions sum to 1 - Delta / P with |Delta| <= 0.001 Nt.
            EXPECT_LE(std::abs(sum(s.x) - 1), 0.001 * out.N * (1 + 1e-9)) << at;
          }
        }
      }
    }
  }
  EXPECT_EQ(states, 2 * 2 * 9 * 6 * 13);
  // Far inside the caps.
  EXPECT_LT(most_outer, equilibrium_outer_cap / 1000);
  EXPECT_LT(most_inner, equilibrium_inner_cap / 100);
  RecordProperty("most_outer_passes", most_outer);
  RecordProperty("most_inner_passes", most_inner);
  RecordProperty("most_inner_passes_total", most_inner_total);
}

TEST(Equilibrium, SlowlySettlingInputsStayWithinTheCaps) {
  // phi = 1e-77 starts s at 2.45e152 and halves it some 500 times.
  const EquilibriumSolution lean = solve_equilibrium(1e5, 2000, 1e-77, methane, air);
  EXPECT_TRUE(lean.formed);
  EXPECT_GT(lean.inner_passes_max, 400);
  EXPECT_LT(lean.inner_passes_max, equilibrium_inner_cap / 10);
  // An oxidiser with N2/O2 = 0.505 settles slowly in the outer iteration.
  const EquilibriumSolution enriched = solve_equilibrium(1e5, 2000, 1, methane, make_ratios({{gas::N2, 0.505}}));
  EXPECT_TRUE(enriched.formed);
  EXPECT_GT(enriched.outer_passes, 500);
  EXPECT_LT(enriched.outer_passes, equilibrium_outer_cap / 10);
}

TEST(Equilibrium, CompleteCombustionStandsInWhereNoEquilibriumIsFormed) {
  struct Case {
    const char* what;
    double p, T, phi;
    Fuel fuel;
    Ratios rho;
  };
  const Case cases[] = {
      // Rounding makes the Newton step in s cycle for ever.
      {"a few ulps below phi2", 1e5, 1500, 3.9999999999999587, methane, air},
      // s runs to 0 and pCO = pCO2 / (K_CO2 s) becomes 0/0.
      {"beyond phi2", 1e5, 1500, 4.5, methane, air},
      // The outer fixed-point step diverges.
      {"oxygen-enriched oxidiser", 1e5, 2000, 1, methane, make_ratios({{gas::N2, 0.3}})},
      {"rich hydrogen", 1e5, 1500, 5, {0, 2, 0, 0}, air},
      // O/N is infinite and the start value of Nt is 0.
      {"no nitrogen anywhere", 1e5, 2000, 1, methane, make_ratios({{gas::Ar, 0.0444}})},
      // A negative square-root argument.
      {"far rich with an oxygenated fuel", 1e5, 2000, 6, {2, 6, 1, 0}, air},
      // s^2 overflows.
      {"phi far below 1e-77", 1e5, 2000, 1e-100, methane, air},
  };
  for (const Case& c : cases) {
    const EquilibriumSolution s = solve_equilibrium(c.p, c.T, c.phi, c.fuel, c.rho);
    EXPECT_FALSE(s.formed) << c.what;
    EXPECT_LE(s.outer_passes, equilibrium_outer_cap + 1) << c.what;
    const ec::Vec<12> stand_in = equilibrium_composition(c.p, c.T, c.phi, c.fuel, c.rho);
    EXPECT_EQ(stand_in, complete_composition(c.fuel, c.rho, c.phi)) << c.what;
    for (double v : stand_in) EXPECT_TRUE(std::isfinite(v)) << c.what;

    // The entry above the blend band returns the same.
    std::vector<double> in{c.p, c.T, c.phi, 1000, 1200, c.fuel.c, c.fuel.h, c.fuel.o, c.fuel.n};
    in.insert(in.end(), c.rho.begin(), c.rho.end());
    EXPECT_EQ(ectest::library().call("kvo_N_CG", in), std::vector<double>(stand_in.begin(), stand_in.end()))
        << c.what;
  }
  // The cycling case is the one that meets the inner cap.
  EXPECT_EQ(solve_equilibrium(1e5, 1500, 3.9999999999999587, methane, air).inner_passes_max, equilibrium_inner_cap);
}
