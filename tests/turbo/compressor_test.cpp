// kvo_comres through the exported entry, on the example maps and on small
// fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/library.h"
#include "support/tempdir.h"

using ectest::library;

namespace {

constexpr double kTwoPi = 2 * 3.1415927410125732;

void write_example_maps(const ectest::TempDir& dir) {
  dir.write("komdat.dat", ectest::example_file("komdat.dat"));
  dir.write("etadat.dat", ectest::example_file("etadat.dat"));
}

struct Reference {
  const char* what;
  std::vector<double> in;  // p1, p2, x1, x2, T1, -, omega, mode, F
  double out[8];           // torque, mdot, mdot, fuel, fuel, H1, H2, Q
};

// Computed independently from the lookup and compressor rules, with the
// gas properties taken from th_PT.
const Reference references[] = {
    {"full load at 1800 rpm (N 1713, Pi 2.65)",
     {0.98e5, 2.6e5, 0.02, 0.01, 300, 0, 10800, 0, 0.0345},
     {2.660916558487481, 0.2270360576157013, 0.2270360576157013, 0.00015654686241976427,
      0.00015654686241976427, 68151.82672254904, 96889.72555687475, 0.1988824910244531}},
    {"below the slowest line: N raised, Q = 0.1",
     {1e5, 1.02e5, 0, 0, 298, 0, 1500, 0, 0.0345},
     {0.5225540185146061, 0.11688179402114604, 0.11688179402114604, 0, 0, 34826.025924901645,
      35609.856953196104, 0.10000000149011612}},
    {"p2 < p1: Pi below the first axis point",
     {1e5, 0.95e5, 0, 0, 298, 0, 5000, 0, 0.0345},
     {0.08289462868484947, 0.09619371504600513, 0.09619371504600513, 0, 0, 28661.818909099668,
      29076.292052606812, 0.0823}},
    {"above the top line: N lowered",
     {1e5, 3.0e5, 0, 0, 310, 0, 12566.370614359172, 0, 0.0345},
     {3.423507690357415, 0.30494929130596843, 0.30494929130596843, 0, 0, 94549.1128423282,
      137570.17928389178, 0.2661321334503951}},
    {"between lines, lowered to a line with data",
     {1e5, 1.15e5, 0.01, 0.01, 298, 0, 6000, 0, 0.0345},
     {0.522498166034674, 0.13554789703139133, 0.13554789703139133, 4.674789645155423e-05,
      4.674789645155423e-05, 40401.348766414034, 43536.33776314458, 0.11597155963302754}},
    {"omega 100.5",
     {1e5, 1.01e5, 0, 0, 298, 0, 100.5, 0, 0.0345},
     {7.11195427574183, 0.11688179402114604, 0.11688179402114604, 0, 0, 34826.025924901645,
      35540.777336725645, 0.10000000149011612}},
};

TEST(Compressor, ReproducesReferencePointsOnTheExampleMaps) {
  ectest::TempDir dir;
  write_example_maps(dir);
  for (const Reference& ref : references) {
    const std::vector<double> out = library().call("kvo_comres", ref.in);
    for (int k = 0; k < 8; ++k) {
      EXPECT_NEAR(out[k], ref.out[k], 1e-12 * std::abs(ref.out[k])) << ref.what << ", out[" << k << "]";
    }
  }
}

TEST(Compressor, LowSpeedFallbacksAndTorqueThreshold) {
  ectest::TempDir dir;
  write_example_maps(dir);
  const double fallback = 0.10000000149011612;
  // omega = 0 (and negative, counted as 0) lies below every line: Q and
  // the torque both take their fixed low values.
  for (double omega : {0.0, -250.0, 100.0}) {
    const std::vector<double> out = library().call("kvo_comres", {1e5, 1.3e5, 0, 0, 298, 0, omega, 0, 0.0345});
    EXPECT_EQ(out[7], fallback) << "omega " << omega;
    EXPECT_EQ(out[0], fallback) << "omega " << omega;
  }
  // Just above 100 rad/s the torque is mdot dh / (omega + 1e-6).
  const std::vector<double> out = library().call("kvo_comres", {1e5, 1.3e5, 0, 0, 298, 0, 100.5, 0, 0.0345});
  const double dh = (out[6] - out[5]) / out[1];
  EXPECT_NEAR(out[0], out[1] * dh / (100.5 + 1e-6), 1e-12 * out[0]);
}

TEST(Compressor, PressureRatioAtOrBelowOneActsAsJustAboveOne) {
  ectest::TempDir dir;
  write_example_maps(dir);
  const std::vector<double> equal = library().call("kvo_comres", {1e5, 1e5, 0, 0, 298, 0, 5000, 0, 0.0345});
  for (double p2 : {0.95e5, 0.5e5}) {
    const std::vector<double> out = library().call("kvo_comres", {1e5, p2, 0, 0, 298, 0, 5000, 0, 0.0345});
    // Flow, inlet enthalpy flow and map flow are those of Pi = 1.0000000001;
    // only the outlet state still sees the true outlet pressure.
    for (int k : {1, 2, 5, 7}) EXPECT_EQ(out[k], equal[k]) << "p2 " << p2 << ", out[" << k << "]";
  }
}

TEST(Compressor, FuelPartUnusedInputAndCopies) {
  ectest::TempDir dir;
  write_example_maps(dir);
  std::vector<double> in = {1e5, 2.2e5, 0.04, 0.04, 300, 0, 10000, 0, 0.0345};
  const std::vector<double> out = library().call("kvo_comres", in);
  EXPECT_EQ(out[1], out[2]);
  EXPECT_EQ(out[3], out[4]);
  EXPECT_NEAR(out[3], out[1] * 0.04 * 0.0345 / (0.04 * 0.0345 + 1), 1e-15);
  in[5] = 12345.6;
  EXPECT_EQ(library().call("kvo_comres", in), out) << "in[5] is not read";
  in[2] = 0;
  const std::vector<double> air = library().call("kvo_comres", in);
  EXPECT_EQ(air[3], 0);
  EXPECT_EQ(air[4], 0);
}

TEST(Compressor, MapsAreReadOnceAtTheFirstCall) {
  ectest::TempDir dir;
  write_example_maps(dir);
  const std::vector<double> in = {0.98e5, 2.6e5, 0.02, 0.01, 300, 0, 10800, 0, 0.0345};
  const std::vector<double> first = library().call("kvo_comres", in);
  std::filesystem::remove(dir.path / "komdat.dat");
  std::filesystem::remove(dir.path / "etadat.dat");
  EXPECT_EQ(library().call("kvo_comres", in), first);
}

// Constant maps: Q = 0.2 and eta = 0.5 wherever the speed lies between
// the two lines.
const char* const constant_flow = "2\n100 2\n1.0 0.2\n4.0 0.2\n3000 2\n1.0 0.2\n4.0 0.2\n";
const char* const constant_efficiency = "2\n100 2\n1.0 0.5\n4.0 0.5\n3000 2\n1.0 0.5\n4.0 0.5\n";

TEST(Compressor, ModeAppliesToTheInletStateOnly) {
  ectest::TempDir dir;
  dir.write("komdat.dat", constant_flow);
  dir.write("etadat.dat", constant_efficiency);
  dir.write("fuelairc.dat", "1.0 1.8 0.0 0.0\n3.76 0.0 0.0 0.0 0.0 0.0\n");
  const double p1 = 1e5, p2 = 2.4e5, x1 = 0.3, x2 = 0.2, T1 = 320;
  const std::vector<double> out = library().call("kvo_comres", {p1, p2, x1, x2, T1, 0, kTwoPi * 1000, 1.9, 0.07});

  // th_PT: out[4] = h, out[6] = R, out[7] = kappa.
  const std::vector<double> inlet = library().call("th_PT", {p1, T1, x1, 1});
  const double T2s = 300 * std::pow(p2 / p1, (inlet[7] - 1) / inlet[7]);
  const double h2s = library().call("th_PT", {p2, T2s, x2, 0})[4];
  const double h2s_mode1 = library().call("th_PT", {p2, T2s, x2, 1})[4];
  ASSERT_GT(std::abs(h2s_mode1 - h2s), 100.0) << "the two modes must differ for this check";

  EXPECT_EQ(out[7], 0.2);
  EXPECT_NEAR(out[1], 0.2 * (p1 / inlet[6]) / std::sqrt(298.1499938964844 * T1), 1e-15);
  EXPECT_NEAR(out[5] / out[1], inlet[4], 1e-9 * std::abs(inlet[4]));
  EXPECT_NEAR(out[6] / out[1], inlet[4] + (h2s - inlet[4]) / 0.5, 1e-9 * std::abs(h2s));
}

TEST(CompressorDeathTest, StopsAboveTheFlowMapNamingItAndBothRatios) {
  ectest::TempDir dir;
  write_example_maps(dir);
  EXPECT_EXIT(library().call("kvo_comres", {1e5, 3.6e5, 0, 0, 298, 0, 12000, 0, 0.0345}),
              testing::ExitedWithCode(2),
              "^pressure ratio 3.6 above the largest pressure ratio 3.5 of the compressor map, file komdat.dat\n$");
}

TEST(CompressorDeathTest, EfficiencyMapWithAShorterAxisStopsToo) {
  ectest::TempDir dir;
  dir.write("komdat.dat", constant_flow);
  dir.write("etadat.dat", "2\n100 2\n1.0 0.5\n3.0 0.5\n3000 2\n1.0 0.5\n3.0 0.5\n");
  EXPECT_EXIT(library().call("kvo_comres", {1e5, 3.2e5, 0, 0, 298, 0, kTwoPi * 1000, 0, 0.0345}),
              testing::ExitedWithCode(2),
              "^pressure ratio 3.2 above the largest pressure ratio 3 of the compressor map, file etadat.dat\n$");
}

TEST(CompressorDeathTest, ReadsTheFlowMapFirstThenTheEfficiencyMap) {
  ectest::TempDir dir;
  const std::vector<double> in = {1e5, 2e5, 0, 0, 298, 0, 10000, 0, 0.0345};
  EXPECT_EXIT(library().call("kvo_comres", in), testing::ExitedWithCode(2),
              "^file not found, unit 10, file komdat.dat\n$");
  dir.write("komdat.dat", constant_flow);
  EXPECT_EXIT(library().call("kvo_comres", in), testing::ExitedWithCode(2),
              "^file not found, unit 10, file etadat.dat\n$");
}

}  // namespace
