// kvo_rohr through the exported entry: per-cylinder phases kept in the
// library, ignition delay, double and triple Wiebe rates.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "combustion/phase_transitions.h"
#include "combustion_reference.h"
#include "enginecycle/catalogue.hpp"
#include "support/library.h"

namespace ref = combustion_reference;
using combustion_test::same_transitions;
using combustion_test::Transition;

namespace {

consteval std::size_t in_at(std::string_view name) { return ec::catalogue::input_index("kvo_rohr", name); }
constexpr std::size_t out_rate = ec::catalogue::output_index("kvo_rohr", "rate"),
                      out_rate_scaled = ec::catalogue::output_index("kvo_rohr", "rate_scaled"),
                      out_phase = ec::catalogue::output_index("kvo_rohr", "phase"),
                      out_theta_soc = ec::catalogue::output_index("kvo_rohr", "theta_soc");

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr double pi = 3.141592653589793;

struct RohrCall {
  double cylinder = 1, theta_inj = 350, theta = 0, p = 8e6, T = 900, omega = 150, Q = 1, factor = 2, shape = 2,
         c = 1, d = 1;
};

// One call; the elements the routine does not read hold NaN.
std::vector<double> rohr(const ectest::Library& lib, const RohrCall& k) {
  std::vector<double> in(ec::catalogue::find("kvo_rohr")->inputs.size(), not_a_number);
  in[in_at("cylinder")] = k.cylinder;
  in[in_at("theta_inj")] = k.theta_inj;
  in[in_at("theta")] = k.theta;
  in[in_at("p")] = k.p;
  in[in_at("T")] = k.T;
  in[in_at("omega")] = k.omega;
  in[in_at("Q")] = k.Q;
  in[in_at("factor")] = k.factor;
  in[in_at("shape")] = k.shape;
  in[in_at("c")] = k.c;
  in[in_at("d")] = k.d;
  return lib.call("kvo_rohr", in);
}

void expect_relative(double actual, double expected, double tolerance, const char* what, double theta) {
  EXPECT_NEAR(actual, expected, std::abs(expected) * tolerance) << what << " at " << theta;
}

}  // namespace

TEST(KvoRohr, ReproducesReferenceRatesOfBothShapes) {
  const ectest::Library lib = ectest::fresh_library();
  struct Shape {
    double cylinder, selector;
    std::span<const ref::RateAt> rates;
  };
  const Shape shapes[] = {{1, 2, ref::double_rates}, {2, 3, ref::triple_rates}};
  for (const Shape& shape : shapes) {
    RohrCall k{.cylinder = shape.cylinder, .theta = 350, .shape = shape.selector};
    const std::vector<double> start = rohr(lib, k);
    EXPECT_EQ(start, (std::vector<double>{0, 0, 1, ref::soc_350}));
    for (const ref::RateAt& point : shape.rates) {
      k.theta = point.theta;
      const std::vector<double> out = rohr(lib, k);
      expect_relative(out[out_rate], point.rate, 1e-13, "rate", point.theta);
      EXPECT_EQ(out[out_rate_scaled], out[out_rate] * 2);
      EXPECT_EQ(out[out_phase], 2);
      EXPECT_EQ(out[out_theta_soc], ref::soc_350);
    }
  }
}

TEST(KvoRohr, DelayWrapsPast720AndCombustionStartsBeyondTheShape) {
  // p = 8e6, T = 620, omega = 150: delay 16.896, theta_soc = 712 + 16.896 - 720.
  const ectest::Library lib = ectest::fresh_library();
  RohrCall k{.theta_inj = 712, .theta = 712, .T = 620};
  EXPECT_EQ(rohr(lib, k), (std::vector<double>{0, 0, 1, ref::soc_after_712}));
  EXPECT_NEAR(ref::soc_after_712, 8.896, 5e-4);
  // theta >= theta_soc at once: combustion starts, far beyond the shape.
  k.theta = 712.1;
  EXPECT_EQ(rohr(lib, k), (std::vector<double>{0, 0, 2, ref::soc_after_712}));
  // Past the burning span and past 710: finished.
  k.theta = 712.2;
  EXPECT_EQ(rohr(lib, k)[out_phase], 5);
  // Re-armed only once 10 < theta < theta_inj.
  k.theta = 720 + 10;
  EXPECT_EQ(rohr(lib, k)[out_phase], 5);
  k.theta = 720 + 10.1;
  EXPECT_EQ(rohr(lib, k), (std::vector<double>{0, 0, 0, ref::soc_after_712}));
}

