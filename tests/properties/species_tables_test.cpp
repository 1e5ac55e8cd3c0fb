// Mode 1 of the property routine: fuelairc.dat, the composition table and
// the species-table mixture with its caches.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "enginecycle/catalogue.hpp"
#include "properties/fuelair.h"
#include "properties/gasprop.h"
#include "support/th_pt_outputs.h"
#include "support/library.h"
#include "support/tempdir.h"

namespace {

using ec::properties::derive_fuel_air;
using ec::properties::FuelAirTable;
using ectest::fresh_library;
using ectest::TempDir;

// Fuel CH1.8 in plain N2/O2 air.
const char* const ch18_in_air = "1.0 1.8 0.0 0.0\n3.76 0.0 0.0 0.0 0.0 0.0\n";

// Amount of species k at x in segment s (0-based) and the total.
double amount(const FuelAirTable& t, int s, int k, double x) { return t.a[s][k] + t.b[s][k] * x; }

TEST(FuelAirTable, DerivesTheSegmentsOfTheReferenceFuel) {
  const FuelAirTable t = derive_fuel_air({1, 1.8, 0, 0}, {3.76, 0, 0, 0, 0, 0});
  ASSERT_TRUE(t.valid);
  EXPECT_DOUBLE_EQ(t.o, 1.45);
  EXPECT_DOUBLE_EQ(t.q, 1);
  EXPECT_DOUBLE_EQ(t.n, 1.45);
  EXPECT_NEAR(t.X1, 2 * 1.45 / 1.9, 1e-15);
  EXPECT_NEAR(t.X1, 1.526316, 5e-7);
  EXPECT_DOUBLE_EQ(t.X2, 2.9);
  EXPECT_DOUBLE_EQ(t.xmax, 2.9);

  // The segments meet without a jump at x = 1 and x = X1.
  using namespace ec::properties;
  for (int k = 0; k < species_count; ++k) {
    EXPECT_NEAR(amount(t, 0, k, 1), amount(t, 1, k, 1), 1e-12) << "species " << k << " at x = 1";
    EXPECT_NEAR(amount(t, 1, k, t.X1), amount(t, 2, k, t.X1), 1e-12) << "species " << k << " at X1";
  }
  // In segment 3, x = 2 has no O2 and no CO2, and as much H2 as H2O.
  EXPECT_EQ(amount(t, 2, species_O2, 2), 0);
  EXPECT_EQ(amount(t, 2, species_CO2, 2), 0);
  EXPECT_NEAR(amount(t, 2, species_H2O, 2), amount(t, 2, species_H2, 2), 1e-12);
}

TEST(FuelAirTable, SegmentsDependOnTheFuel) {
  struct Case {
    const char* what;
    std::array<double, 4> fuel;
    std::array<double, 6> oxidiser;
    bool valid;
    bool has_X1, has_X2;
  };
  const Case cases[] = {
      {"no carbon: lean segment only", {0, 2, 0, 0}, {3.76, 0, 0, 0, 0, 0}, true, false, false},
      {"no hydrogen, C > O: two segments", {1, 0, 0, 0}, {3.76, 0, 0, 0, 0, 0}, true, true, false},
      {"oxidiser burns its own O2: not valid", {1, 1.8, 0, 0}, {3.76, 0, 1, 0, 0, 1}, false, false, false},
  };
  for (const Case& c : cases) {
    const FuelAirTable t = derive_fuel_air(c.fuel, c.oxidiser);
    EXPECT_EQ(t.valid, c.valid) << c.what;
    EXPECT_EQ(t.X1 != 0, c.has_X1) << c.what;
    EXPECT_EQ(t.X2 != 0, c.has_X2) << c.what;
    const double xmax = !c.valid ? 0 : c.has_X2 ? t.X2 : c.has_X1 ? t.X1 : 1;
    EXPECT_EQ(t.xmax, xmax) << c.what;
  }
}

TEST(SpeciesTables, AirGivesTheAirMolarMass) {
  TempDir dir;
  dir.write("fuelairc.dat", ch18_in_air);
  const auto lib = fresh_library();
  const std::vector<double> out = lib.call("th_PT", {1e5, 300, 0, 1});
  // y_O2 = 1/4.76, y_N2 = 3.76/4.76, M = 28.85040 kg/kmol, R = 8314.4/M.
  const double M = (31.999f * 1.0 + 28.013f * 3.76) / 4.76;
  EXPECT_NEAR(M, 28.85040, 5e-6);
  EXPECT_NEAR(out[th_pt::R], double(8314.4f) / M, 1e-10);
  EXPECT_NEAR(out[th_pt::R], 288.19, 0.005);
  // Ideal mixture: no pressure slopes, du/dT = cv, cp = R + cv.
  EXPECT_EQ(out[th_pt::du_dp], 0);
  EXPECT_EQ(out[th_pt::dR_dp], 0);
  EXPECT_EQ(out[th_pt::dR_dT], 0);
  EXPECT_EQ(out[th_pt::du_dT], out[th_pt::cv]);
  EXPECT_EQ(out[th_pt::cp], out[th_pt::R] + out[th_pt::cv]);
}

TEST(SpeciesTables, ModeIsTruncatedSoOnePointSevenIsModeOne) {
  TempDir dir;
  dir.write("fuelairc.dat", ch18_in_air);
  const auto lib = fresh_library();
  EXPECT_EQ(lib.call("th_PT", {2e5, 900, 0.4, 1.7}), lib.call("th_PT", {2e5, 900, 0.4, 1}));
  EXPECT_NE(lib.call("th_PT", {2e5, 900, 0.4, 1})[th_pt::cp], lib.call("th_PT", {2e5, 900, 0.4, 0})[th_pt::cp]);
}

TEST(SpeciesTables, FuelParameterClampsToItsRange) {
  TempDir dir;
  dir.write("fuelairc.dat", ch18_in_air);
  const auto lib = fresh_library();
  EXPECT_EQ(lib.call("th_PT", {1e5, 1500, 5, 1}), lib.call("th_PT", {1e5, 1500, 2.9, 1}));
  const auto neg = lib.call("th_PT", {1e5, 1600, -1, 1});
  const auto zero = lib.call("th_PT", {1e5, 1600, 0, 1});
  EXPECT_EQ(neg, zero);
}

// The caches return the results of their key for inputs within tolerance.
TEST(SpeciesTables, CachesAnswerForTheirKey) {
  TempDir dir;
  dir.write("fuelairc.dat", ch18_in_air);
  {
    // Entropy after a change of x alone equals that of a first evaluation.
    const auto a = fresh_library();
    a.call("th_PT", {2e5, 1200, 0.2, 1});
    const double s_after = a.call("th_PT", {2e5, 1200, 0.5, 1})[th_pt::s];
    const auto b = fresh_library();
    EXPECT_EQ(s_after, b.call("th_PT", {2e5, 1200, 0.5, 1})[th_pt::s]);
  }
  {
    // 4000.01 K right after 4000 K reuses the species values but not T in u.
    const auto lib = fresh_library();
    const auto at4000 = lib.call("th_PT", {1e5, 4000, 0.5, 1});
    const auto near = lib.call("th_PT", {1e5, 4000.01, 0.5, 1});
    EXPECT_EQ(near[th_pt::cp], at4000[th_pt::cp]);  // cp
    EXPECT_EQ(near[th_pt::h], at4000[th_pt::h]);  // h
    EXPECT_EQ(near[th_pt::s], at4000[th_pt::s]);  // s
    EXPECT_LT(near[th_pt::u], at4000[th_pt::u]);  // u = h - T R with the new T
    EXPECT_NEAR(at4000[th_pt::u] - near[th_pt::u], 0.01 * near[th_pt::R], 1e-9);
  }
  {
    // Within 1e-6 in x and 100 Pa in p the cached composition and entropy stand.
    const auto lib = fresh_library();
    const auto key = lib.call("th_PT", {2e5, 1500, 0.3, 1});
    const auto close = lib.call("th_PT", {2e5 + 50, 1500.01, 0.3 + 5e-7, 1});
    EXPECT_EQ(close[th_pt::s], key[th_pt::s]);
    EXPECT_EQ(close[th_pt::R], key[th_pt::R]);
    const auto repeat = lib.call("th_PT", {2e5, 1500, 0.3, 1});
    EXPECT_EQ(repeat, key);
  }
}

TEST(SpeciesTables, DataWithoutUsableCombustionGiveZerosAndNaNKappa) {
  TempDir dir;
  dir.write("fuelairc.dat", "1 1.8 0 0\n3.76 0 1 0 0 1\n");
  const auto lib = fresh_library();
  const auto out = lib.call("th_PT", {1e5, 1000, 0.5, 1});
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (k == th_pt::rho || k == th_pt::kappa) continue;
    EXPECT_EQ(out[k], 0) << "output " << k;
  }
  EXPECT_TRUE(std::isnan(out[th_pt::kappa]));
}

