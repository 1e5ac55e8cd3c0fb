// kvo_comres through the exported entry, on the example maps and on small
// fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "enginecycle/catalogue.hpp"
#include "support/library.h"
#include "support/tempdir.h"

// The maps are read at the first call and kept: every test loads a library
// copy of its own after writing its maps.
using ectest::fresh_library;
using ectest::Library;
using ectest::EntryFn;

namespace {

using ec::catalogue::input_index;
using ec::catalogue::output_index;

constexpr std::size_t in_x1 = input_index("kvo_comres", "x1"), in_unused5 = input_index("kvo_comres", "unused5");
constexpr std::size_t torque = output_index("kvo_comres", "torque"), mdot = output_index("kvo_comres", "mdot"),
                      mdot_copy = output_index("kvo_comres", "mdot_copy"),
                      mdot_fuel = output_index("kvo_comres", "mdot_fuel"),
                      mdot_fuel_copy = output_index("kvo_comres", "mdot_fuel_copy"),
                      Hdot_in = output_index("kvo_comres", "Hdot_in"),
                      Hdot_out = output_index("kvo_comres", "Hdot_out"), Q = output_index("kvo_comres", "Q");
constexpr std::size_t th_pt_h = output_index("th_PT", "h"), th_pt_R = output_index("th_PT", "R"),
                      th_pt_kappa = output_index("th_PT", "kappa");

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
  const Library lib = fresh_library();
  for (const Reference& ref : references) {
    const std::vector<double> out = lib.call("kvo_comres", ref.in);
    for (int k = 0; k < 8; ++k) {
      EXPECT_NEAR(out[k], ref.out[k], 1e-12 * std::abs(ref.out[k])) << ref.what << ", out[" << k << "]";
    }
  }
}

TEST(Compressor, LowSpeedFallbacksAndTorqueThreshold) {
  ectest::TempDir dir;
  write_example_maps(dir);
  const Library lib = fresh_library();
  const double fallback = 0.10000000149011612;
  // omega = 0 (and negative, counted as 0) lies below every line: Q and
  // the torque both take their fixed low values.
  for (double omega : {0.0, -250.0, 100.0}) {
    const std::vector<double> out = lib.call("kvo_comres", {1e5, 1.3e5, 0, 0, 298, 0, omega, 0, 0.0345});
    EXPECT_EQ(out[Q], fallback) << "omega " << omega;
    EXPECT_EQ(out[torque], fallback) << "omega " << omega;
  }
  // Just above 100 rad/s the torque is mdot dh / (omega + 1e-6).
  const std::vector<double> out = lib.call("kvo_comres", {1e5, 1.3e5, 0, 0, 298, 0, 100.5, 0, 0.0345});
  const double dh = (out[Hdot_out] - out[Hdot_in]) / out[mdot];
  EXPECT_NEAR(out[torque], out[mdot] * dh / (100.5 + 1e-6), 1e-12 * out[torque]);
}

TEST(Compressor, PressureRatioAtOrBelowOneActsAsJustAboveOne) {
  ectest::TempDir dir;
  write_example_maps(dir);
  const Library lib = fresh_library();
  const std::vector<double> equal = lib.call("kvo_comres", {1e5, 1e5, 0, 0, 298, 0, 5000, 0, 0.0345});
  for (double p2 : {0.95e5, 0.5e5}) {
    const std::vector<double> out = lib.call("kvo_comres", {1e5, p2, 0, 0, 298, 0, 5000, 0, 0.0345});
    // Flow, inlet enthalpy flow and map flow are those of Pi = 1.0000000001;
    // only the outlet state still sees the true outlet pressure.
    for (std::size_t k : {mdot, mdot_copy, Hdot_in, Q}) {
      EXPECT_EQ(out[k], equal[k]) << "p2 " << p2 << ", out[" << k << "]";
    }
  }
}

