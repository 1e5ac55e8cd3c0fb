// kvo_rohr2 through the exported entry: the same phases as kvo_rohr with the
// state carried by the host, parameters from the 20 fixed sets.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "combustion/phase_transitions.h"
#include "combustion/rohr2.h"
#include "combustion_reference.h"
#include "enginecycle/catalogue.hpp"
#include "support/library.h"

namespace ref = combustion_reference;
using combustion_test::same_transitions;
using combustion_test::Transition;
using ectest::library;

namespace {

consteval std::size_t in_at(std::string_view name) { return ec::catalogue::input_index("kvo_rohr2", name); }
consteval std::size_t out_at(std::string_view name) { return ec::catalogue::output_index("kvo_rohr2", name); }
constexpr std::size_t out_rate = out_at("rate"), out_rate_scaled = out_at("rate_scaled"),
                      out_phase = out_at("phase"), out_theta_soc = out_at("theta_soc");

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr double pi = 3.141592653589793;

using Params = std::array<double, 9>;

struct Rohr2Call {
  double cycle_factor = 4, theta_inj = 350, theta = 0, p = 8e6, T = 900, omega = 150, Q = 1, factor = 2, set = 3;
  double phase = 0, soc = 0;
  Params params{};
};

// One call; the element the routine does not read holds NaN. The state is
// carried by the host, so the shared library serves every test.
std::vector<double> rohr2(const Rohr2Call& k) {
  std::vector<double> in(ec::catalogue::find("kvo_rohr2")->inputs.size(), not_a_number);
  in[in_at("cycle_factor")] = k.cycle_factor;
  in[in_at("theta_inj")] = k.theta_inj;
  in[in_at("theta")] = k.theta;
  in[in_at("p")] = k.p;
  in[in_at("T")] = k.T;
  in[in_at("omega")] = k.omega;
  in[in_at("Q")] = k.Q;
  in[in_at("factor")] = k.factor;
  in[in_at("set")] = k.set;
  in[in_at("phase_in")] = k.phase;
  in[in_at("theta_soc_in")] = k.soc;
  std::copy(k.params.begin(), k.params.end(), in.begin() + in_at("tw_w1_in"));
  return library().call("kvo_rohr2", in);
}

Params set_values(int set) {
  const ec::combustion::TripleWiebe& tw = ec::combustion::tw_parameter_sets[static_cast<std::size_t>(set - 1)];
  return {tw.w1, tw.w2, tw.offset, tw.span1, tw.span2, tw.span3, tw.m1, tw.m2, tw.m3};
}

Params carried_out(const std::vector<double>& out) {
  Params p;
  std::copy_n(out.begin() + out_at("tw_w1"), p.size(), p.begin());
  return p;
}

// The host's part: feed phase, angle and parameters back.
void carry(Rohr2Call& k, const std::vector<double>& out) {
  k.phase = out[out_phase];
  k.soc = out[out_theta_soc];
  k.params = carried_out(out);
}

const Params arbitrary{0.3, 0.4, 5, 6, 20, 50, 1.5, 0.7, 0.9};

}  // namespace

TEST(KvoRohr2, ParameterSetsHoldTheirValues) {
  // First, a middle and the last row, value by value.
  EXPECT_EQ(set_values(1), (Params{0.21, 0.34, 3.32, 5.1, 19.6, 60, 1.7, 0.41, 0.49}));
  EXPECT_EQ(set_values(11), (Params{0.13, 0.5, 2.4, 5.4, 24, 65, 1.77, 0.9, 0.9}));
  EXPECT_EQ(set_values(20), (Params{0.075, 0.42, 2.9, 5.4, 27.9, 61, 1.4, 0.91, 0.68}));
  EXPECT_EQ(ec::combustion::tw_parameter_sets.size(), 20u);
}

