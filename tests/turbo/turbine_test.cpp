// kvo_turbin through the exported entry, and its characteristic table.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "enginecycle/catalogue.hpp"
#include "support/library.h"
#include "support/th_pt_outputs.h"
#include "support/tempdir.h"
#include "turbo/turbine.h"

using ectest::library;
using ec::turbo::characteristic_at;
using ec::turbo::efficiency;
using ec::turbo::flow_coefficient;

namespace {

// One operating point with its expected results. The rows aggregate-initialise it, so an empty
// list for the outputs, as in the sigma 4.1 row, fills all seven with 0.
struct Reference {
  const char* what;
  std::vector<double> in;  // pa, pb, xa, xb, Ta, Tb, omega, A, r, mode
  // Order must match the entry's outputs, since the test compares by index. The rows balance: Ha -
  // Hb equals torque times speed, as in the first row, 297272.55 - 253997.77 = 43274.78 = 4.327478
  // * 10000.
  double out[7];           // torque, mdot, mdot, fuel, fuel, Ha, Hb
};

// Computed independently from the turbine rules, with the gas properties
// taken from th_PT.
const Reference references[] = {
    {"Pi 2.095, sigma 0.60",
     {220000.0, 105000.0, 0.6, 0.3, 900, 750, 10000, 0.0012, 0.035, 0},
     {4.327478014062235, 0.30544106128411835, 0.30544106128411835, 0.006282333287920163, 0.006282333287920163,
      297272.55045747623, 253997.77031685386}},
    {"Pi 2.0 exactly, sigma 0.61",
     {210000.0, 105000.0, 0.6, 0.3, 900, 750, 10000, 0.0012, 0.035, 0},
     {3.8619454737808163, 0.2876590760559736, 0.2876590760559736, 0.005916592161778107, 0.005916592161778107,
      279965.6173875462, 241346.16264973808}},
    {"Pi 4, above the table",
     {400000.0, 100000.0, 0.8, 0.3, 1000, 750, 12000, 0.0012, 0.035, 0},
     {11.595568424123808, 0.5446427285603518, 0.5446427285603518, 0.014834626847947327, 0.014834626847947327,
      603600.5014948006, 464453.6804053149}},
    {"Pi 1.1, below the table, sigma 0.67",
     {110000.0, 100000.0, 0.5, 0.3, 800, 750, 4000, 0.0012, 0.035, 0},
     {0.3360978119618005, 0.0773023182642073, 0.0773023182642073, 0.0013295239013500029, 0.0013295239013500029,
      65740.02270250069, 64395.63145465349}},
    {"sigma 2.01: q above 2, eta 0, flow on",
     {200000.0, 100000.0, 0.5, 0.3, 900, 750, 28700, 0.0012, 0.04, 0},
     {0.0, 0.12174534015334307, 0.12174534015334307, 0.0023871635324184915, 0.0023871635324184915,
      117711.55939100093, 117711.55939100093}},
    {"sigma 4.1: mu held at 0", {130000.0, 100000.0, 0.5, 0.3, 900, 750, 30000, 0.0012, 0.05, 0}, {}},
    {"standstill: omega taken as 1e-6",
     {180000.0, 100000.0, 0.5, 0.3, 900, 750, 0, 0.0012, 0.035, 0},
     {5.598026711425948, 0.23918902605940257, 0.23918902605940257, 0.004113816173011838, 0.004113816173011838,
      231263.01082290948, 231263.01081731144}},
    {"reversed at standstill: from side b, no work",
     {100000.0, 105000.0, 0.5, 0.3, 900, 750, 0, 0.0012, 0.035, 0},
     {0, -0.05826788323286457, -0.05826788323286457, -0.000605455491286569, -0.000605455491286569,
      -56336.1032350958, -56336.1032350958}},
};

TEST(Turbine, ReproducesReferencePoints) {
  for (const Reference& ref : references) {
    const std::vector<double> out = library().call("kvo_turbin", ref.in);
    for (int k = 0; k < 7; ++k) {
      // The tolerance scales with the expected value, so an expected 0 leaves no tolerance and the
      // output must be exactly 0.
      EXPECT_NEAR(out[k], ref.out[k], 1e-12 * std::abs(ref.out[k])) << ref.what << ", out[" << k << "]";
    }
  }
}

// Every output must vanish, torque and enthalpy flows included. In the last two cases side b has
// the higher pressure; the rotor's speed alone stops the back flow that appears at standstill.
TEST(Turbine, NoFlowAtEqualPressuresOrAgainstASpinningRotor) {
  const std::vector<std::vector<double>> cases = {
      {1.5e5, 1.5e5, 0.5, 0.3, 900, 750, 5000, 1.2e-3, 0.035, 0},  // P = 1, psi = 0
      {1e5, 1.05e5, 0.5, 0.3, 900, 750, 3000, 1.2e-3, 0.035, 0},   // sigma huge, mu held at 0
      {1e5, 3e5, 0.5, 0.3, 900, 750, 50, 1.2e-3, 0.035, 0},
  };
  for (const std::vector<double>& in : cases) {
    for (double v : library().call("kvo_turbin", in)) {
      // Exact comparison, but a negative zero still passes because it compares equal to 0.
      EXPECT_EQ(v, 0) << "pa " << in[EC_IN(kvo_turbin, "pa")] << " pb " << in[EC_IN(kvo_turbin, "pb")];
    }
  }
}

TEST(Turbine, ReverseFlowAtStandstillComesFromSideB) {
  // Side b's temperature and fuel parameter set the flow; side a's state
  // still gives the enthalpy flows.
  std::vector<double> in = {1e5, 1.05e5, 0.5, 0.3, 900, 750, 0, 1.2e-3, 0.035, 0};
  const std::vector<double> base = library().call("kvo_turbin", in);
  // The comparisons below rest on a reversed base flow, so the test stops here if the sign is
  // wrong.
  ASSERT_LT(base[EC_OUT(kvo_turbin, "mdot")], 0);
  in[EC_IN(kvo_turbin, "Tb")] = 600;
  // Nozzle flow varies as 1/sqrt(T), so cooling side b from 750 to 600 raises it by about
  // sqrt(750/600) = 1.118. The 5% bound leaves room for the change in gas properties.
  EXPECT_GT(std::abs(library().call("kvo_turbin", in)[EC_OUT(kvo_turbin, "mdot")]), std::abs(base[EC_OUT(kvo_turbin, "mdot")]) * 1.05);
  // Restore the temperature so that the next call differs from the base in xb alone.
  in[EC_IN(kvo_turbin, "Tb")] = 750;
  in[EC_IN(kvo_turbin, "xb")] = 0.9;
  const std::vector<double> richer = library().call("kvo_turbin", in);
  EXPECT_NE(richer[EC_OUT(kvo_turbin, "mdot")], base[EC_OUT(kvo_turbin, "mdot")]);
  // The fuel share follows side b: 0.9 * 0.035 = 0.0315 gives 0.0315 / 1.0315 = 0.0305 of the
  // flow, where xa = 0.5 would give 0.0172.
  EXPECT_NEAR(richer[EC_OUT(kvo_turbin, "mdot_fuel")], richer[EC_OUT(kvo_turbin, "mdot")] * 0.9 * 0.035 / (1 + 0.9 * 0.035), 1e-15);
  // Pressure, temperature and fuel parameter of side a, although it is downstream here.
  const double ha = library().call("th_PT", {1e5, 900, 0.5, 0})[th_pt::h];
  EXPECT_NEAR(base[EC_OUT(kvo_turbin, "Hdot_in")], base[EC_OUT(kvo_turbin, "mdot")] * ha, 1e-9 * std::abs(base[EC_OUT(kvo_turbin, "Hdot_in")]));
}

TEST(Turbine, FuelFactorIsTheRotorRadius) {
  // The entry hands its input r both as the rotor radius and as F.
  const std::vector<double> out = library().call("kvo_turbin", {2.2e5, 1.05e5, 0.6, 0.3, 900, 750, 10000, 1.2e-3, 0.035, 0});
  // With 0.6 * 0.035 = 0.021 the fuel share is 0.021 / 1.021 = 0.02057, so a flow of 0.30544
  // carries 0.006282.
  EXPECT_NEAR(out[EC_OUT(kvo_turbin, "mdot_fuel")], out[EC_OUT(kvo_turbin, "mdot")] * 0.6 * 0.035 / (1 + 0.6 * 0.035), 1e-16);
  EXPECT_EQ(out[EC_OUT(kvo_turbin, "mdot_fuel")], out[EC_OUT(kvo_turbin, "mdot_fuel_copy")]);
  EXPECT_EQ(out[EC_OUT(kvo_turbin, "mdot")], out[EC_OUT(kvo_turbin, "mdot_copy")]);
}

TEST(Turbine, SpeedsAtOrBelowTheFloorActAsTheFloor) {
  const std::vector<double> floor = library().call("kvo_turbin", {1.8e5, 1e5, 0.5, 0.3, 900, 750, 1e-6, 1.2e-3, 0.035, 0});
  for (double omega : {0.0, -40.0, 1e-9}) {
    // Whole vectors are compared exactly, so negative speeds, too, must be replaced by 1e-6 before
    // anything is computed from them.
    EXPECT_EQ(library().call("kvo_turbin", {1.8e5, 1e5, 0.5, 0.3, 900, 750, omega, 1.2e-3, 0.035, 0}), floor)
        << "omega " << omega;
  }
}

TEST(Turbine, ModeAppliesToAllThreeStates) {
  ectest::TempDir dir;
  dir.write("fuelairc.dat", "1.0 1.8 0.0 0.0\n3.76 0.0 0.0 0.0 0.0 0.0\n");
  // Mode 1 reads this fuelairc.dat at its first use: a library copy of its own.
  const ectest::Library lib = ectest::fresh_library();
  std::vector<double> in = {2.2e5, 1.05e5, 0.6, 0.3, 900, 750, 10000, 1.2e-3, 0.035, 1.9};
  const std::vector<double> truncated = lib.call("kvo_turbin", in);
  in[EC_IN(kvo_turbin, "mode")] = 1;
  // Mode 1.9 must equal mode 1 bit for bit: the fraction is cut off, not rounded up to 2.
  EXPECT_EQ(lib.call("kvo_turbin", in), truncated);
  const double ha = lib.call("th_PT", {2.2e5, 900, 0.6, 1})[th_pt::h];
  // Dividing by the mass flow leaves side a's specific enthalpy, which checks the mode without
  // depending on the flow calculation.
  EXPECT_NEAR(truncated[EC_OUT(kvo_turbin, "Hdot_in")] / truncated[EC_OUT(kvo_turbin, "mdot")], ha, 1e-9 * std::abs(ha));
  in[EC_IN(kvo_turbin, "mode")] = 0;
  // A different flow in mode 0 shows that the mode reaches the flow calculation as well as the
  // enthalpy.
  EXPECT_NE(lib.call("kvo_turbin", in)[EC_OUT(kvo_turbin, "mdot")], truncated[EC_OUT(kvo_turbin, "mdot")]);
}

// Exact equality is intended: at a table point or beyond either end, the stored values must come
// back without interpolation error.
bool same(const ec::turbo::Characteristic& a, const ec::turbo::Characteristic& b) {
  return a.eta_peak == b.eta_peak && a.mu0 == b.mu0 && a.mu1 == b.mu1 && a.mu2 == b.mu2;
}

TEST(TurbineCharacteristic, TablePointsAndEnds) {
  const ec::turbo::Characteristic point1 = {0.805f, 0.715f, -0.018f, -0.353f};
  const ec::turbo::Characteristic point4 = {0.827f, 0.877f, -0.018f, -0.353f};
  const ec::turbo::Characteristic point8 = {0.805f, 0.921f, -0.018f, -0.353f};
  EXPECT_TRUE(same(characteristic_at(2.0), point4));
  // At 3.0 the position is 8 with weight 0: point 8 itself, no ninth point.
  for (double Pi : {3.0, 3.5, 40.0}) EXPECT_TRUE(same(characteristic_at(Pi), point8)) << Pi;
  for (double Pi : {1.25, 1.1, 0.2}) EXPECT_TRUE(same(characteristic_at(Pi), point1)) << Pi;
  // Halfway between points 4 and 5.
  const ec::turbo::Characteristic mid = characteristic_at(2.125);
  // Pi = 2.125 gives position 4.5, hence equal weights and a peak of 0.826. The tolerance covers
  // the gap between these double literals and the table's single-precision values.
  EXPECT_NEAR(mid.eta_peak, (0.827 + 0.825) / 2, 1e-7);
  EXPECT_NEAR(mid.mu0, (0.877 + 0.907) / 2, 1e-7);
}

TEST(TurbineCharacteristic, FlowCoefficientAndEfficiencyAtTheirBreaks) {
  const ec::turbo::Characteristic c = characteristic_at(2.0);
  // This is 0.65 rounded to single precision; a plain 0.65 would lie just above the break and miss
  // the exact comparisons below.
  const double sigma_opt = 0.6499999761581421;
  // Both laws meet at the optimum; there the efficiency is the peak.
  EXPECT_EQ(flow_coefficient(c, sigma_opt), c.mu0 + c.mu1 * sigma_opt);
  EXPECT_NEAR(flow_coefficient(c, std::nextafter(sigma_opt, 0.0)), c.mu0 + c.mu1 * sigma_opt, 1e-15);
  EXPECT_EQ(efficiency(c, sigma_opt), c.eta_peak);
  EXPECT_EQ(efficiency(c, 0), 0);
  // q above 2: the parabola is negative and held at 0.
  EXPECT_EQ(efficiency(c, 2.1 * sigma_opt), 0);
  // The flow coefficient reaches 0 at sigma_opt + (mu0 + mu1 sigma_opt)/0.353 and stays there.
  const double sigma_zero = sigma_opt + (c.mu0 + c.mu1 * sigma_opt) / 0.353;
  EXPECT_GT(flow_coefficient(c, sigma_zero - 0.01), 0);
  EXPECT_EQ(flow_coefficient(c, sigma_zero + 0.01), 0);
  // Without the hold at 0 the falling line would give about -2.5 million here, the kind of speed
  // ratio a spinning rotor meets at tiny pressure differences.
  EXPECT_EQ(flow_coefficient(c, 7e6), 0);
}

}  // namespace
