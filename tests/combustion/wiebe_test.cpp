// The shared rate-shape routines: correlations, ignition delay, cut-offs and
// the rules that differ between the kept-state and the carried-state entries.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "combustion/wiebe.h"
#include "combustion_reference.h"

namespace ref = combustion_reference;
using namespace ec::combustion;

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

double field(const TripleWiebe& tw, int i) {
  const double v[9] = {tw.w1, tw.w2, tw.offset, tw.span1, tw.span2, tw.span3, tw.m1, tw.m2, tw.m3};
  return v[i];
}

}  // namespace

TEST(WiebeFit, ParametersAtUnitOperatingPoint) {
  const DoubleWiebeFit dw = double_wiebe_fit(1, 1);
  const double dw_values[5] = {dw.shape.frac1, dw.shape.span1, dw.shape.m1, dw.shape.m2, dw.burn_span};
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(dw_values[i], ref::double_fit_1_1[i].value, ref::double_fit_1_1[i].tolerance)
        << ref::double_fit_1_1[i].name;
  }
  const TripleWiebeFit tw = triple_wiebe_fit(1, 1);
  for (int i = 0; i < 9; ++i) {
    EXPECT_NEAR(field(tw.shape, i), ref::triple_fit_1_1[i].value, ref::triple_fit_1_1[i].tolerance)
        << ref::triple_fit_1_1[i].name;
  }
  EXPECT_NEAR(tw.burn_span, ref::triple_fit_1_1[9].value, ref::triple_fit_1_1[9].tolerance);
  EXPECT_EQ(tw.burn_span, tw.shape.offset + tw.shape.span3);
  // The coefficients are single-precision literals: w1 sums them exactly as widened floats.
  EXPECT_EQ(tw.shape.w1, 0.03998006507754326);
  EXPECT_EQ(dw.shape.frac1, 0.09810301661491394);
}

TEST(WiebeFit, NegativeParametersAreKeptAsTheCorrelationGivesThem) {
  // Far from c = d = 1 the correlations leave their physical range.
  EXPECT_LT(double_wiebe_fit(0, 0).burn_span, 0);
  EXPECT_LT(triple_wiebe_fit(0.5, 0.5).shape.span2, 0);
  EXPECT_LT(triple_wiebe_fit(1.28, 0.67).burn_span, 0);
}

TEST(IgnitionDelay, WolferCorrelationAndTwentyDegreeCap) {
  EXPECT_EQ(ignition_delay_deg(8e6, 620, 150, ec::sp(3.1415f)), ref::delay_kept);
  EXPECT_NEAR(ignition_delay_deg(8e6, 620, 150, pi), 16.896, 5e-3);
  // A cold, thin charge waits long: cut to 20 degrees.
  EXPECT_EQ(ignition_delay_deg(1e6, 600, 150, pi), 20.0);
}

TEST(TripleWiebe, CutOffBoundaryAtEachPrecision) {
  // span1 = 1 and theta_soc = 0, so x1 = theta. Components 2 and 3 start
  // far later (offset 100) and stay out of the way.
  const TripleWiebe tw{1, 0, 100, 1, 10, 10, 1, 1, 1};
  const double at_double = 1.36;
  const double at_single = ec::sp(1.36f);  // 1.3600000143051147
  ASSERT_LT(at_double, at_single);
  // Single-precision cut-off: both 1.36 and 1.36f still yield a rate.
  EXPECT_GT(triple_wiebe_per_degree(tw, at_double, 0, kept_state_rule), 0);
  EXPECT_GT(triple_wiebe_per_degree(tw, at_single, 0, kept_state_rule), 0);
  EXPECT_EQ(triple_wiebe_per_degree(tw, std::nextafter(at_single, 2.0), 0, kept_state_rule), 0);
  // Double-precision cut-off: 1.36 yields a rate, the next double above does not.
  EXPECT_GT(triple_wiebe_per_degree(tw, at_double, 0, carried_state_rule), 0);
  EXPECT_EQ(triple_wiebe_per_degree(tw, std::nextafter(at_double, 2.0), 0, carried_state_rule), 0);
}

TEST(TripleWiebe, WholeShapeCutOffHasTheStartAngleInsideTheProduct) {
  // Bound 1.36 (theta_soc + offset + span3) = 1.36 * 150 = 204, not 100 + 1.36 * 50 = 168.
  const TripleWiebe tw{0, 0, 10, 5, 30, 40, 1, 1, 1};
  EXPECT_GT(triple_wiebe_per_degree(tw, 200, 100, carried_state_rule), 0);
  EXPECT_EQ(triple_wiebe_per_degree(tw, 204.1, 100, carried_state_rule), 0);
}

