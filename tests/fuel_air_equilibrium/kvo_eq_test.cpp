// kvo_eq: equilibrium composition of combustion products.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "enginecycle/catalogue.hpp"
#include "fuel_air_equilibrium/kvo_eq.h"
#include "core/types.h"
#include "species/species.h"
#include "support/library.h"

using ectest::library;
namespace eq = ec::equilibrium;
namespace sp = ec::species;

namespace {

const double tiny = ec::sp(1e-20f);

std::vector<double> kvo_eq(double p, double T, double phi, double m, double n, double k = 0, double l = 0) {
  return library().call("kvo_eq", {p, T, phi, m, n, k, l});
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// A failure in the form of statuses 1, 2 and 3: out[0] to out[12] all 1e-20.
void expect_filled_failure(const std::vector<double>& out, double status, const char* what) {
  EXPECT_EQ(out[13], status) << what;
  for (int i = 0; i < 13; ++i) EXPECT_EQ(out[i], tiny) << "output " << i << ", " << what;
}

struct Inputs {
  double p, T, phi, m, n, k;
  int l;
};

// Reference results, bit for bit, from a build without optimisation: they
// guard the single-precision steps against refactoring and against compiler
// transformations that drop a rounding.
struct Reference {
  Inputs in;
  double out[14];
};

const Reference references[] = {
    {{100000, 2000, 1, 4, 1, 0, 0},
     {0x1.f69fecp-15, 0x1.c41ddep-16, 0x1.a2636ap-31, 0x1.61c8a4041da69p-10,
      0x1.b1bf5ep-11, 0x1.876fabaf529d9p-9, 0x1.62d618p-11, 0x1.a9cb8ffe06033p-10,
      0x1.7fdd481b7e98cp-3, 0x1.774df0b54ab7p-4, 0x1.68f3f46db3e05p-1, 0x1.134e60aa28c2cp-7,
      0x1.83896e12c54bfp-4, 0x0p+0}},  // 50 iterations
    {{5e+06, 2800, 0.6, 4, 1, 0, 0},
     {0x1.bd136cp-12, 0x1.053c5ep-9, 0x1.c4824p-22, 0x1.5ea8063b38fb3p-10,
      0x1.467b1cp-7, 0x1.23e2f49ed195bp-8, 0x1.54e51ep-6, 0x1.14468cf678888p-4,
      0x1.c68f9c1574e26p-4, 0x1.bcd419108793bp-5, 0x1.706f1c7fddd94p-1, 0x1.1cf0246bb0219p-7,
      0x1.e15077a461c66p-5, 0x0p+0}},  // 50 iterations
    {{200000, 1500, 1.3, 23, 12, 0, 0},
     {0x1.42cf34p-19, 0x1.a67eaep-37, 0x1.408abp-45, 0x1.30311b8130565p-5,
      0x1.c85ddcp-23, 0x1.274f8893bb94p-4, 0x1.829b34p-27, 0x1.34fdf80e54322p-36,
      0x1.dbf46c6df2208p-4, 0x1.680d5aecb60c3p-4, 0x1.5b6ef41f0e0a1p-1, 0x1.08de0fa881b3dp-7,
      0x1.b4e897aaf66adp-7, 0x0p+0}},  // 50 iterations
    {{1e+07, 3400, 0.9, 23, 12, 0, 0},
     {0x1.16dde4p-8, 0x1.9abcb6p-8, 0x1.7d24e2p-17, 0x1.0dc72f13a7874p-7,
      0x1.506ca2p-6, 0x1.8b731a778f6f9p-5, 0x1.a3f67ap-6, 0x1.bd9f570acba27p-6,
      0x1.707942887ca49p-4, 0x1.12eecdaf7b71ap-4, 0x1.63603453b368cp-1, 0x1.13ed51c104c37p-7,
      0x1.3b1ae747821b9p-7, 0x0p+0}},  // 50 iterations
    {{3e+06, 2400, 1.1, 8, 3, 0.5, 1},
     {0x1.140b48p-12, 0x1.686f8p-16, 0x1.21d558p-26, 0x1.0ba493270f454p-7,
      0x1.0429f2p-10, 0x1.de08711d7fc72p-6, 0x1.230b4p-11, 0x1.8284586ab6987p-13,
      0x1.56c8711d4dae9p-3, 0x1.a5afbd29f2557p-4, 0x1.5d583937bf4ddp-1, 0x1.0622923f18922p-7,
      0x1.68cbe64b8c2f8p-5, 0x0p+0}},  // 50 iterations
    {{100000, 700, 0.5, 4, 1, 0, 0},
     {0x1.1712d4p-72, 0x1.049898p-53, 0x1.df7eep-108, 0x1.7e318442aef8ep-54,
      0x1.7f6f8p-36, 0x1.433fc757d9f19p-58, 0x1.dec8ccp-23, 0x1.97d2498c1598dp-4,
      0x1.97d26778427cbp-4, 0x1.97d267790234bp-5, 0x1.7c075e0ef8e1bp-1, 0x1.21b777663694dp-7,
      0x1.97d267790234cp-5, 0x0p+0}},  // 50 iterations
    {{100000, 1000, 0.45, 4, 1, 0, 0},
     {0x1.8f39d2p-47, 0x1.ca85ecp-35, 0x1.376b26p-72, 0x1.a14fc7868f1fcp-36,
      0x1.88c12cp-24, 0x1.21091071152bdp-37, 0x1.a075e8p-16, 0x1.c2cc30aab90d5p-4,
      0x1.70e038c0ccfa2p-4, 0x1.70e0450756b9dp-5, 0x1.7dec805bf8b9ep-1, 0x1.232a8a0577d61p-7,
      0x1.70e0450877c2ep-5, 0x0p+0}},  // 5 iterations, converged
    {{100000, 1000, 0.55, 23, 12, 0, 0},
     {0x1.766a9p-47, 0x1.a0b464p-35, 0x1.38e372p-72, 0x1.6f0e61ead04cap-36,
      0x1.4ec0bep-24, 0x1.0947feb02b8eap-36, 0x1.7c43c6p-16, 0x1.7451c89e4b849p-4,
      0x1.26dcc51a524e3p-4, 0x1.33aec2bf517a6p-4, 0x1.8189abd69afa8p-1, 0x1.25ebbd8f281c3p-7,
      0x1.9a3e590079033p-8, 0x0p+0}},  // 7 iterations, converged
};

// log10 K = a ln(theta) + b + c theta + d / theta + e theta^2, in double.
const double fit[7][5] = {
    {0.432168, 2.67269, -0.0745744, -11.2464, 0.00242484},
    {0.310805, 3.21779, -0.0738336, -12.954, 0.00344645},
    {0.389716, 3.14505, -0.096373, -24.5828, 0.00585643},
    {-0.141784, 0.853461, 0.0355015, -2.13308, -0.00310227},
    {0.0150879, 0.646096, 0.00272805, -4.70959, -0.00154444},
    {-0.752364, -2.60286, 0.259556, 12.421, -0.0162687},
    {-0.00415302, -4.75746, 0.124699, 14.8627, -0.00900227},
};

double K(int i, double T) {
  const double theta = T / 1000;
  const double* c = fit[i];
  return std::pow(10.0, c[0] * std::log(theta) + c[1] + c[2] * theta + c[3] / theta + c[4] * theta * theta);
}

}  // namespace

TEST(KvoEq, ReproducesReferenceResultsBitForBit) {
  for (const Reference& ref : references) {
    const Inputs& i = ref.in;
    const std::vector<double> out = kvo_eq(i.p, i.T, i.phi, i.m, i.n, i.k, i.l);
    for (int k = 0; k < 14; ++k) {
      EXPECT_EQ(out[k], ref.out[k]) << "output " << k << " at p=" << i.p << " T=" << i.T << " phi=" << i.phi
                                    << " m=" << i.m << " n=" << i.n;
    }
  }
}

TEST(KvoEq, TemperatureWindowIsOpen) {
  for (double T : {600.0, 4000.0, 599.999, 4000.001, 300.0, -2500.0, 1e6}) {
    expect_filled_failure(kvo_eq(1e5, T, 0.8, 4, 1), 1, "outside the window");
  }
  for (double T : {600.0001, 3999.9999}) {
    const std::vector<double> out = kvo_eq(1e5, T, 0.8, 4, 1);
    EXPECT_EQ(out[13], 0) << "T = " << T;
    EXPECT_GT(out[sp::O2], 0.01) << "T = " << T;
  }
}

TEST(KvoEq, EquivalenceRatioHasAFloor) {
  const std::vector<double> floor = kvo_eq(1e5, 2000, 0.0005, 4, 1);
  EXPECT_EQ(floor[13], 0);
  for (double phi : {0.0, -2.0, 1e-9, 0.0004999}) EXPECT_TRUE(same_bits(kvo_eq(1e5, 2000, phi, 4, 1), floor)) << phi;
  EXPECT_FALSE(same_bits(kvo_eq(1e5, 2000, 0.0006, 4, 1), floor));
}

TEST(KvoEq, LeanProductEstimateUpToPhiOneInSinglePrecision) {
  // Fuels for which the lean and rich estimates differ in single precision at
  // the equivalence ratio tested.
  struct Case {
    double phi, m, n;
    int l;
    bool lean;
  };
  const Case cases[] = {
      {1.0, 23, 7, 0, true},
      {1.0 + 1e-9, 23, 7, 0, true},  // rounds to 1 in single precision
      {1.0, 1.8, 3, 2, true},
      {1.0000001192092896, 23, 1, 0, false},  // the next float above 1
      {1.0000001192092896, 2, 12, 2, false},
  };
  for (const Case& c : cases) {
    const eq::Charge q = eq::charge(c.phi, c.m, c.n, 0, c.l);
    const float lean = c.l / 2.0 + q.nu_O2 + q.nu_N2 + q.nu_Ar + c.m / 4;
    const float rich = q.nu_N2 + q.nu_Ar + c.n + c.m / 2;
    ASSERT_NE(lean, rich) << "case does not tell the estimates apart: phi " << c.phi;
    EXPECT_EQ(q.N_p, c.lean ? lean : rich) << "phi " << c.phi << " m " << c.m << " n " << c.n;
    EXPECT_EQ(q.f, 1 / q.N_p);
  }
}

TEST(KvoEq, OxygenAtomsAreTruncatedAndLowerTheOxygenDemand) {
  // C2H6O-like fuel.
  const std::vector<double> one = kvo_eq(2e5, 2200, 0.8, 6, 2, 0, 1);
  EXPECT_EQ(one[13], 0);
  EXPECT_TRUE(same_bits(kvo_eq(2e5, 2200, 0.8, 6, 2, 0, 1.7), one));
  EXPECT_TRUE(same_bits(kvo_eq(2e5, 2200, 0.8, 6, 2, 0, 1.0), one));
  EXPECT_TRUE(same_bits(kvo_eq(2e5, 2200, 0.8, 6, 2, 0, -0.5), kvo_eq(2e5, 2200, 0.8, 6, 2, 0, 0)));
  EXPECT_FALSE(same_bits(kvo_eq(2e5, 2200, 0.8, 6, 2, 0, 0), one));
  EXPECT_FALSE(same_bits(kvo_eq(2e5, 2200, 0.8, 6, 2, 0, 2), one));

  for (double phi : {0.5, 0.8, 1.2}) {
    const eq::Charge l0 = eq::charge(phi, 6, 2, 0, 0), l1 = eq::charge(phi, 6, 2, 0, 1);
    EXPECT_NEAR(l0.nu_O2 - l1.nu_O2, 0.5 / phi, 1e-6) << phi;
    EXPECT_NEAR(l1.N_O, 1 + 2 * l1.nu_O2, 1e-6) << phi;
  }
}

TEST(KvoEq, NoBracketWhenTheOxygenCannotBurnTheCarbon) {
  // Methane at phi = 5: 0.8 oxygen atoms per carbon atom, short of even CO.
  expect_filled_failure(kvo_eq(1e5, 2000, 5, 4, 1), 3, "methane at phi 5");
  expect_filled_failure(kvo_eq(1e6, 1500, 4, 23, 12), 3, "C12H23 at phi 4");
}

TEST(KvoEq, LinearSolverPivotsOnlySmallPivotsAndDetectsSingularSystems) {
  using M = eq::Matrix4;
  // A zero first pivot is exchanged with the largest row below.
  const M swapped = {{{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 2, 0}, {4, 0, 0, 4}}};
  const auto x = eq::solve_linear(swapped, {1, 2, 3, 12});
  ASSERT_TRUE(x.has_value());
  EXPECT_EQ(*x, (eq::Vector4{2, 1, 1.5, 1}));

  // A pivot below 1e-5 is exchanged too; kept, it would wipe out x1.
  const M small = {{{1e-18, 1, 0, 0}, {1, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  const auto y = eq::solve_linear(small, {1, 2, 3, 4});
  ASSERT_TRUE(y.has_value());
  EXPECT_NEAR((*y)[0], 1, 1e-15);
  EXPECT_NEAR((*y)[1], 1, 1e-15);

  // No usable pivot in column 1 or, after elimination, in column 2; a zero
  // last pivot after elimination.
  const M no_pivot1 = {{{0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0, 1, 1, 1}}};
  const M no_pivot2 = {{{1, 2, 0, 0}, {1, 2, 1, 0}, {0, 0, 1, 1}, {0, 0, 0, 1}}};
  const M zero_last = {{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 3}}};
  for (const M& a : {no_pivot1, no_pivot2, zero_last}) EXPECT_FALSE(eq::solve_linear(a, {1, 1, 1, 1}).has_value());
}

TEST(KvoEq, ReportsNoValidResultInsteadOfANominalSuccess) {
  struct Case {
    const char* what;
    double p, T, phi, m, n, k, l;
  };
  const Case cases[] = {
      {"phi = 1 at 700 K, fractions summing to 1.5e14", 1e5, 700, 1, 4, 1, 0, 0},
      {"phi = 1 at 800 K, fractions summing to 0.83", 1e5, 800, 1, 4, 1, 0, 0},
      {"phi = 1 just above 600 K, not a number", 1e5, 600.001, 1, 4, 1, 0, 0},
      {"C12H23 at phi = 1 and 700 K", 1e5, 700, 1, 23, 12, 0, 0},
      {"no hydrogen", 1e5, 2000, 1, 0, 1, 0, 0},
      {"zero pressure", 0, 2000, 0.8, 4, 1, 0, 0},
      {"no oxygen demand", 1e5, 2000, 1, 4, 1, 0, 4},
      {"negative oxygen demand", 1e5, 2000, 1, 4, 1, 0, 6},
      {"no carbon", 1e5, 2000, 0.8, 2, 0, 0, 0},
      {"no carbon, nothing at all", 1e5, 2000, 0.8, 0, 0, 0, 0},
  };
  for (const Case& c : cases) expect_filled_failure(kvo_eq(c.p, c.T, c.phi, c.m, c.n, c.k, c.l), 2, c.what);

  // Where the iteration settles, phi = 1 is an ordinary result.
  for (double T : {1000.0, 1500.0, 2500.0}) EXPECT_EQ(kvo_eq(1e5, T, 1, 4, 1)[13], 0) << T;
}

TEST(KvoEq, SweepSatisfiesBalancesAndEquilibria) {
  struct Fuel {
    double m, n;
  };
  const Fuel fuels[] = {{4, 1}, {23, 12}};
  const double phis[] = {0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.1, 1.2, 1.3, 1.4, 1.5};
  const double pressures[] = {1e5, 3e5, 1e6, 3e6, 1e7};
  int points = 0, converged = 0;
  for (const Fuel& fuel : fuels) {
    for (double T = 1000; T <= 3500; T += 100) {
      for (double p : pressures) {
        for (double phi : phis) {
          ++points;
          const std::vector<double> y = kvo_eq(p, T, phi, fuel.m, fuel.n);
          const auto where = [&] {
            return testing::Message() << "T=" << T << " p=" << p << " phi=" << phi << " m=" << fuel.m;
          };
          ASSERT_EQ(y[13], 0) << where();

          double sum = 0;
          for (std::size_t i = 0; i < sp::count; ++i) {
            EXPECT_GT(y[i], 0) << "species " << i << ", " << where();
            sum += y[i];
          }
          EXPECT_NEAR(sum, 1, 1e-3) << where();

          // Seven equilibria, with constants evaluated in double here.
          const double s = std::sqrt(p / 101325);
          const double ratio[7] = {
              y[sp::H] / std::sqrt(y[sp::H2]) * s / K(0, T),
              y[sp::O] / std::sqrt(y[sp::O2]) * s / K(1, T),
              y[sp::N] / std::sqrt(y[sp::N2]) * s / K(2, T),
              y[sp::OH] / std::sqrt(y[sp::H2] * y[sp::O2]) / K(3, T),
              y[sp::NO] / std::sqrt(y[sp::O2] * y[sp::N2]) / K(4, T),
              y[sp::H2O] / (y[sp::H2] * std::sqrt(y[sp::O2])) / s / K(5, T),
              y[sp::CO2] / (y[sp::CO] * std::sqrt(y[sp::O2])) / s / K(6, T),
          };
          for (int i = 0; i < 7; ++i) EXPECT_NEAR(ratio[i], 1, 2e-5) << "equilibrium " << i + 1 << ", " << where();

          // Element balances against the fuel and the air.
          const double nu_O2 = (fuel.n + fuel.m / 4) / phi;
          const double C = y[sp::CO] + y[sp::CO2];
          const double H = y[sp::H] + 2 * y[sp::H2] + y[sp::OH] + 2 * y[sp::H2O];
          const double O = y[sp::O] + y[sp::OH] + y[sp::CO] + y[sp::NO] + 2 * y[sp::O2] + y[sp::H2O] + 2 * y[sp::CO2];
          const double N = y[sp::N] + y[sp::NO] + 2 * y[sp::N2];
          EXPECT_NEAR(H / C, fuel.m / fuel.n, 1e-6 * fuel.m / fuel.n) << where();
          EXPECT_NEAR(O / C, 2 * nu_O2 / fuel.n, 1e-6 * 2 * nu_O2 / fuel.n) << where();
          EXPECT_NEAR(N / C, 2 * 3.7274 * nu_O2 / fuel.n, 1e-6 * 2 * 3.7274 * nu_O2 / fuel.n) << where();

          // Fuel per mole of products, and argon with the air.
          EXPECT_NEAR(y[12], C / fuel.n, 1e-15 * y[12]) << where();
          EXPECT_NEAR(y[sp::Ar], 0.0444 * nu_O2 * y[12], 2e-7 * y[sp::Ar]) << where();

          // Either four exactly zero corrections, or fifty iterations.
          const eq::Result r = eq::solve(p, T, phi, fuel.m, fuel.n, 0, 0);
          EXPECT_TRUE(r.converged || r.iterations == 50) << where();
          converged += r.converged;
        }
      }
    }
  }
  // Both endings occur: most runs stall short of exactly zero corrections.
  EXPECT_GT(converged, 0);
  EXPECT_LT(converged, points / 2);
  RecordProperty("points", points);
  RecordProperty("converged", converged);
}

// Stopping once an iterate repeats must give what all fifty iterations give,
// bit for bit, on states where it stops early and on those where it never
// does (most of phi >= 0.9). The larger grid against another build is
// `bench/compare_outputs.sh REV --grid`.
TEST(KvoEq, StoppingAtARepeatedIterateChangesNoBit) {
  struct Fuel {
    double m, n, k;
    int l;
  };
  const Fuel fuels[] = {{4, 1, 0, 0}, {23, 12, 0, 0}, {8, 3, 0.5, 1}};
  const double pressures[] = {1e5, 5e5, 2e6, 5e6, 1e7, 2e7};
  int points = 0, stopped_lean = 0, stopped_rich = 0, full = 0, fifty = 0;
  for (const Fuel& f : fuels) {
    for (double T = 650; T < 4000; T += 50) {
      for (double p : pressures) {
        for (double phi = 0.3; phi < 1.55; phi += 0.05) {
          const eq::Result fast = eq::solve(p, T, phi, f.m, f.n, f.k, f.l);
          const eq::Result slow = eq::solve(p, T, phi, f.m, f.n, f.k, f.l, false);
          ++points;
          ASSERT_EQ(std::memcmp(fast.out.data(), slow.out.data(), sizeof fast.out), 0)
              << "T=" << T << " p=" << p << " phi=" << phi << " m=" << f.m;
          ASSERT_EQ(fast.status, slow.status);
          ASSERT_EQ(fast.iterations, slow.iterations);
          ASSERT_EQ(fast.converged, slow.converged);
          ASSERT_EQ(slow.computed, slow.iterations);
          if (fast.computed < fast.iterations) ++(phi < 0.9 ? stopped_lean : stopped_rich);
          if (fast.computed == 50) ++full;
          if (fast.iterations == 50 && !fast.converged) ++fifty;
        }
      }
    }
  }
  // The comparison covers all three kinds of state.
  EXPECT_GT(stopped_lean, points / 10);
  EXPECT_GT(stopped_rich, 0);
  EXPECT_GT(full, points / 10);
  RecordProperty("points", points);
  RecordProperty("all_fifty_iterations", fifty);
  RecordProperty("stopped_below_phi_0_9", stopped_lean);
  RecordProperty("stopped_from_phi_0_9", stopped_rich);
}

// Stopped once every relative correction is at most 1e-6 (what the
// benchmark's physics floor of kvo_eq counts), the iteration ends with the
// same status, every output within 1e-6 of the entry's (fractions, and the
// fuel amount relative to itself), in a fraction of the iterations.
TEST(KvoEq, StoppedAtSmallCorrectionsStaysWithinTheirSizeInFewerIterations) {
  int exact_iterations = 0, stopped_iterations = 0, points = 0;
  for (double T = 1000; T <= 3500; T += 250) {
    for (double p : {1e5, 5e6, 2e7}) {
      for (double phi : {0.4, 0.8, 1.0, 1.2, 1.5}) {
        const eq::Result exact = eq::solve(p, T, phi, 18.7, 10.8, 0, 0);
        const eq::Result stopped = eq::solve(p, T, phi, 18.7, 10.8, 0, 0, true, 1e-6);
        ASSERT_EQ(stopped.status, exact.status) << "T=" << T << " p=" << p << " phi=" << phi;
        for (std::size_t k = 0; k < 12; ++k) {
          EXPECT_NEAR(stopped.out[k], exact.out[k], 1e-6) << "T=" << T << " p=" << p << " phi=" << phi << " k=" << k;
        }
        constexpr std::size_t fuel = ec::catalogue::output_index("kvo_eq", "fuel");
        EXPECT_NEAR(stopped.out[fuel], exact.out[fuel], 1e-6 * std::abs(exact.out[fuel]));
        exact_iterations += exact.computed;
        stopped_iterations += stopped.computed;
        ++points;
      }
    }
  }
  EXPECT_LT(stopped_iterations * 3, exact_iterations) << points << " states";
}
