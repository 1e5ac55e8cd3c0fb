// th_MEP and th_MEV2: temperature and pressure of a twelve-species charge
// from its amounts, mass, internal energy and volume.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "enginecycle/catalogue.hpp"
#include "species/charge.h"
#include "species/given_digits.h"
#include "support/library.h"

using ectest::library;
using ectest::matches_digits;
namespace sp = ec::species;

namespace {

// Output positions: T and p of each entry, and the first mole fraction,
// shared by both.
namespace th_mep {
// Positions are looked up by output name at compile time, so the tests follow the catalogue if its
// order changes. A place in the output vector is never written as a bare number for T or p.
constexpr std::size_t T = ec::catalogue::output_index("th_MEP", "T");
constexpr std::size_t p = ec::catalogue::output_index("th_MEP", "p");
// The twelve fractions lie from here in the order of sp::Index, so x_H + sp::O2 is the place of
// oxygen's fraction.
constexpr std::size_t x_H = ec::catalogue::output_index("th_MEP", "x_H");
}  // namespace th_mep
namespace th_mev2 {
constexpr std::size_t p = ec::catalogue::output_index("th_MEV2", "p");
constexpr std::size_t T = ec::catalogue::output_index("th_MEV2", "T");
}  // namespace th_mev2

// Species left out of the list stay at zero, and one listed twice keeps its last value. Nothing is
// normalised here, so the amounts may have any sum.
sp::Composition amounts(std::initializer_list<std::pair<sp::Index, double>> list) {
  sp::Composition n{};
  for (const auto& [i, v] : list) n[i] = v;
  return n;
}

const sp::Composition air = amounts({{sp::O2, 0.21}, {sp::N2, 0.79}});
// The amounts add up to 3.00, not 1, so the solver has to normalise them: O2 becomes 0.15 / 3 =
// 0.05 and N2 becomes 2.16 / 3 = 0.72.
const sp::Composition burnt =
    amounts({{sp::O2, 0.15}, {sp::H2O, 0.36}, {sp::CO2, 0.30}, {sp::N2, 2.16}, {sp::Ar, 0.03}});

// U is the energy of the whole mass m, not per kilogram, and T0 is the temperature the iteration
// starts from.
struct Input {
  sp::Composition n;
  double m, U, V, T0;
};

// Both entries take the twelve amounts first, in sp::Index order, then m, U, V and T0. Changing
// this order would feed every library call wrongly.
std::vector<double> vector_of(const Input& c) {
  std::vector<double> in(c.n.begin(), c.n.end());
  in.insert(in.end(), {c.m, c.U, c.V, c.T0});
  return in;
}

// Reference cases: inputs, T and p to the digits given, passes of the solver.
struct Reference {
  const char* what;
  Input in;
  // Expected values are kept as text because the digits written set how closely the result must
  // agree.
  const char* T;
  // A null pointer leaves the pressure unchecked.
  const char* p;
  // Zero leaves the number of passes unchecked; it is not an expected count.
  int passes;
};

const Reference references[] = {
    {"air", {air, 1, 200000, 1, 300}, "277.8441553", "80072.7194", 2},
    {"air as amounts 2.1 and 7.9", {amounts({{sp::O2, 2.1}, {sp::N2, 7.9}}), 1, 200000, 1, 300}, "277.8441553",
     "80072.7194", 2},
    {"burnt gas across the switch", {burnt, 0.5, 1000000, 0.2, 800}, "2114.225182", "1529543.361", 3},
    {"last correction not applied", {air, 1, 1690838.12, 1, 1200}, "2000.057552", "576402.4331", 3},
    {"spurious high-temperature root", {air, 1, 200000, 1, 100000}, "13415.64204", nullptr, 0},
    {"energy far below: T below zero", {air, 1, -100000, 1, 300}, "-136.9485277", "-39467.59656", 0},
};

// Inputs for the comparisons between entries: the references and the
// degenerate cases.
std::vector<Input> all_inputs() {
  // These inputs need no expected values, since one entry is compared with the other. That is why
  // cases ending in NaN or at the pass cap can join the references.
  std::vector<Input> inputs;
  for (const Reference& r : references) inputs.push_back(r.in);
  inputs.push_back({sp::Composition{}, 1, 200000, 1, 300});  // no amounts
  inputs.push_back({air, 1, 200000, 1, 0});                  // T0 = 0
  inputs.push_back({air, 1, 200000, 1, -50});                // T0 < 0
  inputs.push_back({air, 1, 2.1e7, 1, 300});                 // never settles
  inputs.push_back({burnt, 0.02, 3e4, 1e-3, 1e30});          // settles from far off
  return inputs;
}

// Compares bit patterns, because == would reject two equal NaNs, which the case without amounts
// produces, and would accept 0.0 against -0.0.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(ThMEP, ReproducesReferenceCasesToTheirDigits) {
  for (const Reference& ref : references) {
    const std::vector<double> out = library().call("th_MEP", vector_of(ref.in));
    EXPECT_TRUE(matches_digits(out[th_mep::T], ref.T)) << "T, " << ref.what;
    if (ref.p != nullptr) {
      EXPECT_TRUE(matches_digits(out[th_mep::p], ref.p)) << "p, " << ref.what;
    }
    if (ref.passes != 0) {
      // The entry's outputs hold only T, p and the fractions, so the pass count is read from
      // charge_state directly.
      const sp::Charge c = sp::charge_state(ref.in.n, ref.in.m, ref.in.U, ref.in.V, ref.in.T0);
      EXPECT_EQ(c.passes, ref.passes) << ref.what;
    }
  }
}