TEST(TripleWiebe, RulesThatDifferBetweenTheEntries) {
  const TripleWiebe tw = triple_wiebe_fit(1, 1).shape;
  // The Wiebe constant 6.9f against 6.9 shows in the value.
  const double kept = triple_wiebe_per_degree(tw, 20, 0, kept_state_rule);
  const double carried = triple_wiebe_per_degree(tw, 20, 0, carried_state_rule);
  EXPECT_NE(kept, carried);
  EXPECT_NEAR(kept, carried, 1e-6 * carried);

  // A NaN parameter counts as 0 for the carried state, and stays NaN for the kept state.
  TripleWiebe with_nan = tw, with_zero = tw;
  with_nan.m2 = not_a_number;
  with_zero.m2 = 0;
  EXPECT_EQ(triple_wiebe_per_degree(with_nan, 20, 0, carried_state_rule),
            triple_wiebe_per_degree(with_zero, 20, 0, carried_state_rule));
  EXPECT_TRUE(std::isnan(triple_wiebe_per_degree(with_nan, 20, 0, kept_state_rule)));

  // Before the start angle: 0 for the carried state.
  EXPECT_EQ(triple_wiebe_per_degree(tw, 99.9, 100, carried_state_rule), 0);
}

TEST(TripleWiebe, ComponentsTwoAndThreeStartAfterTheOffset) {
  // Only the third component carries weight: nothing before the offset, a rate after.
  const TripleWiebe tw{0, 0, 5, 5, 20, 40, 1, 1, 1};
  EXPECT_EQ(triple_wiebe_per_degree(tw, 4.9, 0, carried_state_rule), 0);
  EXPECT_GT(triple_wiebe_per_degree(tw, 5.1, 0, carried_state_rule), 0);
  // The third weight 1 - w1 - w2 is not clamped: weights above 1 make it negative.
  const TripleWiebe heavy{0.8, 0.7, 0, 5, 20, 40, 1, 1, 1};
  const TripleWiebe third_only{0, 0, 0, 5, 20, 40, 1, 1, 1};
  const TripleWiebe first_only{1, 0, 0, 5, 20, 40, 1, 1, 1};
  const TripleWiebe second_only{0, 1, 0, 5, 20, 40, 1, 1, 1};
  const auto R = [](const TripleWiebe& shape) { return triple_wiebe_per_degree(shape, 3, 0, carried_state_rule); };
  EXPECT_NEAR(R(heavy), 0.8 * R(first_only) + 0.7 * R(second_only) - 0.5 * R(third_only), 1e-15);
}

TEST(TripleWiebe, SpanClampedToZeroGivesZeroNotNaN) {
  const TripleWiebe good{0.2, 0.5, 2, 8, 30, 60, 1.5, 1, 1};
  for (int span = 3; span <= 5; ++span) {
    for (double bad : {0.0, -4.0, not_a_number}) {
      TripleWiebe tw = good;
      (span == 3 ? tw.span1 : span == 4 ? tw.span2 : tw.span3) = bad;
      for (double theta : {0.0, 1.0, 5.0, 20.0, 70.0}) {
        EXPECT_EQ(triple_wiebe_per_degree(tw, theta, 0, carried_state_rule), 0)
            << "span " << span - 2 << " = " << bad << " at " << theta;
        if (!std::isnan(bad)) {
          EXPECT_EQ(triple_wiebe_per_degree(tw, theta, 0, kept_state_rule), 0)
              << "span " << span - 2 << " = " << bad << " at " << theta;
        }
      }
    }
  }
}

TEST(DoubleWiebe, NonPositiveBurnSpanGivesZeroNotNaN) {
  const DoubleWiebe dw = double_wiebe_fit(1, 1).shape;
  for (double burn_span : {0.0, -12.4}) {
    for (double theta : {100.0, 100.5, 130.0}) {
      EXPECT_EQ(double_wiebe_rate(dw, burn_span, theta, 100, 1, 150), 0) << burn_span << " at " << theta;
    }
  }
}

TEST(DoubleWiebe, ShortComponentCutOffAndZeroSpan) {
  // omega = pi / 180 rad/s is one degree per second, so r = rho Q / burn_span.
  const double one_degree_per_second = pi / 180;
  // span1 = 0.5: y = x / 0.5 reaches the cut-off 1.36f at x = 0.68f; past it
  // only the main component remains and the rate drops.
  const DoubleWiebe dw{0.5, 0.5, 1, 2};
  const double x_cut = ec::sp(1.36f) * 0.5;
  const double at_cut = double_wiebe_rate(dw, 1, x_cut, 0, 1, one_degree_per_second);
  const double past_cut = double_wiebe_rate(dw, 1, std::nextafter(x_cut, 1.0), 0, 1, one_degree_per_second);
  EXPECT_GT(at_cut - past_cut, 1e-5 * at_cut) << "the short component still contributes at y = 1.36f";

  // A short span of zero or less: the floor 1e-10 keeps the rate finite and
  // the normalisation drops exp(-a/s).
  const DoubleWiebe no_short{0.3, -0.2, 1, 2};
  for (double x : {0.0, 1e-11, 0.3, 0.9}) {
    EXPECT_TRUE(std::isfinite(double_wiebe_rate(no_short, 1, x, 0, 1, one_degree_per_second))) << x;
  }
  EXPECT_GT(double_wiebe_rate(no_short, 1, 1e-11, 0, 1, one_degree_per_second), 1e9);
}