TEST(KvoRohr, StartOfInjectionThresholdsAndDelayCap) {
  struct Case {
    double p, T;
    double phase;  // after the first call at theta = theta_inj
  };
  const Case cases[] = {{1e6, 600, 1}, {999999.9, 900, 5}, {8e6, 599.9, 5}, {8e6, 900, 1}};
  for (const Case& c : cases) {
    const ectest::Library lib = ectest::fresh_library();
    const std::vector<double> out = rohr(lib, {.theta_inj = 350, .theta = 350, .p = c.p, .T = c.T});
    EXPECT_EQ(out[out_phase], c.phase) << "p " << c.p << " T " << c.T;
    // No combustion this cycle: the angle left as it was, 0 after loading.
    if (c.phase == 5) {
      EXPECT_EQ(out, (std::vector<double>{0, 0, 5, 0}));
    }
  }
  // p = 1e6, T = 600 delays by far more than 20 degrees: cut to 20.
  const ectest::Library lib = ectest::fresh_library();
  EXPECT_EQ(rohr(lib, {.theta_inj = 350, .theta = 350, .p = 1e6, .T = 600})[out_theta_soc], 370);
}

TEST(KvoRohr, CrankAngleKeepsItsSignWhenReduced) {
  // in[4] = -730 is theta = -10; with theta_inj = -20 injection has started.
  const ectest::Library lib = ectest::fresh_library();
  const std::vector<double> out = rohr(lib, {.theta_inj = -20, .theta = -730});
  EXPECT_EQ(out[out_phase], 1);
  // theta_soc = fmod(-20 + delta, 720) keeps the sign of -20 + delta.
  EXPECT_NEAR(out[out_theta_soc], -20 + (ref::soc_350 - 350), 1e-12);
  // Unreduced angles of later cycles land on the same crank angle.
  const ectest::Library again = ectest::fresh_library();
  EXPECT_EQ(rohr(again, {.theta_inj = 350, .theta = 350 + 3 * 720})[out_theta_soc], ref::soc_350);
}

TEST(KvoRohr, CylinderIndexOutsideOneToFourTouchesNoRecord) {
  const ectest::Library lib = ectest::fresh_library();
  // Calls that would start the delay of a cylinder.
  for (double cylinder : {0.0, 0.9, 5.0, -1.0, 1e10, not_a_number}) {
    EXPECT_EQ(rohr(lib, {.cylinder = cylinder, .theta = 350}), (std::vector<double>{0, 0, 0, 0})) << cylinder;
  }
  // Every cylinder is still waiting with theta_soc = 0 ...
  for (double cylinder : {1.0, 2.0, 3.0, 4.0}) {
    EXPECT_EQ(rohr(lib, {.cylinder = cylinder, .theta = 100}), (std::vector<double>{0, 0, 0, 0})) << cylinder;
  }
  // ... and 4.9 is cylinder 4, which now starts on its own.
  EXPECT_EQ(rohr(lib, {.cylinder = 4.9, .theta = 350})[out_phase], 1);
  EXPECT_EQ(rohr(lib, {.cylinder = 4, .theta = 351})[out_phase], 1);
}