TEST(KvoRohr2, StartOfCombustionWithSetThree) {
  const std::vector<double> out =
      rohr2({.theta = 370, .Q = 0.05, .factor = 1, .set = 3, .phase = 1, .soc = 360, .params = arbitrary});
  EXPECT_NEAR(out[out_rate], ref::set3_start_rate, 1e-13 * ref::set3_start_rate);
  EXPECT_NEAR(out[out_rate_scaled], 22.7735, 5e-5);
  EXPECT_EQ(out[out_phase], 2);
  EXPECT_EQ(out[out_theta_soc], 360);
  EXPECT_EQ(carried_out(out), set_values(3));
}

TEST(KvoRohr2, Past710EveryPhaseReturnsTheCarriedValues) {
  for (double phase : {0.0, 1.0, 2.0, 5.0}) {
    for (double theta : {710.1, 715.0, 719.9}) {
      const std::vector<double> out =
          rohr2({.theta_inj = 350, .theta = theta, .phase = phase, .soc = 705, .params = arbitrary});
      std::vector<double> expected{0, 0, 5, 705};
      expected.insert(expected.end(), arbitrary.begin(), arbitrary.end());
      EXPECT_EQ(out, expected) << "phase " << phase << " at " << theta;
    }
  }
  // Burning inside the shape is cut off too.
  EXPECT_GT(rohr2({.theta = 710, .phase = 2, .soc = 700, .params = set_values(3)})[out_rate], 0);
  EXPECT_EQ(rohr2({.theta = 710.1, .phase = 2, .soc = 700, .params = set_values(3)})[out_rate], 0);
}

TEST(KvoRohr2, StartOfInjectionThresholdsAreInclusive) {
  struct Case {
    double p, T, phase;
  };
  const Case cases[] = {{1e6, 400, 1}, {1e6, 399, 5}, {999999, 900, 5}, {8e6, 400, 1}};
  for (const Case& c : cases) {
    const std::vector<double> out = rohr2({.theta_inj = 350, .theta = 350, .p = c.p, .T = c.T, .soc = 17});
    EXPECT_EQ(out[out_phase], c.phase) << "p " << c.p << " T " << c.T;
    if (c.phase == 5) {
      EXPECT_EQ(out[out_theta_soc], 17) << "angle left as it came";
    }
  }
}

TEST(KvoRohr2, StartAngleReducedWithFloorIntoTheCycle) {
  // p = 1e6, T = 600 delays by the cap of 20 degrees: 705 + 20 = 725 -> 5.
  EXPECT_EQ(rohr2({.theta_inj = 705, .theta = 705, .p = 1e6, .T = 600})[out_theta_soc], 5);
  // The delay at 8e6 Pa and 620 K with 180/pi in double precision.
  const double angle = rohr2({.theta_inj = 350, .theta = 350, .T = 620})[out_theta_soc];
  EXPECT_NEAR(angle - 350, 16.896, 5e-3);
  EXPECT_NE(angle - 350, ref::delay_kept) << "kvo_rohr converts with 3.1415f, kvo_rohr2 with pi";
  // Negative injection angles still give an angle in [0, 720).
  EXPECT_NEAR(rohr2({.theta_inj = -30, .theta = 0, .T = 620})[out_theta_soc], 720 - 30 + 16.896, 5e-3);
}

TEST(KvoRohr2, CrankAngleReduction) {
  // Cycle factor 4: 720 degrees, reduced with floor. Re-arming needs 10 < theta < 350.
  EXPECT_EQ(rohr2({.theta = 730, .phase = 5})[out_phase], 5) << "730 is 10";
  EXPECT_EQ(rohr2({.theta = 730.5, .phase = 5})[out_phase], 0) << "730.5 is 10.5";
  EXPECT_EQ(rohr2({.theta = -400, .phase = 5})[out_phase], 0) << "-400 is 320, not -400";
  // Cycle factor 0: the angle is used unreduced. 730 is past 710; 500 is past injection.
  EXPECT_EQ(rohr2({.theta = 730, .phase = 0})[out_phase], 0);
  EXPECT_EQ(rohr2({.cycle_factor = 0, .theta = 730, .phase = 0})[out_phase], 5);
  EXPECT_EQ(rohr2({.cycle_factor = 0, .theta = 500, .phase = 0})[out_phase], 1);
  // Cycle factor 2: 360 degrees, so 400 is 40.
  EXPECT_EQ(rohr2({.theta = 400, .phase = 5})[out_phase], 5);
  EXPECT_EQ(rohr2({.cycle_factor = 2, .theta = 400, .phase = 5})[out_phase], 0);
}

