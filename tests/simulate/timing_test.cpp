// The start of injection of a point (timing table, CA50 controller), the
// surface temperatures of the description and the gas-path losses, tested
// on the model's own functions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "model/config.h"
#include "model/gas_path.h"
#include "model/timing.h"
#include "support/error_of.h"

namespace {

using namespace ec::model;

const char* const table_text = "rpm 1000 2000; mg 20 60 100; 350 348 346; 354 350 344";

TEST(TimingTable, InterpolatesBilinearlyAndHoldsTheEdges) {
  const TimingTable table = read_timing_table(table_text);
  struct Case {
    double rpm, mg, soi;
  };
  const Case cases[] = {
      {1000, 20, 350},                                    // a node
      {2000, 100, 344},                                   // the far corner
      {1500, 60, 0.5 * (348 + 350)},                      // between two speeds on a fuel node
      {1000, 40, 349},                                    // between two fuel masses
      {1500, 80, 0.25 * (348 + 346 + 350 + 344)},         // the middle of a cell
      {1250, 30, 0.75 * (0.75 * 350 + 0.25 * 348) + 0.25 * (0.75 * 354 + 0.25 * 350)},
      {600, 10, 350},                                     // below both axes: the corner
      {3000, 60, 350},                                    // above the speed axis: its last row
      {2000, 160, 344},                                   // above the fuel axis: its last column
      {1500, 200, 0.5 * (346 + 344)},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(table_injection_start(table, c.rpm, c.mg), c.soi, 1e-12) << c.rpm << " rpm " << c.mg << " mg";
  }
  // a single speed and a single fuel mass hold everywhere
  EXPECT_EQ(table_injection_start(read_timing_table("rpm 1800; mg 80; 347"), 900, 200), 347);
}

TEST(TimingTable, MalformedTablesAreRefusedNamingTheFault) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"1000 2000; mg 20; 350; 350", "must start with 'rpm'"},
      {"rpm 1000 2000; 20 60; 350 350; 350 350", "must start with 'mg'"},
      {"rpm 2000 1000; mg 20; 350; 350", "rpm axis: values must rise strictly"},
      {"rpm 1000 1000; mg 20; 350; 350", "rpm axis: values must rise strictly"},
      {"rpm 1000; mg 20 x; 350 350", "mg axis: 'x' is not a number"},
      {"rpm 1000; mg -20; 350", "mg axis: -20 is not positive"},
      {"rpm; mg 20; 350", "rpm axis: no values"},
      {"rpm 1000 2000; mg 20 60; 350 348", "1 rows of starts for 2 speeds"},
      {"rpm 1000; mg 20 60; 350", "row 1 holds 1 starts for 2 fuel masses"},
      {"rpm 1000; mg 20; 420", "row 1: start 420 deg outside 300 .. 400 deg"},
      {"rpm 1000; mg 20", "expected 'rpm N1 N2 ..; mg M1 M2 ..; '"},
  };
  for (const auto& c : cases) {
    const std::string error = ec::test::error_of([&] { read_timing_table(c.text); });
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave: " << error;
  }
  // through the description, with the key named
  const std::string bad =
      ec::test::error_of([] { parse_config("injection_timing_table = rpm 1000; mg 20; 350 352\n", "t.ini"); });
  EXPECT_NE(bad.find("t.ini:1: injection_timing_table: row 1 holds 2 starts for 1 fuel masses"), std::string::npos)
      << bad;
}

TEST(TimingTable, DescriptionWritesTheTableAndTheTargetAsItReadsThem) {
  const ConfigResult r =
      parse_config(std::string("injection_timing_table = ") + table_text + "\nca50_target_deg = none\n", "t.ini");
  EXPECT_FALSE(r.config.ca50_target_deg.has_value());
  EXPECT_EQ(r.config.injection_timing_table.soi.size(), 2u);
  const ConfigResult again = parse_config(format_config(r.config), "again.ini");
  EXPECT_EQ(format_config(again.config), format_config(r.config));
  EXPECT_EQ(first_injection_start(r.config), table_injection_start(r.config.injection_timing_table, 1800, 80));
  EXPECT_FALSE(timing_control(r.config).active);
  EXPECT_NE(ec::test::error_of([] { parse_config("ca50_target_deg = late\n", "t.ini"); })
                .find("neither a number nor none"),
            std::string::npos);
  EXPECT_NE(ec::test::error_of([] { parse_config("ca50_target_deg = 70\n", "t.ini"); }).find("out of range"),
            std::string::npos);
}

// A stand-in for the engine: the ignition delay shortens as the start moves
// later into a hotter charge, and the peak pressure falls as CA50 moves
// later. Before `capped_before` the delay sits at its cap.
struct Plant {
  double capped_before = 0;
  BurnOutcome burn(double soi) const {
    BurnOutcome b;
    const double delay = std::clamp(14 - 0.3 * (soi - 340), 4.0, 20.0);
    b.delay_unsound = soi < capped_before;
    b.ca50 = soi + delay + 12;
    b.p_max = (150 - 3 * (b.ca50 - 368)) * 1e5;
    return b;
  }
};