TEST(Compressor, FuelPartUnusedInputAndCopies) {
  ectest::TempDir dir;
  write_example_maps(dir);
  const Library lib = fresh_library();
  std::vector<double> in = {1e5, 2.2e5, 0.04, 0.04, 300, 0, 10000, 0, 0.0345};
  const std::vector<double> out = lib.call("kvo_comres", in);
  EXPECT_EQ(out[mdot], out[mdot_copy]);
  EXPECT_EQ(out[mdot_fuel], out[mdot_fuel_copy]);
  EXPECT_NEAR(out[mdot_fuel], out[mdot] * 0.04 * 0.0345 / (0.04 * 0.0345 + 1), 1e-15);
  in[in_unused5] = 12345.6;
  EXPECT_EQ(lib.call("kvo_comres", in), out) << "unused5 is not read";
  in[in_x1] = 0;
  const std::vector<double> air = lib.call("kvo_comres", in);
  EXPECT_EQ(air[mdot_fuel], 0);
  EXPECT_EQ(air[mdot_fuel_copy], 0);
}

TEST(Compressor, MapsAreReadOnceAtTheFirstCall) {
  ectest::TempDir dir;
  write_example_maps(dir);
  const Library lib = fresh_library();
  const std::vector<double> in = {0.98e5, 2.6e5, 0.02, 0.01, 300, 0, 10800, 0, 0.0345};
  const std::vector<double> first = lib.call("kvo_comres", in);
  std::filesystem::remove(dir.path / "komdat.dat");
  std::filesystem::remove(dir.path / "etadat.dat");
  EXPECT_EQ(lib.call("kvo_comres", in), first);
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
  const Library lib = fresh_library();
  const std::vector<double> out = lib.call("kvo_comres", {p1, p2, x1, x2, T1, 0, kTwoPi * 1000, 1.9, 0.07});

  const std::vector<double> inlet = lib.call("th_PT", {p1, T1, x1, 1});
  const double kappa1 = inlet[th_pt_kappa], h1 = inlet[th_pt_h];
  const double T2s = 300 * std::pow(p2 / p1, (kappa1 - 1) / kappa1);
  const double h2s = lib.call("th_PT", {p2, T2s, x2, 0})[th_pt_h];
  const double h2s_mode1 = lib.call("th_PT", {p2, T2s, x2, 1})[th_pt_h];
  ASSERT_GT(std::abs(h2s_mode1 - h2s), 100.0) << "the two modes must differ for this check";

  EXPECT_EQ(out[Q], 0.2);
  EXPECT_NEAR(out[mdot], 0.2 * (p1 / inlet[th_pt_R]) / std::sqrt(298.1499938964844 * T1), 1e-15);
  EXPECT_NEAR(out[Hdot_in] / out[mdot], h1, 1e-9 * std::abs(h1));
  EXPECT_NEAR(out[Hdot_out] / out[mdot], h1 + (h2s - h1) / 0.5, 1e-9 * std::abs(h2s));
}

TEST(CompressorDeathTest, StopsAboveTheFlowMapNamingItAndBothRatios) {
  ectest::TempDir dir;
  write_example_maps(dir);
  const Library lib = fresh_library();
  EXPECT_EXIT(lib.call("kvo_comres", {1e5, 3.6e5, 0, 0, 298, 0, 12000, 0, 0.0345}),
              testing::ExitedWithCode(2),
              "^pressure ratio 3.6 above the largest pressure ratio 3.5 of the compressor map, file komdat.dat\n$");
}

TEST(CompressorDeathTest, EfficiencyMapWithAShorterAxisStopsToo) {
  ectest::TempDir dir;
  dir.write("komdat.dat", constant_flow);
  dir.write("etadat.dat", "2\n100 2\n1.0 0.5\n3.0 0.5\n3000 2\n1.0 0.5\n3.0 0.5\n");
  const Library lib = fresh_library();
  EXPECT_EXIT(lib.call("kvo_comres", {1e5, 3.2e5, 0, 0, 298, 0, kTwoPi * 1000, 0, 0.0345}),
              testing::ExitedWithCode(2),
              "^pressure ratio 3.2 above the largest pressure ratio 3 of the compressor map, file etadat.dat\n$");
}

