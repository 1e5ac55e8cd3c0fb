// The EGR loop as a component: what one step moves between the exhaust and
// the intake plenum through the library's valve flow, and the controller
// that holds a target rate.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "model/egr.h"
#include "support/library.h"

namespace {

using namespace ec::model;

const Library& model_library() {
  static const Library lib = resolve_library(
      [](std::string_view name) { return reinterpret_cast<EntryFn>(ectest::library().find(std::string(name))); });
  return lib;
}

EngineConfig loop() {
  EngineConfig c;
  c.egr_valve_area = 6e-4;
  c.egr_valve_opening = 1;
  c.egr_cooler_effectiveness = 0.8;
  c.egr_coolant_temperature = 363;
  return c;
}

// The gas keeps its burnt-fuel share; it leaves the exhaust at the
// exhaust's enthalpy and enters the intake at the cooler outlet's state
// (p_em - dp, T_em - eps (T_em - T_coolant)); the cooler takes the rest.
// No flow runs back from the intake, nor through a shut valve.
TEST(EgrLoop, CarriesTheExhaustCompositionCooledAndNeverBackwards) {
  const GasContext k{&model_library(), 0, 1 / 14.5};
  const EngineConfig c = loop();
  EgrState s = egr_start(c);
  s.cooler_drop = 5000;
  const Gas em = [&] { Gas g = fill(k, 2.6e5, 800, 0.6, 0.004); evaluate(k, g); return g; }();
  const Gas im = [&] { Gas g = fill(k, 2.3e5, 330, 0.05, 0.012); evaluate(k, g); return g; }();
  const EgrFlow f = egr_flow(k, c, s, em, im, 1e-5);
  ASSERT_GT(f.into_intake.m, 0);
  EXPECT_DOUBLE_EQ(f.out_of_exhaust.m, f.into_intake.m);
  EXPECT_NEAR(f.into_intake.mf / f.into_intake.m, em.mf / em.m, 1e-12);
  EXPECT_DOUBLE_EQ(f.out_of_exhaust.mf, f.into_intake.mf);
  const double T_cooled = em.T - 0.8 * (em.T - 363);
  EXPECT_NEAR(f.into_intake.H / f.into_intake.m, props(k, em.p - 5000, T_cooled, em.x, 0).h, 1e-6);
  EXPECT_NEAR(f.out_of_exhaust.H / f.out_of_exhaust.m, props(k, em.p, em.T, em.x, 0).h, 1e-6);
  EXPECT_NEAR(f.cooler_heat, f.out_of_exhaust.H - f.into_intake.H, 1e-9);
  EXPECT_GT(f.cooler_heat, 0);

  EXPECT_EQ(egr_flow(k, c, s, im, em, 1e-5).into_intake.m, 0);  // intake above the exhaust
  Gas just_above = em;
  just_above.p = im.p + 4000;  // above the boost, not by the cooler's drop
  EXPECT_EQ(egr_flow(k, c, s, just_above, im, 1e-5).into_intake.m, 0);
  s.opening = 0;
  EXPECT_EQ(egr_flow(k, c, s, em, im, 1e-5).into_intake.m, 0);
  EngineConfig none;  // the default: the valve shut
  EXPECT_FALSE(egr_fitted(none));
  EXPECT_EQ(egr_flow(k, none, egr_start(none), em, im, 1e-5).into_intake.m, 0);
}

// The opening moves towards the target, at most twice as far a cycle,
// stops at fully open, and a target missed there is a reason.
TEST(EgrLoop, ControllerMovesTheOpeningAndReportsATargetItCannotMeet) {
  EngineConfig c = loop();
  c.egr_valve_opening = 0;
  c.egr_rate_target = 0.2;
  EgrState s = egr_start(c);
  EXPECT_NEAR(s.opening, 1.0 / 3, 1e-12);
  struct Case {
    double rate, opening_after;
  };
  for (const Case& t : {Case{0.1, std::pow(2.0, 0.7) / 3}, Case{0.4, std::pow(0.5, 0.7) / 3}, Case{0, 2.0 / 3}}) {
    EgrState x = s;
    update_egr(x, c, t.rate, 0.02, 2.0);
    EXPECT_NEAR(x.opening, t.opening_after, 1e-12) << "rate " << t.rate;
    EXPECT_FALSE(x.saturated);
  }
  s.opening = 0.9;
  update_egr(s, c, 0.1, 0.03, 2.0);
  EXPECT_EQ(s.opening, 1);
  EXPECT_TRUE(s.saturated);
  EXPECT_NEAR(s.cooler_drop, c.egr_cooler_pressure_drop, 1e-9);  // at its reference flow and density

  const auto reasons = egr_reasons(c, s.saturated, 0.1, 2.4e5, 2.3e5);
  ASSERT_EQ(reasons.size(), 1u);
  EXPECT_NE(reasons[0].find("EGR rate 10.0 % misses its target of 20.0 %"), std::string::npos) << reasons[0];
  EXPECT_NE(reasons[0].find("(2.300 bar) lies below the boost (2.400 bar)"), std::string::npos) << reasons[0];
  EXPECT_TRUE(egr_reasons(c, false, 0.198, 2.4e5, 2.5e5).empty());
  c.egr_rate_target = 0;
  EXPECT_TRUE(egr_reasons(c, true, 0.1, 2.4e5, 2.3e5).empty());  // no target: the open valve's rate stands
}

}  // namespace