TEST(ThMEP, ReturnsNormalisedFractionsWhateverTheScale) {
  const std::vector<double> a = library().call("th_MEP", vector_of({air, 1, 200000, 1, 300}));
  const std::vector<double> b =
      library().call("th_MEP", vector_of({amounts({{sp::O2, 2.1}, {sp::N2, 7.9}}), 1, 200000, 1, 300}));
  // The tolerance is relative, to allow for rounding when dividing by a sum of 10 instead of 1.
  // For absent species it shrinks to zero, so their fractions must be exactly 0.
  for (std::size_t k = 0; k < 14; ++k) EXPECT_NEAR(b[k], a[k], 1e-14 * std::abs(a[k])) << "output " << k;
  EXPECT_EQ(a[th_mep::x_H + sp::O2], 0.21);
  EXPECT_EQ(a[th_mep::x_H + sp::N2], 0.79);

  const std::vector<double> out = library().call("th_MEP", vector_of({burnt, 0.5, 1000000, 0.2, 800}));
  const std::pair<sp::Index, double> fractions[] = {
      {sp::O2, 0.05}, {sp::H2O, 0.12}, {sp::CO2, 0.10}, {sp::N2, 0.72}, {sp::Ar, 0.01}};
  for (const auto& [i, x] : fractions) EXPECT_NEAR(out[th_mep::x_H + i], x, 1e-15) << "species " << i;
  for (sp::Index i : {sp::H, sp::O, sp::N, sp::H2, sp::OH, sp::CO, sp::NO}) EXPECT_EQ(out[th_mep::x_H + i], 0.0);
}

TEST(ThMEP, DegenerateInputsEndAtOnce) {
  // No amounts: the fractions and p are not a number, T is T0.
  const std::vector<double> none = library().call("th_MEP", vector_of({sp::Composition{}, 1, 200000, 1, 300}));
  EXPECT_EQ(none[th_mep::T], 300.0);
  for (std::size_t k = 0; k < none.size(); ++k) {
    if (k == th_mep::T) continue;
    EXPECT_TRUE(std::isnan(none[k])) << "output " << k;
  }

  // T0 = 0: the first correction is not a number; T = 0 and p = 0.
  const std::vector<double> zero = library().call("th_MEP", vector_of({air, 1, 200000, 1, 0}));
  EXPECT_EQ(zero[th_mep::T], 0.0);
  EXPECT_EQ(zero[th_mep::p], 0.0);

  // T0 < 0: T0 comes back unchanged, p = (m/V) R T0 is negative.
  const std::vector<double> negative = library().call("th_MEP", vector_of({air, 2, 200000, 0.5, -50}));
  EXPECT_EQ(negative[th_mep::T], -50.0);
  const double R = sp::mixture_constants(air).R;
  EXPECT_EQ(negative[th_mep::p], 2 / 0.5 * R * -50.0);

  for (const Input& in : {Input{air, 1, 200000, 1, 0}, Input{air, 1, 200000, 1, -50}})
    EXPECT_EQ(sp::charge_state(in.n, in.m, in.U, in.V, in.T0).passes, 1);
}