TEST(TimingControl, SettlesOnTheTargetTheLimitOrTheEarliestIgnitingStart) {
  struct Case {
    double target_atdc, p_limit_bar, capped_before;
    double ca50, soi_min;  // expected CA50 (0: on the target), earliest start allowed (0: none)
    bool pressure_limited;
  };
  const Case cases[] = {
      {9, 0, 0, 0, 0, false},          // the target alone
      {9, 190, 0, 0, 0, false},        // a limit that does not bind
      {4, 0, 0, 0, 0, false},          // an earlier target
      // the limit binds: p_max just below 160 bar sets CA50 after the target
      {4, 160, 0, 368 - (160 * (1 - TimingControl::pressure_margin) - 150) / 3, 0, true},
      {2, 0, 339, 0, 339, false},      // the target needs a start whose delay is capped
  };
  for (const auto& c : cases) {
    TimingControl t;
    t.active = true;
    t.ca50_target = 360 + c.target_atdc;
    t.p_limit = c.p_limit_bar * 1e5;
    t.soi = 350;
    const Plant plant{c.capped_before};
    BurnOutcome last;
    for (int cycle = 0; cycle < 60; ++cycle) {
      last = plant.burn(t.soi);
      update_timing(t, last);
    }
    const BurnOutcome settled = plant.burn(t.soi);
    const std::string what = "target " + std::to_string(c.target_atdc) + " limit " + std::to_string(c.p_limit_bar);
    EXPECT_FALSE(settled.delay_unsound) << what;
    if (c.soi_min > 0) {
      EXPECT_GE(t.soi, c.soi_min) << what;
      EXPECT_LE(t.soi, c.soi_min + TimingControl::ignition_margin) << what;
      EXPECT_TRUE(t.ignition_limited) << what;
      EXPECT_GT(settled.ca50, t.ca50_target) << what;
    } else {
      EXPECT_NEAR(settled.ca50, c.ca50 > 0 ? c.ca50 : t.ca50_target, 0.01) << what;
    }
    if (c.p_limit_bar > 0) {
      EXPECT_LE(settled.p_max, t.p_limit * 1.0001) << what;
    }
    EXPECT_EQ(t.pressure_limited, c.pressure_limited) << what;
  }
}

TEST(TimingControl, StepsAreBoundedAndAFailedIgnitionNeverComesBack) {
  TimingControl t;
  t.active = true;
  t.ca50_target = 369;
  t.soi = 350;
  update_timing(t, {420, 100e5, true, false});  // far too late: one bounded step
  EXPECT_EQ(t.soi, 350 - TimingControl::step_max);
  update_timing(t, {0, 0, false, false});        // no ignition at 346
  EXPECT_EQ(t.soi, 346 + TimingControl::ignition_margin);
  update_timing(t, {400, 100e5, true, false});   // wants earlier, may not
  EXPECT_EQ(t.soi, 346 + TimingControl::ignition_margin);
  EXPECT_TRUE(t.ignition_limited);
  TimingControl off;
  off.soi = 348;
  update_timing(off, {400, 100e5, true, false});
  EXPECT_EQ(off.soi, 348);
}

TEST(EngineDescription, WallTemperatureSetsEverySurfaceUnlessItsOwnKeyIsGiven) {
  const ConfigResult one = parse_config("wall_temperature = 470\n", "t.ini");
  EXPECT_EQ(one.config.piston_wall_temperature, 470);
  EXPECT_EQ(one.config.head_wall_temperature, 470);
  EXPECT_EQ(one.config.liner_wall_temperature, 470);
  // the surface's own key wins wherever it stands
  const ConfigResult mixed = parse_config("piston_wall_temperature = 600\nwall_temperature = 470\n", "t.ini");
  EXPECT_EQ(mixed.config.piston_wall_temperature, 600);
  EXPECT_EQ(mixed.config.head_wall_temperature, 470);
  const ConfigResult none = parse_config("bore = 0.11\n", "t.ini");
  EXPECT_EQ(none.config.piston_wall_temperature, EngineConfig{}.piston_wall_temperature);
}

TEST(GasPathLosses, GrowWithFlowSquaredOverDensity) {
  EngineConfig c;
  GasPathFlows at_ref{c.loss_reference_flow, c.loss_reference_flow, c.air_filter_reference_density,
                      c.cooler_reference_density, c.aftertreatment_reference_density};
  const GasPathLosses ref = gas_path_losses(c, at_ref);
  EXPECT_DOUBLE_EQ(ref.air_filter, c.air_filter_pressure_drop);
  EXPECT_DOUBLE_EQ(ref.cooler, c.cooler_pressure_drop);
  EXPECT_DOUBLE_EQ(ref.aftertreatment, c.aftertreatment_back_pressure);
  GasPathFlows part = at_ref;
  part.mdot_air *= 0.5;
  part.rho_charge *= 0.5;      // half the flow at half the boost: half the cooler's drop
  part.mdot_exhaust *= 2;      // twice the flow: four times the drop
  const GasPathLosses l = gas_path_losses(c, part);
  EXPECT_DOUBLE_EQ(l.air_filter, 0.25 * c.air_filter_pressure_drop);
  EXPECT_DOUBLE_EQ(l.cooler, 0.5 * c.cooler_pressure_drop);
  EXPECT_DOUBLE_EQ(l.aftertreatment, 4 * c.aftertreatment_back_pressure);
  EXPECT_EQ(gas_path_losses(c, {}).aftertreatment, 0);  // no flow, no drop
}

}  // namespace