TEST(KvoRohr, SelectorWithoutShapeMovesThePhasesWithNoRate) {
  for (double selector : {0.0, 1.0, 2.5, 4.0, not_a_number}) {
    const ectest::Library lib = ectest::fresh_library();
    RohrCall k{.theta = 350, .shape = selector};
    EXPECT_EQ(rohr(lib, k)[out_phase], 1);
    for (double theta : {352.0, 360.0, 400.0}) {
      k.theta = theta;
      EXPECT_EQ(rohr(lib, k), (std::vector<double>{0, 0, 2, ref::soc_350})) << selector << " at " << theta;
    }
    k.theta = 710.1;
    EXPECT_EQ(rohr(lib, k)[out_phase], 5);
  }
}

TEST(KvoRohr, ShapesWithNonPositiveSpansGiveZeroRate) {
  struct Case {
    const char* what;
    double selector, c, d;
  };
  const Case cases[] = {
      {"double shape, burn_span < 0", 2, 0, 0},
      {"triple shape, span2 < 0", 3, 0.5, 0.5},
      {"triple shape, burn_span < 0", 3, 1.28, 0.67},
  };
  for (const Case& c : cases) {
    const ectest::Library lib = ectest::fresh_library();
    RohrCall k{.theta = 350, .shape = c.selector, .c = c.c, .d = c.d};
    rohr(lib, k);
    for (double theta = 352; theta < 420; theta += 0.5) {
      k.theta = theta;
      const std::vector<double> out = rohr(lib, k);
      EXPECT_EQ(out[out_rate], 0) << c.what << " at " << theta;
      EXPECT_EQ(out[out_rate_scaled], 0) << c.what << " at " << theta;
      EXPECT_EQ(out[out_phase], 2) << c.what << " at " << theta;
    }
  }
}

TEST(KvoRohr, BurningEvaluatesTheShapeSelectedAtEachCall) {
  const ectest::Library lib = ectest::fresh_library();
  // Cycle 1 starts the triple shape and stores its parameters.
  RohrCall k{.theta = 350, .shape = 3};
  rohr(lib, k);
  k.theta = ref::triple_rates[0].theta;
  expect_relative(rohr(lib, k)[out_rate], ref::triple_rates[0].rate, 1e-13, "triple", k.theta);
  k.theta = 710.1;
  EXPECT_EQ(rohr(lib, k)[out_phase], 5);
  // Cycle 2 starts the double shape: only its parameters and burn_span are
  // recomputed; the triple parameters of cycle 1 stay stored.
  k = {.theta = 720 + 100};
  EXPECT_EQ(rohr(lib, k)[out_phase], 0);
  k.theta = 720 + 350;
  rohr(lib, k);
  k.theta = 720 + ref::double_rates[0].theta;
  expect_relative(rohr(lib, k)[out_rate], ref::double_rates[0].rate, 1e-13, "double", k.theta);
  // A burning call with selector 3 evaluates the stored triple shape.
  k.shape = 3;
  k.theta = 720 + ref::triple_rates[2].theta;
  expect_relative(rohr(lib, k)[out_rate], ref::triple_rates[2].rate, 1e-13, "triple", k.theta);
  // The window is the double shape's burn_span (69.87): past it, no rate.
  k.theta = 720 + ref::soc_350 + 70;
  EXPECT_EQ(rohr(lib, k), (std::vector<double>{0, 0, 2, ref::soc_350}));
}

TEST(KvoRohr, DelayEndsInFinishedWhenInjectionIsMovedLater) {
  // theta_inj = 700 with T = 620: theta_soc = 716.9. The host then moves
  // injection to 715: at 711 the delay window (theta >= theta_inj) and the
  // burning window (theta >= theta_soc) are both missed, and past 710 the
  // cycle is over.
  const ectest::Library lib = ectest::fresh_library();
  EXPECT_EQ(rohr(lib, {.theta_inj = 700, .theta = 700, .T = 620})[out_phase], 1);
  EXPECT_EQ(rohr(lib, {.theta_inj = 700, .theta = 705, .T = 620})[out_phase], 1);
  const std::vector<double> out = rohr(lib, {.theta_inj = 715, .theta = 711, .T = 620});
  EXPECT_EQ(out[out_phase], 5);
  EXPECT_NEAR(out[out_theta_soc], 716.896, 1e-3);
}