TEST(SpeciesTables, ModeWriteBackAndStatus) {
  std::int32_t mode = 5, status = 7;
  ec::properties::gasprop(1e5, 800, 0.5, mode, status);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(status, 0);

  TempDir dir;
  dir.write("fuelairc.dat", ch18_in_air);
  mode = 1, status = 7;
  ec::properties::gasprop(1e5, 800, 0.5, mode, status);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(status, 7);  // mode 1 leaves the status alone
}

TEST(SpeciesTables, FileIsReadOnceFromTheFirstWorkingDirectory) {
  TempDir first;
  first.write("fuelairc.dat", "1.0 1.8 0.0 0.0   CH1.8, a comment after the fourth value\n"
                              "3.76 0.0 0.0 0.0 0.0 0.0\n");
  const auto lib = fresh_library();
  const auto before = lib.call("th_PT", {1e5, 1800, 0.8, 1});

  // Neither a changed file nor another working directory changes anything.
  first.write("fuelairc.dat", "0 2 0 0\n3.76 0 0 0 0 0\n");
  TempDir second;
  second.write("fuelairc.dat", "0 2 0 0\n3.76 0 0 0 0 0\n");
  EXPECT_EQ(lib.call("th_PT", {1e5, 1800, 0.8, 1}), before);

  // A fresh process whose first use happens in the second directory reads its file.
  const auto other = fresh_library();
  EXPECT_NE(other.call("th_PT", {1e5, 1800, 0.8, 1}), before);
}