TEST(CompressorDeathTest, ReadsTheFlowMapFirstThenTheEfficiencyMap) {
  ectest::TempDir dir;
  const Library lib = fresh_library();
  const std::vector<double> in = {1e5, 2e5, 0, 0, 298, 0, 10000, 0, 0.0345};
  EXPECT_EXIT(lib.call("kvo_comres", in), testing::ExitedWithCode(2),
              "^file not found, unit 10, file komdat.dat\n$");
  dir.write("komdat.dat", constant_flow);
  EXPECT_EXIT(lib.call("kvo_comres", in), testing::ExitedWithCode(2),
              "^file not found, unit 10, file etadat.dat\n$");
}

}  // namespace

// The inlet properties of a repeated mode-0 inlet are kept, per thread:
// every call must give the bits of a first call in a library of its own,
// whichever inlets, modes and threads came before it.
TEST(Compressor, KeptInletPropertiesGiveTheBitsOfAFreshEvaluation) {
  ectest::TempDir dir;
  write_example_maps(dir);
  dir.write("fuelairc.dat", "1.0 1.8 0.0 0.0\n3.76 0.0 0.0 0.0 0.0 0.0\n");
  // p1, T1 and x1 vary one at a time; -0.0 has other bits than 0.0; the
  // same inlet in mode 1 between two mode-0 calls.
  const std::vector<std::vector<double>> inputs = {
      {1e5, 2.2e5, 0, 0, 300, 0, 10000, 0, 0.0345},    {1e5, 2.2e5, 0, 0, 300.5, 0, 10000, 0, 0.0345},
      {1.01e5, 2.2e5, 0, 0, 300, 0, 10000, 0, 0.0345}, {1e5, 2.2e5, 0.02, 0, 300, 0, 10000, 0, 0.0345},
      {1e5, 2.2e5, -0.0, 0, 300, 0, 10000, 0, 0.0345}, {1e5, 2.2e5, 0, 0, 300, 0, 10000, 1, 0.0345},
      {1e5, 2.4e5, 0, 0, 300, 0, 10500, 0, 0.0345},
  };
  std::vector<std::vector<double>> fresh;
  for (const auto& in : inputs) fresh.push_back(fresh_library().call("kvo_comres", in));
  ASSERT_NE(fresh[0], fresh[1]);
  ASSERT_NE(fresh[0], fresh[5]) << "mode 1 must differ from mode 0 for this check";

  const Library lib = fresh_library();
  for (std::size_t k : {0, 0, 1, 0, 2, 3, 0, 4, 0, 5, 0, 6, 0, 6}) {
    EXPECT_EQ(lib.call("kvo_comres", inputs[k]), fresh[k]) << "input " << k;
  }

  // Two threads at once, each alternating between two inlets of its own
  // with a repeat of each: a memo shared between them would hand one
  // thread the other's inlet.
  const EntryFn comres = lib.entry("kvo_comres");
  const auto run = [&](std::size_t a, std::size_t b, int& wrong) {
    double out[8];
    for (int i = 0; i < 20000; ++i) {
      const std::size_t k = (i / 2) % 2 ? a : b;
      comres(inputs[k].data(), nullptr, out);
      wrong += std::memcmp(out, fresh[k].data(), sizeof out) != 0;
    }
  };
  int wrong_first = 0, wrong_second = 0;
  std::thread first(run, 0, 1, std::ref(wrong_first));
  std::thread second(run, 2, 3, std::ref(wrong_second));
  first.join();
  second.join();
  EXPECT_EQ(wrong_first, 0);
  EXPECT_EQ(wrong_second, 0);
}