TEST(KvoRohr, EarlyInjectionIsNeverReArmed) {
  // theta_inj = 5: re-arming needs 10 < theta < 5.
  const ectest::Library lib = ectest::fresh_library();
  double last_phase = -1;
  for (int step = 0; step < 2 * 7200; ++step) {
    const std::vector<double> out = rohr(lib, {.theta_inj = 5, .theta = step / 10.0});
    if (step >= 7200) {
      EXPECT_EQ(out[out_phase], 5) << "second cycle at " << step / 10.0;
    }
    last_phase = out[out_phase];
  }
  EXPECT_EQ(last_phase, 5);
}

// Two engine cycles in 0.1-degree steps, four cylinders set up so that every
// transition of the phase table occurs, and the released quantity of each
// firing cycle close to Q.
namespace {

struct CylinderSetup {
  const char* what;
  double shape, theta_inj;
  double p[2], T[2];  // per cycle
};

}  // namespace

TEST(KvoRohr, TwoCycleSimulationShowsEveryTransitionAndReleasesQ) {
  const ectest::Library lib = ectest::fresh_library();
  const double omega = 150, Q = 0.05, factor = 3;
  const double seconds_per_step = 0.1 / (omega * 180 / pi);
  const CylinderSetup setups[4] = {
      {"double shape, fires twice", 2, 350, {8e6, 8e6}, {900, 900}},
      {"triple shape, no combustion in cycle 2", 3, 340, {8e6, 5e5}, {900, 900}},
      {"injection after 710: finished before it", 2, 712, {8e6, 8e6}, {620, 620}},
      {"combustion starts after 710", 2, 700, {8e6, 8e6}, {620, 620}},
  };
  std::vector<Transition> transitions[4];
  double released[4][2] = {};
  double previous_phase[4] = {0, 0, 0, 0};
  double previous_theta = 0;
  double soc[4] = {};
  double burn_end_phase[4] = {-1, -1, -1, -1};
  for (int step = 0; step < 2 * 7200; ++step) {
    const int cycle = step / 7200;
    const double theta_host = step / 10.0;
    const double theta = std::fmod(theta_host, 720.0);
    for (int i = 0; i < 4; ++i) {
      const CylinderSetup& s = setups[i];
      const std::vector<double> out = rohr(lib, {.cylinder = i + 1.0, .theta_inj = s.theta_inj, .theta = theta_host,
                                                 .p = s.p[cycle], .T = s.T[cycle], .omega = omega, .Q = Q,
                                                 .factor = factor, .shape = s.shape});
      ASSERT_TRUE(std::isfinite(out[out_rate])) << s.what << " at " << theta_host;
      EXPECT_EQ(out[out_rate_scaled], out[out_rate] * factor);
      released[i][cycle] += out[out_rate] * seconds_per_step;
      if (out[out_phase] != previous_phase[i]) {
        transitions[i].push_back({static_cast<int>(previous_phase[i]), static_cast<int>(out[out_phase]), theta});
        if (out[out_phase] == 2) {
          soc[i] = out[out_theta_soc];
          // The start of combustion comes at the first step at or past theta_soc.
          EXPECT_LT(previous_theta, soc[i]) << s.what;
          EXPECT_GE(theta, soc[i]) << s.what;
        }
      }
      // First step past the burning span of the double shape (69.874): no rate, phase 2.
      if (s.shape == 2 && out[out_phase] == 2 && theta > soc[i] + 69.875 && previous_theta <= soc[i] + 69.875 &&
          burn_end_phase[i] < 0) {
        EXPECT_EQ(out[out_rate], 0) << s.what;
        burn_end_phase[i] = out[out_phase];
      }
      previous_phase[i] = out[out_phase];
    }
    previous_theta = theta;
  }

  const double soc1 = std::round(ref::soc_350 * 10 + 0.5) / 10;  // first step at or past 351.638
  EXPECT_TRUE(same_transitions(transitions[0], {{0, 1, 350}, {1, 2, soc1}, {2, 5, 710.1}, {5, 0, 10.1},
                                                {0, 1, 350}, {1, 2, soc1}, {2, 5, 710.1}}))
      << setups[0].what;
  EXPECT_TRUE(same_transitions(transitions[1],
                               {{0, 1, 340}, {1, 2, soc1 - 10}, {2, 5, 710.1}, {5, 0, 10.1}, {0, 5, 340}}))
      << setups[1].what;
  // theta_inj = 712: past 710 the waiting cylinder is finished; between 710
  // and theta_inj the re-arm rule (10 < theta < theta_inj) and the finish
  // rule alternate, and from theta_inj on it stays finished, so it never fires.
  std::vector<Transition> late_injection;
  for (int cycle = 0; cycle < 2; ++cycle) {
    if (cycle == 1) late_injection.push_back({5, 0, 10.1});
    for (int tenth = 1; tenth <= 19; ++tenth) {
      late_injection.push_back(tenth % 2 ? Transition{0, 5, 710 + tenth / 10.0} : Transition{5, 0, 710 + tenth / 10.0});
    }
  }
  EXPECT_TRUE(same_transitions(transitions[2], late_injection)) << setups[2].what;
  // theta_soc = 716.9: burning from there to 720, then the reduced angle is
  // below theta_soc and the phase stays 2 until 710 of the next cycle.
  ASSERT_EQ(transitions[3].size(), 3u);
  EXPECT_TRUE(same_transitions(transitions[3], {{0, 1, 700}, {1, 2, 716.9}, {2, 5, 710.1}})) << setups[3].what;
  EXPECT_EQ(burn_end_phase[0], 2);

  // Released quantity per firing cycle, close to Q.
  const double tolerance = 1e-3 * Q;
  EXPECT_NEAR(released[0][0], Q, tolerance) << "double shape, cycle 1";
  EXPECT_NEAR(released[0][1], Q, tolerance) << "double shape, cycle 2";
  EXPECT_NEAR(released[1][0], Q, tolerance) << "triple shape, cycle 1";
  EXPECT_EQ(released[1][1], 0);
  EXPECT_EQ(released[2][0] + released[2][1], 0);
  // Burning past 710 continues to 720; the rest of the shape is lost.
  EXPECT_GT(released[3][0], 0.001 * Q);
  EXPECT_LT(released[3][0], 0.05 * Q);
  EXPECT_EQ(released[3][1], 0);
  RecordProperty("released_double_cycle1", std::to_string(released[0][0] / Q));
  RecordProperty("released_double_cycle2", std::to_string(released[0][1] / Q));
  RecordProperty("released_triple_cycle1", std::to_string(released[1][0] / Q));
}

TEST(KvoRohr, BurnStartingBefore710AndReachingPast720StaysInPhaseTwo) {
  // theta_soc = 707.2 and a burning span of 69.9 degrees: step 6 never sees
  // phase 2 with theta > 710 outside the burning window, so the cylinder is
  // never finished, never re-armed, and every later cycle returns the part
  // of the shape between theta_soc and 720 again.
  const ectest::Library lib = ectest::fresh_library();
  const double Q = 1;
  double released[3] = {};  // sum of the rates of each cycle
  for (int step = 0; step < 3 * 7200; ++step) {
    const std::vector<double> out = rohr(lib, {.theta_inj = 700, .theta = step / 10.0, .T = 700, .Q = Q});
    released[step / 7200] += out[out_rate];
    if (step >= 7200) {
      EXPECT_EQ(out[out_phase], 2) << step / 10.0;
    }
  }
  EXPECT_GT(released[0], 0);
  // The same stretch of the shape each cycle (the reduced angles differ in the last bits).
  EXPECT_NEAR(released[1], released[0], 1e-9 * released[0]);
  EXPECT_NEAR(released[2], released[0], 1e-9 * released[0]);
}