TEST(ThMEP, PassCapEndsAnEnergyAboveThePolynomialsRange) {
  // Air at 2.1e7 J/kg lies above the largest high-range internal energy:
  // without the cap the iteration never settles.
  const auto start = std::chrono::steady_clock::now();
  const std::vector<double> out = library().call("th_MEP", vector_of({air, 1, 2.1e7, 1, 300}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  const sp::Charge c = sp::charge_state(air, 1, 2.1e7, 1, 300);
  // Reaching exactly max_passes shows that the cap ended the loop, not convergence.
  EXPECT_EQ(c.passes, sp::max_passes);
  EXPECT_EQ(out[th_mep::T], c.T);
  EXPECT_TRUE(std::isfinite(out[th_mep::T]));
  EXPECT_EQ(out[th_mep::p], 1.0 / 1.0 * sp::mixture_constants(air).R * out[th_mep::T]);  // p from the last pass's T

  // A far-off start still settles, well within the cap.
  const sp::Charge far = sp::charge_state(air, 1, 200000, 1, 1e30);
  // The exact count pins the iteration's path: a changed step rule or stopping test can alter it
  // even where T still comes out right.
  EXPECT_EQ(far.passes, 272);
}

TEST(ThMEV2, EqualsThMEPWithTemperatureAndPressureExchanged) {
  const std::vector<double> out = library().call("th_MEV2", vector_of({air, 1, 200000, 1, 300}));
  EXPECT_TRUE(matches_digits(out[th_mev2::p], "80072.7194"));
  EXPECT_TRUE(matches_digits(out[th_mev2::T], "277.8441553"));

  for (const Input& in : all_inputs()) {
    const std::vector<double> a = library().call("th_MEP", vector_of(in));
    const std::vector<double> b = library().call("th_MEV2", vector_of(in));
    EXPECT_TRUE(same_bits(b[th_mev2::T], a[th_mep::T]) && same_bits(b[th_mev2::p], a[th_mep::p]))
        << "T0 " << in.T0 << ", U " << in.U;
    // Starts after T and p, whose places differ between the entries; the fractions have the same
    // places in both.
    for (std::size_t k = th_mep::x_H; k < a.size(); ++k) EXPECT_TRUE(same_bits(b[k], a[k])) << "output " << k;
  }
}

// Thdyp gives the specific energy u at a known T, and th_MEP must recover that T from U = m * u.
// The volume of 0.1 enters only the pressure, which is not checked.
TEST(ThMEP, RoundTripThroughThdypEnergy) {
  const sp::Composition mixtures[] = {
      air,
      amounts({{sp::O2, 0.05}, {sp::H2O, 0.12}, {sp::CO2, 0.10}, {sp::N2, 0.72}, {sp::Ar, 0.01}}),
      amounts({{sp::H, 0.002}, {sp::O, 0.003}, {sp::N, 1e-5}, {sp::H2, 0.01}, {sp::OH, 0.008}, {sp::CO, 0.03},
               {sp::NO, 0.004}, {sp::O2, 0.01}, {sp::H2O, 0.16}, {sp::CO2, 0.08}, {sp::N2, 0.68499},
               {sp::Ar, 0.008}}),
  };
  const double m = 2.5;
  for (const sp::Composition& x : mixtures) {
    for (double T : {350.0, 999.0, 1000.0, 1700.0, 2600.0, 3500.0}) {
      std::vector<double> thdyp_in = {1e5, T};
      thdyp_in.insert(thdyp_in.end(), x.begin(), x.end());
      const double u = library().call("Thdyp", thdyp_in)[ec::catalogue::output_index("Thdyp", "u")];
      // From 300 K every target is approached from below; from 1500 K the first three are
      // approached from above.
      for (double T0 : {300.0, 1500.0}) {
        const double T_back = library().call("th_MEP", vector_of({x, m, m * u, 0.1, T0}))[th_mep::T];
        // The solver stops without applying its last small correction, so T returns only
        // approximately: the bound is about 1 K at 1000 K and 3.5 K at 3500 K.
        EXPECT_LE(std::abs(T_back - T), 0.001 * T_back) << "T " << T << " from T0 " << T0;
      }
    }
  }
}