TEST(KvoRohr2, ParameterSetIsLookedUpOnceAtTheStart) {
  Rohr2Call k{.theta = 350, .set = 3};
  carry(k, rohr2(k));
  ASSERT_EQ(k.phase, 1);
  k.theta = 360;
  carry(k, rohr2(k));
  ASSERT_EQ(k.phase, 2);
  EXPECT_EQ(k.params, set_values(3));
  // A new set number during burning changes nothing until the next cycle.
  k.set = 9;
  k.theta = 370;
  const std::vector<double> out = rohr2(k);
  EXPECT_EQ(carried_out(out), set_values(3));
  Rohr2Call same = k;
  same.set = 3;
  EXPECT_EQ(rohr2(same), out);
}

TEST(KvoRohr2, SetNumberOutsideTheTableStartsWithNoRate) {
  for (double set : {0.0, 0.99, 21.0, 21.5, -3.0, not_a_number, 1e300}) {
    const std::vector<double> out = rohr2({.theta = 370, .set = set, .phase = 1, .soc = 360, .params = arbitrary});
    std::vector<double> expected{0, 0, 2, 360};
    expected.insert(expected.end(), arbitrary.begin(), arbitrary.end());
    EXPECT_EQ(out, expected) << "set " << set;
  }
  // The set number is floored: 1.0 and 20.9 name rows 1 and 20.
  EXPECT_EQ(carried_out(rohr2({.theta = 370, .set = 1.0, .phase = 1, .soc = 360})), set_values(1));
  EXPECT_EQ(carried_out(rohr2({.theta = 370, .set = 20.9, .phase = 1, .soc = 360})), set_values(20));
}

TEST(KvoRohr2, CarriedParametersThatClampToZero) {
  // NaN counts as 0: a NaN weight gives the rate of a zero weight.
  Params nan_w2 = set_values(3), zero_w2 = set_values(3);
  nan_w2[ec::combustion::tw_w2] = not_a_number;
  zero_w2[ec::combustion::tw_w2] = 0;
  const double with_nan = rohr2({.theta = 370, .phase = 2, .soc = 360, .params = nan_w2})[out_rate];
  EXPECT_EQ(with_nan, rohr2({.theta = 370, .phase = 2, .soc = 360, .params = zero_w2})[out_rate]);
  EXPECT_GT(with_nan, 0);
  // A span that clamps to zero leaves no shape: rate 0, never NaN.
  using ec::combustion::tw_span1, ec::combustion::tw_span3;
  for (std::size_t span = tw_span1; span <= tw_span3; ++span) {
    for (double bad : {0.0, -1.0, not_a_number}) {
      Params p = set_values(3);
      p[span] = bad;
      for (double theta : {360.0, 362.0, 370.0, 420.0}) {
        EXPECT_EQ(rohr2({.theta = theta, .phase = 2, .soc = 360, .params = p})[out_rate], 0)
            << "span " << span - tw_span1 + 1 << " = " << bad << " at " << theta;
      }
    }
  }
}

