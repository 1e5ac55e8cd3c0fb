// Components of the engine model that carry their own rules, tested
// directly: the heat-release mapping, the boost controller, the burn
// angles and the reduction of the engine angle into a cylinder's cycle.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/config.h"
#include "model/controller.h"
#include "model/figures.h"
#include "model/friction.h"
#include "model/geometry.h"
#include "model/heat_release.h"

namespace {

using namespace ec::model;

// Span of the short Wiebe component as a share of the burn, by the double
// Wiebe correlation for c and d.
double premixed_span(double c, double d) { return (-3.9727273 - 0.09 * d) * c + 5.43 * d - 1.0272727; }
// The burn's length in degrees by the same correlations.
double burn_span(double c, double d) { return (3.3495 * d + 51.37784) * c + 27.554174 * d - 12.4072; }

TEST(HeatReleaseMapping, FollowsSpeedAndLoadInsideTheCorrelationsBand) {
  struct Case {
    double speed_rpm, fuel_mg;
    double d;  // expected
  };
  const EngineConfig base;
  const double ex = base.rohr_injection_exponent;
  const Case cases[] = {
      {1800, 80, base.rohr_d},                                    // the reference point
      {2600, 80, base.rohr_d * std::pow(2600 / 1800.0, ex)},       // longer injection in degrees at higher speed
      {1800, 120, base.rohr_d * std::pow(1.5, ex)},
      {1000, 20, base.rohr_d * std::pow(1000 / 1800.0 * 0.25, ex)},
      {500, 2, 0.55},                                             // held at the band's lower end
      {2600, 400, 1.25},                                          // and at its upper end
  };
  for (const auto& c : cases) {
    EngineConfig e;
    e.speed_rpm = c.speed_rpm;
    e.fuel_mass_mg = c.fuel_mg;
    const CombustionSetup s = combustion_setup(e);
    EXPECT_NEAR(s.rohr_d, c.d, 1e-12) << c.speed_rpm << " " << c.fuel_mg;
    // c keeps the premixed part at its share of the burn, so all the fuel burns
    EXPECT_NEAR(premixed_span(s.rohr_c, s.rohr_d), e.rohr_premixed_span, 1e-12);
    // span_inj = 6 n m / q: 80 mg at 40 mg/ms is 2 ms, 21.6 deg at 1800 rpm
    EXPECT_NEAR(s.injection_span_deg, 6 * c.speed_rpm * c.fuel_mg / e.injection_rate * 1e-3, 1e-12);
    EXPECT_NEAR(s.injection_end, e.injection_start + s.injection_span_deg, 1e-12);
  }
  // The burn lasts longer in degrees at higher speed and at higher load.
  const auto span_at = [](double n, double m) {
    EngineConfig e;
    e.speed_rpm = n;
    e.fuel_mass_mg = m;
    const CombustionSetup s = combustion_setup(e);
    return burn_span(s.rohr_c, s.rohr_d);
  };
  EXPECT_LT(span_at(1400, 80), span_at(1800, 80));
  EXPECT_LT(span_at(1800, 80), span_at(2200, 80));
  EXPECT_LT(span_at(1800, 50), span_at(1800, 110));
}

TEST(BoostController, ActsInTheRightDirectionAndHoldsItsIntegralAtTheEnds) {
  EngineConfig e;
  e.boost_pressure = 2e5;
  e.boost_target_table = {};
  e.boost_control = BoostControl::wastegate;
  BoostController wg = boost_controller(e);
  update(wg, 2.2e5, 1e-3);  // too much boost: the wastegate opens
  EXPECT_GT(wg.position, 0);
  EXPECT_FALSE(wg.saturated);
  BoostController closed = boost_controller(e);
  for (int i = 0; i < 1000; ++i) update(closed, 1.5e5, 1e-3);  // too little: it stays shut
  EXPECT_EQ(closed.position, 0);
  EXPECT_TRUE(closed.saturated);
  EXPECT_EQ(closed.integral, 0);  // no wind-up while shut
  update(closed, 2.1e5, 1e-3);    // an overshoot reaches it through its filter,
  EXPECT_LT(closed.boost_read, 1.6e5);
  for (int i = 0; i < 100; ++i) update(closed, 2.1e5, 1e-3);  // and within a few filter times it opens
  EXPECT_GT(closed.position, 0);

  e.boost_control = BoostControl::vtg;
  BoostController vtg = boost_controller(e);
  EXPECT_EQ(vtg.position, 1);
  update(vtg, 1.8e5, 1e-3);  // too little boost: the turbine area closes
  EXPECT_LT(vtg.position, 1);
  for (int i = 0; i < 100000; ++i) update(vtg, 1.0e5, 1e-3);
  EXPECT_EQ(vtg.position, e.vtg_min_scale);
  EXPECT_TRUE(vtg.saturated);
}

TEST(BurnAngles, InterpolateTheCumulativeRelease) {
  // a release growing linearly from 360 to 400 deg
  std::vector<double> angle, heat;
  for (double a = 340; a <= 420; a += 2) {
    angle.push_back(a);
    heat.push_back(a < 360 ? 5 : a > 400 ? 45 : 5 + (a - 360));
  }
  const Burn b = burn_angles(angle, heat);
  EXPECT_DOUBLE_EQ(b.total, 40);
  EXPECT_NEAR(b.ca10, 364, 1e-9);
  EXPECT_NEAR(b.ca50, 380, 1e-9);
  EXPECT_NEAR(b.ca90, 396, 1e-9);
  EXPECT_EQ(burn_angles(angle, std::vector<double>(angle.size(), 3.0)).ca50, 0);  // nothing burnt
}

// The engine angle grows without bound over a run; a cylinder's angle is
// its exact remainder in [0, 720), as fmod gives it.
TEST(LocalAngle, IsTheExactRemainderInTheCycle) {
  struct Case {
    double engine, offset, angle;
  };
  const Case cases[] = {
      {360, 0, 360},
      {360, 540, 540},                      // before the offset: one cycle back
      {720, 0, 0},                          // a whole cycle is 0, never 720
      {720 * 1000.0 + 0.5, 180, 540.5},     // many cycles on
      {720 * 50.0 + 719.75, 0, 719.75},
      {-0.25, 0, 719.75},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(local_angle(c.engine, c.offset), c.angle) << c.engine << " - " << c.offset;
  }
  // Just below a whole number of cycles stays below 720; the same remainder as fmod.
  for (double engine : {720 * 3.0 - 1e-12, 360 + 0.1 * 7777, 1e6 / 3}) {
    const double a = local_angle(engine, 180);
    EXPECT_GE(a, 0);
    EXPECT_LT(a, 720);
    double r = std::fmod(engine - 180, 720.0);
    if (r < 0) r += 720;
    EXPECT_EQ(a, r) << engine;
  }
}

// The auxiliaries' mean effective pressures are their work per cycle over
// the displacement, worked by hand: four cylinders of 100 mg raised to
// 2000 bar at 800 kg/m3 by a pump of efficiency 0.5 take
// 4e-4 / 800 * 2e8 / 0.5 = 200 J, 0.4 bar over 5 l; 10 kW at 2000 rpm over
// its 0.06 s cycle, 600 J, 1.2 bar; the pumps 0.02 bar s/m at 10 m/s, 0.2 bar.
TEST(Auxiliaries, MeanEffectivePressuresAreTheirWorkPerCycleOverTheDisplacement) {
  EngineConfig c;
  c.cylinders = 4;
  c.speed_rpm = 2000;
  c.rail_pressure = 2e8;
  c.fuel_density = 800;
  c.fuel_pump_efficiency = 0.5;
  c.accessory_power = 1e4;
  c.pump_mep_per_speed = 0.02e5;
  const AuxiliaryMep a = auxiliary_mep(c, 10, 100e-6, 5e-3);
  EXPECT_NEAR(a.fuel_pump, 0.4e5, 1e-6);
  EXPECT_NEAR(a.accessories, 1.2e5, 1e-6);
  EXPECT_NEAR(a.pumps, 0.2e5, 1e-6);
  EXPECT_NEAR(a.total(), 1.8e5, 1e-6);
  EXPECT_EQ(auxiliary_mep(c, 10, 0, 5e-3).fuel_pump, 0);  // motored: no fuel to raise
}

}  // namespace
