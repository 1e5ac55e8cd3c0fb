// th_mEV: the energy table built at the first call and the interpolation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "enginecycle/catalogue.hpp"
#include "properties/gasprop.h"
#include "properties/th_mev.h"
#include "support/library.h"
#include "support/tempdir.h"

namespace {

using ectest::fresh_library;
using ectest::TempDir;

constexpr std::size_t th_pt_u = ec::catalogue::output_index("th_PT", "u");
// Output positions of th_mEV.
namespace th_mev {
constexpr std::size_t p = ec::catalogue::output_index("th_mEV", "p");
constexpr std::size_t T = ec::catalogue::output_index("th_mEV", "T");
constexpr std::size_t x = ec::catalogue::output_index("th_mEV", "x");
}  // namespace th_mev

// u of gasprop at the table pressure.
double table_u(double T, double x, int mode) {
  std::int32_t m = mode;
  return ec::properties::gasprop(1e5, T, x, m).u;
}

TEST(ThMev, AirChargeHitsTableNodesExactly) {
  const auto lib = fresh_library();
  // mf = 0: x = 0, row 1 alone; e at a node gives T = 100 i exactly.
  for (int i : {2, 5, 13, 27, 39}) {
    const double u = table_u(100.0 * i, 0, 0);
    const auto out = lib.call("th_mEV", {1, 0, u, 1, 0, 0.0667});
    EXPECT_EQ(out[th_mev::T], 100.0 * i);
    EXPECT_EQ(out[th_mev::x], 0);
  }
  // Between the two artificial points: e = U[1] / 2 gives 50 K.
  const auto out = lib.call("th_mEV", {1, 0, table_u(200, 0, 0) * 0.25, 1, 0, 0.0667});
  EXPECT_EQ(out[th_mev::T], 50);
}

TEST(ThMev, FuelParameterFromTheFuelAirRatio) {
  const auto lib = fresh_library();
  const double fs = 1 / 14.5;
  struct Case {
    double m, mf, fs, x;
  };
  const Case cases[] = {
      {1, 0, fs, 0},                      // no fuel
      {1 + fs, fs, fs, 1},                // mf / (m - mf) = fs
      {1, 0.5 * fs / (1 + 0.5 * fs), fs, 0.5},
      {1, 2, fs, 0},                      // mf >= m: m - mf < 0, x = 0
      {1, 0.01, 0, 1},                    // fs = 0: phi infinite
      {1, 0, 0, 0},                       // fs = 0 and mf = 0: phi NaN counts as 0
  };
  for (const Case& c : cases) {
    const auto out = lib.call("th_mEV", {c.m, c.mf, 5e5 * c.m, 1e-3, 0, c.fs});
    EXPECT_NEAR(out[th_mev::x], c.x, 1e-15) << "m=" << c.m << " mf=" << c.mf << " fs=" << c.fs;
    EXPECT_TRUE(std::isfinite(out[th_mev::T]));
  }
}

TEST(ThMev, PressureIsMassGasConstantTemperatureOverVolume) {
  const auto table = ec::properties::build_energy_table(0);
  for (double x_target : {0.0, 0.3, 0.77, 1.0}) {
    const double m = 0.002, fs = 0.0667;
    const double mf = m * x_target * fs / (1 + x_target * fs);
    const auto s = ec::properties::charge_state(table, m, mf, 1500.0, 5e-4, fs);
    // Rx interpolated between the two rows, as the entry does.
    const double dx = double(1.0f / 9.0f);
    const int j = static_cast<int>(s.x / dx);
    const double w = (s.x - j * dx) / dx;
    const double Rx = table.R[j] + (table.R[j + 1] - table.R[j]) * w;
    EXPECT_EQ(s.p, ((m * Rx) * s.T) / 5e-4) << "x=" << x_target;
  }
}

TEST(ThMev, EnergiesOutsideTheTableExtrapolateTheEndIntervals) {
  const auto t = ec::properties::build_energy_table(0);
  const auto& U = t.U[0];
  // Below 0 K: the first interval extended; above 4000 K: the last.
  const auto below = ec::properties::charge_state(t, 1, 0, -U[1], 1, 0.0667);
  EXPECT_NEAR(below.T, -100, 1e-9);
  const auto above = ec::properties::charge_state(t, 1, 0, U[40] + (U[40] - U[39]), 1, 0.0667);
  EXPECT_NEAR(above.T, 4100, 1e-9);
  EXPECT_GT(above.p, 0);
}

TEST(ThMev, TableKeepsTheModeOfTheFirstCall) {
  TempDir dir;
  dir.write("fuelairc.dat", "12.0 23.0 0.0 0.0\n3.7274 0.0444 0.0 0.0 0.0 0.0\n");
  const auto first_mode1 = fresh_library();
  const auto a = first_mode1.call("th_mEV", {1, 0.03, 8e5, 1, 1, 0.0685});
  const auto b = first_mode1.call("th_mEV", {1, 0.03, 8e5, 1, 0, 0.0685});
  EXPECT_EQ(a, b);
  const auto mode0 = fresh_library().call("th_mEV", {1, 0.03, 8e5, 1, 0, 0.0685});
  EXPECT_NE(a[th_mev::T], mode0[th_mev::T]);
}

TEST(ThMev, BurntGasTableInModeOneFindsTheRisingBranch) {
  // Burnt-gas energies of a mode-1 table include the enthalpy of formation
  // and are negative; the search must not land in the artificial start.
  TempDir dir;
  dir.write("fuelairc.dat", "12.0 23.0 0.0 0.0\n3.7274 0.0444 0.0 0.0 0.0 0.0\n");
  const auto lib = fresh_library();
  const double fs = 1 / 14.53;
  for (double T : {800.0, 1500.0, 2000.0, 2600.0}) {
    // u of the same library copy, so that both read this fuelairc.dat.
    const double u = lib.call("th_PT", {1e5, T, 1.0, 1})[th_pt_u];
    ASSERT_LT(u, 0);
    const auto out = lib.call("th_mEV", {1 + fs, fs, u * (1 + fs), 1, 1, fs});
    EXPECT_EQ(out[th_mev::x], 1);
    EXPECT_NEAR(out[th_mev::T], T, 1.0) << "burnt gas at " << T << " K";
  }
}

// Where every row rises the search walks from a guessed interval; it must
// land where the full search over the interpolated row lands, bit for bit,
// for energies inside, below, above and at the nodes of the table, and for
// NaN and infinities, and so must a walk from guesses that are all wrong.
TEST(ThMev, GuessedIntervalOfRisingRowsLandsWhereTheFullSearchLands) {
  namespace pr = ec::properties;
  const pr::EnergyTable bisected = pr::build_energy_table(0);
  for (bool r : bisected.rises) ASSERT_TRUE(r);
  pr::EnergyTable searched = bisected;
  searched.rises.fill(false);
  pr::EnergyTable low_guesses = bisected, high_guesses = bisected;
  for (auto& row : low_guesses.start) row.fill(1);
  for (auto& row : high_guesses.start) row.fill(40);

  const double fs = 0.0667, m = 1;
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> energies = {-inf, -1e6, -1, 0, inf, nan, 5e7};
  for (int i = 0; i <= 40; ++i) {
    for (double f : {0.0, 0.37, 1.0}) energies.push_back(bisected.U[4][i] * (1 + 1e-3 * f));
  }
  for (double e = -2e5; e < 6e6; e += 9.7e3) energies.push_back(e);
  int calls = 0;
  for (int k = 0; k <= 90; ++k) {
    const double x = k / 90.0;
    const double mf = m * x * fs / (1 + x * fs);
    for (double e : energies) {
      const pr::ChargeState a = pr::charge_state(bisected, m, mf, e * m, 1e-3, fs);
      const pr::ChargeState b = pr::charge_state(searched, m, mf, e * m, 1e-3, fs);
      ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "x=" << x << " e=" << e;
      for (const pr::EnergyTable* wrong : {&low_guesses, &high_guesses}) {
        const pr::ChargeState c = pr::charge_state(*wrong, m, mf, e * m, 1e-3, fs);
        ASSERT_EQ(std::memcmp(&a, &c, sizeof a), 0) << "wrong guesses, x=" << x << " e=" << e;
      }
      ++calls;
    }
  }
  EXPECT_GT(calls, 50000);
}

// Rows that do not rise everywhere keep the full search: the burnt-gas rows
// of a mode-1 table, and a row with one flat step.
TEST(ThMev, RowsThatDoNotRiseEverywhereAreNotBisected) {
  TempDir dir;
  dir.write("fuelairc.dat", "12.0 23.0 0.0 0.0\n3.7274 0.0444 0.0 0.0 0.0 0.0\n");
  const auto mode1 = ec::properties::build_energy_table(1);
  EXPECT_FALSE(mode1.rises[8]);

  auto t = ec::properties::build_energy_table(0);
  t.U[5][20] = t.U[5][19];
  const auto flags = ec::properties::rising_row_pairs(t);
  EXPECT_TRUE(flags[3]);
  EXPECT_FALSE(flags[4]);
  EXPECT_FALSE(flags[5]);
  EXPECT_TRUE(flags[6]);
}

}  // namespace