// Two engine cycles in 0.1-degree steps with the host carrying the state.
namespace {

struct CycleRun {
  std::vector<Transition> transitions;
  double released[2] = {};
};

CycleRun simulate(Rohr2Call k, double Q) {
  CycleRun run;
  k.Q = Q;
  const double seconds_per_step = 0.1 / (k.omega * 180 / pi);
  for (int step = 0; step < 2 * 7200; ++step) {
    k.theta = step / 10.0;
    const std::vector<double> out = rohr2(k);
    EXPECT_TRUE(std::isfinite(out[out_rate])) << step / 10.0;
    EXPECT_EQ(out[out_rate_scaled], out[out_rate] * k.factor);
    run.released[step / 7200] += out[out_rate] * seconds_per_step;
    if (out[out_phase] != k.phase) {
      run.transitions.push_back({static_cast<int>(k.phase), static_cast<int>(out[out_phase]), std::fmod(k.theta, 720.0)});
    }
    carry(k, out);
  }
  return run;
}

}  // namespace

TEST(KvoRohr2, EverySetReleasesQOverEachCycle) {
  // theta_inj = 350, p = 8e6, T = 900, omega = 150: start of combustion at
  // 351.64, first step at or past it 351.7.
  const double Q = 0.05;
  for (int set = 1; set <= 20; ++set) {
    const CycleRun run = simulate({.theta_inj = 350, .set = static_cast<double>(set)}, Q);
    const std::vector<Transition> expected{{0, 1, 350}, {1, 2, 351.7}, {2, 5, 710.1}, {5, 0, 10.1},
                                           {0, 1, 350}, {1, 2, 351.7}, {2, 5, 710.1}};
    EXPECT_TRUE(same_transitions(run.transitions, expected)) << "set " << set;
    // The shape integrates to Q less the tails cut off: the first component
    // past x1 = 1.36, the second past x2 = span3 / span2 and the third past
    // x3 = 1, where the burning phase ends; each Wiebe component holds
    // 1 - exp(-a x^(m + 1)) up to x. The 0.1-degree sum is close to it, less
    // so for small exponents (x^0.41 rises steeply from the start).
    const Params P = set_values(set);
    const auto held = [](double x, double m) { return 1 - std::exp(-6.9 * std::pow(x, m + 1)); };
    using namespace ec::combustion;
    const double shape_area = P[tw_w1] * held(1.36, P[tw_m1]) + P[tw_w2] * held(P[tw_span3] / P[tw_span2], P[tw_m2]) +
                              (1 - P[tw_w1] - P[tw_w2]) * held(1, P[tw_m3]);
    for (int cycle = 0; cycle < 2; ++cycle) {
      EXPECT_NEAR(run.released[cycle], Q, 1e-3 * Q) << "set " << set << " cycle " << cycle + 1;
      EXPECT_NEAR(run.released[cycle], shape_area * Q, 5e-4 * Q) << "set " << set << " cycle " << cycle + 1;
    }
    RecordProperty("released_set_" + std::to_string(set), std::to_string(run.released[0] / Q));
  }
}

TEST(KvoRohr2, TwoCycleSimulationsShowEveryTransition) {
  struct Scenario {
    const char* what;
    Rohr2Call setup;
    std::vector<Transition> expected;
  };
  const Scenario scenarios[] = {
      {"cold charge: no combustion at injection",
       {.theta_inj = 350, .T = 399},
       {{0, 5, 350}, {5, 0, 10.1}, {0, 5, 350}}},
      {"delay still running at 710",
       {.theta_inj = 700, .T = 620},
       {{0, 1, 700}, {1, 5, 710.1}, {5, 0, 10.1}, {0, 1, 700}, {1, 5, 710.1}}},
      {"burning cut off at 710",
       {.theta_inj = 680},
       {{0, 1, 680}, {1, 2, 681.7}, {2, 5, 710.1}, {5, 0, 10.1}, {0, 1, 680}, {1, 2, 681.7}, {2, 5, 710.1}}},
      {"waiting past 710: the stop overrides the re-arm",
       {.theta_inj = 715},
       {{0, 5, 710.1}, {5, 0, 10.1}, {0, 5, 710.1}}},
  };
  for (const Scenario& s : scenarios) {
    const CycleRun run = simulate(s.setup, 1);
    EXPECT_TRUE(same_transitions(run.transitions, s.expected)) << s.what;
  }
}
