// kvo_valve and the nozzle flow function it shares with the turbine.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/types.h"
#include "enginecycle/catalogue.hpp"
#include "support/library.h"
#include "support/th_pt_outputs.h"
#include "support/tempdir.h"
#include "flow/nozzle.h"

using ec::flow::nozzle_flow_function;
using ectest::library;

namespace {

// Reference values of psi (computed independently).
struct PsiReference {
  double P, kappa, psi;
};
const PsiReference psi_references[] = {
    {1.0, 1.4, 0.0},
    {1.005, 1.4, 0.06998556465655131},  // linear branch
    {1.01, 1.4, 0.1399711293131057},    // end of the linear branch
    {1.2, 1.3, 0.5193656527407555},     // subcritical
    {1.5, 1.4, 0.6550217737838708},
    {1.8, 1.35, 0.6756141691706629},
    {3.0, 1.4, 0.6847314563772704},     // choked (critical ratio 1.8929)
};

TEST(NozzleFlow, ReproducesReferenceValues) {
  for (const PsiReference& r : psi_references) {
    EXPECT_NEAR(nozzle_flow_function(r.P, r.kappa), r.psi, 2e-16) << "P " << r.P << " kappa " << r.kappa;
  }
}

TEST(NozzleFlow, ContinuousAtTheEndOfTheLineAndAtTheCriticalRatio) {
  for (double kappa : {1.25, 1.3, 1.35, 1.4}) {
    const double below = nozzle_flow_function(1.01, kappa);
    const double above = nozzle_flow_function(std::nextafter(1.01, 2.0), kappa);
    EXPECT_NEAR(below, above, 1e-13) << "kappa " << kappa;
    const double Pc = 1 / std::pow(2 / (kappa + 1), kappa / (kappa - 1));
    const double sub = nozzle_flow_function(Pc * (1 - 1e-9), kappa);
    const double choked = nozzle_flow_function(Pc * (1 + 1e-9), kappa);
    EXPECT_NEAR(sub, choked, 1e-12) << "kappa " << kappa;
    EXPECT_EQ(nozzle_flow_function(2 * Pc, kappa), choked);
  }
}

// kvo_valve has no kept state beyond the fuel-air table of mode 1; every
// test that uses mode 1 passes the library copy that read its own table.
std::vector<double> valve(const std::vector<double>& in, const ectest::Library& lib = library()) {
  return lib.call("kvo_valve", in);
}

// Reference flows (computed independently from the mode-0 correlation):
// inputs pa, pb, xa, xb, Ta, Tb, A, mode, F; then mdot, fuel flow, enthalpy flow.
struct FlowReference {
  std::vector<double> in;
  double mdot, fuel, Hdot;
};
const FlowReference flow_references[] = {
    // choked blow-down, cylinder (a) to manifold (b): side a's state
    {{6e5, 1.5e5, 0.8, 0.3, 1300, 800, 5e-4, 0, 0.0667}, 0.3255992860358043, 0.01649386525297193,
     485102.242876758},
    // subcritical back flow, manifold (b) into cylinder (a): side b's state, negative
    {{1.5e5, 2.2e5, 0.1, 0, 350, 330, 3e-3, 0, 0.0667}, -1.3895939794890375, 0, -458574.67908756493},
    // linear branch, Pi = 1.005
    {{1.005e5, 1e5, 0.5, 0.2, 900, 400, 1e-3, 0, 0.0667}, 0.013821730169285902, 0.00044607799985066517,
     13363.493866740724},
};

TEST(ValveFlow, ReproducesReferenceFlowsFromTheUpstreamSide) {
  for (const FlowReference& r : flow_references) {
    const std::vector<double> out = valve(r.in);
    const std::pair<std::size_t, double> expected[3] = {
        {EC_OUT(kvo_valve, "mdot"), r.mdot}, {EC_OUT(kvo_valve, "mdot_fuel"), r.fuel}, {EC_OUT(kvo_valve, "Hdot"), r.Hdot}};
    for (const auto& [k, value] : expected) {
      EXPECT_NEAR(out[k], value, std::abs(value) * 1e-13) << "output " << k << " pa " << r.in[0];
    }
    EXPECT_EQ(out[EC_OUT(kvo_valve, "mdot_copy")], out[EC_OUT(kvo_valve, "mdot")]);
    EXPECT_EQ(out[EC_OUT(kvo_valve, "mdot_fuel_copy")], out[EC_OUT(kvo_valve, "mdot_fuel")]);
    EXPECT_EQ(out[EC_OUT(kvo_valve, "Hdot_copy")], out[EC_OUT(kvo_valve, "Hdot")]);
  }
}

TEST(ValveFlow, SwappedSidesReverseTheFlow) {
  for (double pb : {1e5, 1.003e5, 1.5e5, 4e5}) {
    const std::vector<double> forward = valve({pb * 1.2, pb, 0.4, 0.4, 700, 700, 2e-3, 0, 0.0667});
    const std::vector<double> reverse = valve({pb, pb * 1.2, 0.4, 0.4, 700, 700, 2e-3, 0, 0.0667});
    EXPECT_GT(forward[EC_OUT(kvo_valve, "mdot")], 0);
    for (std::size_t k = 0; k < forward.size(); ++k) EXPECT_EQ(reverse[k], -forward[k]) << "output " << k << " pb " << pb;
  }
}

TEST(ValveFlow, EqualPressuresAndTinyAreasGiveNoFlow) {
  const std::vector<std::vector<double>> cases = {
      {2e5, 2e5, 0.5, 0, 900, 300, 1e-3, 0, 0.0667},     // Pi = 1, psi = 0
      {3e5, 1e5, 0.5, 0, 900, 300, 1e-10, 0, 0.0667},    // below 1e-10 taken at single precision
      {3e5, 1e5, 0.5, 0, 900, 300, 0, 0, 0.0667},
      {3e5, 1e5, 0.5, 0, 900, 300, -1e-3, 0, 0.0667},
  };
  for (const std::vector<double>& in : cases) {
    for (double v : valve(in)) EXPECT_EQ(v, 0) << "area " << in[EC_IN(kvo_valve, "A")];
  }
  // Equal pressures count as flow from b to a: the zero carries the negative sign.
  EXPECT_TRUE(std::signbit(valve(cases[0])[EC_OUT(kvo_valve, "mdot")]));
  // The threshold itself flows.
  EXPECT_GT(valve({3e5, 1e5, 0.5, 0, 900, 300, ec::sp(1e-10f), 0, 0.0667})[EC_OUT(kvo_valve, "mdot")], 0);
}

TEST(ValveFlow, OutOfRangeModesActAsModeZero) {
  const std::vector<double> mode0 = valve({3e5, 1e5, 0.5, 0, 900, 300, 1e-3, 0, 0.0667});
  for (double mode : {0.9, -0.5, 5.0, -1.0}) {
    EXPECT_EQ(valve({3e5, 1e5, 0.5, 0, 900, 300, 1e-3, mode, 0.0667}), mode0) << "mode " << mode;
  }
}

TEST(ValveFlow, ModeOneTakesTheUpstreamStateFromTheSpeciesTables) {
  ectest::TempDir dir;
  dir.write("fuelairc.dat", "1.0 1.8 0.0 0.0\n3.76 0.0 0.0 0.0 0.0 0.0\n");
  const ectest::Library lib = ectest::fresh_library();
  const std::vector<double> in = {1.2e5, 4e5, 0, 0.6, 320, 1100, 8e-4, 1, 0.0667};
  const std::vector<double> out = valve(in, lib);
  std::vector<double> truncated = in;
  truncated[EC_IN(kvo_valve, "mode")] = 1.9;
  EXPECT_EQ(valve(truncated, lib), out);
  // Side b is upstream: R, h and kappa of its state in mode 1.
  const std::vector<double> g = lib.call("th_PT", {4e5, 1100, 0.6, 1});
  const double mdot =
      -8e-4 * 4e5 / std::sqrt(g[th_pt::R] * 1100) * nozzle_flow_function(4e5 / 1.2e5, g[th_pt::kappa]);
  EXPECT_NEAR(out[EC_OUT(kvo_valve, "mdot")], mdot, std::abs(mdot) * 1e-14);
  EXPECT_NEAR(out[EC_OUT(kvo_valve, "mdot_fuel")], mdot * 0.6 * 0.0667 / (1 + 0.6 * 0.0667), std::abs(mdot) * 1e-14);
  EXPECT_NEAR(out[EC_OUT(kvo_valve, "Hdot")], mdot * g[th_pt::h], std::abs(mdot * g[th_pt::h]) * 1e-14);
  truncated[EC_IN(kvo_valve, "mode")] = 0;
  EXPECT_NE(valve(truncated, lib)[EC_OUT(kvo_valve, "mdot")], out[EC_OUT(kvo_valve, "mdot")]);
}

}  // namespace