TEST(SpeciesTables, NumbersOnePerLineReadAsOnOneLine) {
  TempDir dir;
  dir.write("fuelairc.dat", "1.0\n1.8\n0.0\n0.0\n3.76\n0\n0\n0\n0\n0\n");
  const auto spread = fresh_library().call("th_PT", {1e5, 1200, 0.7, 1});
  dir.write("fuelairc.dat", ch18_in_air);
  EXPECT_EQ(fresh_library().call("th_PT", {1e5, 1200, 0.7, 1}), spread);
}

TEST(SpeciesTablesDeathTest, ReadingFailuresEndTheProcessAtFirstModeOneUse) {
  struct Case {
    const char* text;  // null: no file at all
    const char* message;
  };
  const Case cases[] = {
      {nullptr, "^file not found, unit 91, file fuelairc.dat\n$"},
      {"1.0 1.8\n", "^end-of-file during read, unit 91, file fuelairc.dat\n$"},
      {"1.0 1.8 0 0\n3.76 0 0 0 0\n", "^end-of-file during read, unit 91, file fuelairc.dat\n$"},
      {"1.0 x 0 0\n3.76 0 0 0 0 0\n", "^input conversion error, unit 91, file fuelairc.dat\n$"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (c.text) dir.write("fuelairc.dat", c.text);
    const auto lib = fresh_library();
    lib.call("th_PT", {1e5, 800, 0.5, 0});  // mode 0 never opens the file
    EXPECT_EXIT(lib.call("th_PT", {1e5, 800, 0.5, 1}), testing::ExitedWithCode(2), c.message);
  }
}

}  // namespace
