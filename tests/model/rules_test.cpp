// The engine model's own rules, each at and just past its threshold: the
// validity reasons from hand-made cycle figures, the settle rule, the step
// plan, the shaft, and the flow limits of the restriction and the turbine
// (against stand-in library entries that return chosen flows).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "model/config.h"
#include "model/controller.h"
#include "model/crank_table.h"
#include "model/cylinder.h"
#include "model/restriction.h"
#include "model/settle.h"
#include "model/shaft.h"
#include "model/step_plan.h"
#include "model/turbine.h"
#include "model/validity.h"

namespace {

using namespace ec::model;

std::string joined(const std::vector<std::string>& reasons) {
  std::string s;
  for (const std::string& r : reasons) s += r + "; ";
  return s;
}

// A valid cycle of the default engine: brake output, air to spare, the
// boost on its target, the fuel burnt, the balances closed.
struct Point {
  EngineConfig c;
  ValidityLimits l;
  CycleFigures f;
  Point() {
    l = validity_limits(c, nullptr);
    f.bmep = 15e5;
    f.imep = 17e5;
    f.lambda = 1.8;
    f.boost = controller_target(c);
    f.p_max = 150e5;
    f.books.m_fuel = l.injected_fuel;
    f.books.fuel_energy = 1e4;
    f.books.H_compressor_rise = 1000;
    f.books.compressor_work = 1000;
  }
};

// The point with its shaft held (`mode`), the turbine delivering `delivered`
// to the shaft against the compressor's 1000.
void hold(Point& p, TurboMode mode, double delivered) {
  p.c.turbo_mode = mode;
  p.c.turbo_speed_rpm = 90000;
  p.c.boost_pressure = 2.5e5;
  p.l = validity_limits(p.c, nullptr);
  p.f.boost = p.c.boost_pressure;
  p.f.books.turbine_work = delivered / p.c.turbo_mechanical_efficiency;
}

TEST(Validity, EachLimitHoldsAtItsThresholdAndBreaksJustPastIt) {
  struct Case {
    const char* what;
    std::function<void(Point&)> set;
    const char* reason;  // empty: valid
  };
  const std::vector<Case> cases = {
      {"as made", [](Point&) {}, ""},
      {"97 % of the fuel burnt", [](Point& p) { p.f.books.m_fuel = 0.97 * p.l.injected_fuel; }, ""},
      {"96.9 % of the fuel burnt", [](Point& p) { p.f.books.m_fuel = 0.969 * p.l.injected_fuel; },
       "only 96.9 % of the injected fuel burnt"},
      {"mass balance 0.5 %", [](Point& p) { p.f.mass_balance = 0.005; }, ""},
      {"mass balance 0.501 %", [](Point& p) { p.f.mass_balance = 0.00501; }, "mass balance open by 0.50 %"},
      {"mass balance -0.501 %", [](Point& p) { p.f.mass_balance = -0.00501; }, "mass balance open by -0.50 %"},
      {"mass balance NaN", [](Point& p) { p.f.mass_balance = NAN; }, "mass balance open"},
      {"energy balance 3 %", [](Point& p) { p.f.energy_balance = -0.03; }, ""},
      {"energy balance 3.01 %", [](Point& p) { p.f.energy_balance = 0.0301; }, "energy balance open by 3.01 %"},
      {"peak pressure 1 % above", [](Point& p) { p.f.p_max = 1.01 * 180.0 * 1e5; }, ""},
      {"peak pressure 1.1 % above", [](Point& p) { p.f.p_max = 1.011 * 180e5; }, "peak pressure 182.0 bar above"},
      {"lambda 1", [](Point& p) { p.f.lambda = 1; }, ""},
      {"lambda 0.999", [](Point& p) { p.f.lambda = 0.999; }, "lambda 0.999 below 1"},
      {"BMEP 0", [](Point& p) { p.f.bmep = 0; }, "no brake output: BMEP 0.00 bar"},
      {"BMEP -1.78 bar", [](Point& p) { p.f.bmep = -1.78e5; }, "no brake output: BMEP -1.78 bar"},
      {"boost 0.9 % below its target", [](Point& p) { p.f.boost = 0.991 * controller_target(p.c); }, ""},
      {"boost 1.2 % below its target", [](Point& p) { p.f.boost = 0.988 * controller_target(p.c); },
       "misses its target of"},
      {"compressor power 1 % off", [](Point& p) { p.f.books.compressor_work = 1010; }, ""},
      {"compressor power 1.1 % off", [](Point& p) { p.f.books.compressor_work = 1011; },
       "compressor shaft power"},
      {"shaft speed at its limit",
       [](Point& p) {
         p.l.turbo_speed_max_rpm = 150000;
         p.f.turbo_rpm_max = 150000;
       },
       ""},
      {"shaft speed past its limit",
       [](Point& p) {
         p.l.turbo_speed_max_rpm = 150000;
         p.f.turbo_rpm_max = 150001;
       },
       "turbocharger speed 150001 rpm above its limit of 150000 rpm"},
      // A held speed or boost: a shortfall of the turbine past 3 % is a
      // contradiction, a surplus of any size one a wastegate would bleed.
      {"a held speed the turbine drives but for 2.9 %",
       [](Point& p) { hold(p, TurboMode::fixed_speed, 971); }, ""},
      {"a held speed the turbine falls 3.1 % short of",
       [](Point& p) { hold(p, TurboMode::fixed_speed, 969); },
       "the turbine cannot drive the held turbocharger speed of 90000 rpm: it delivers"},
      {"a held speed with a 40 % surplus", [](Point& p) { hold(p, TurboMode::fixed_speed, 1400); }, ""},
      {"a held boost the turbine falls 3.1 % short of",
       [](Point& p) { hold(p, TurboMode::fixed_boost, 969); },
       "the turbine cannot drive the held boost of 2.500 bar: it delivers"},
      {"a held boost with a 3.1 % surplus", [](Point& p) { hold(p, TurboMode::fixed_boost, 1031); }, ""},
      {"a held boost with a 40 % surplus", [](Point& p) { hold(p, TurboMode::fixed_boost, 1400); }, ""},
      {"surge in a sliver of the cycle", [](Point& p) { p.f.surge_share = 0.001; },
       "left of the measured surge line in under 1 % of the cycle"},
  };
  for (const Case& k : cases) {
    Point p;
    k.set(p);
    const std::vector<std::string> r = invalid_reasons(p.c, p.l, p.f, false);
    if (std::string(k.reason).empty()) {
      EXPECT_TRUE(r.empty()) << k.what << ": " << joined(r);
    } else {
      ASSERT_EQ(r.size(), 1u) << k.what << ": " << joined(r);
      EXPECT_NE(r[0].find(k.reason), std::string::npos) << k.what << ": " << r[0];
    }
  }
}

TEST(Validity, ShaftSpeedLimitIsTheMapsFastestLinePlusFivePerCent) {
  CompressorMap map;
  map.speeds = {1000, 2000, 2500};  // rev/s, corrected to 298 K
  EngineConfig c;
  // 60 s/min x 2500 rev/s x 1.05, at the map's own 298 K
  EXPECT_DOUBLE_EQ(turbo_speed_limit(c, &map), 157500);
  // A hotter ambient: the same corrected speed is a faster shaft, n ~ sqrt(T).
  c.ambient_temperature = 4 * 298.0;
  EXPECT_DOUBLE_EQ(turbo_speed_limit(c, &map), 315000);
  c.turbo_speed_max_rpm = 120000;  // the key wins
  EXPECT_EQ(turbo_speed_limit(c, &map), 120000);
  EXPECT_EQ(turbo_speed_limit(EngineConfig{}, nullptr), 0);
}

// Cycles whose IMEP, boost, shaft speed and lambda follow `value(i)` as
// shares of a base, with the mass balance `balance(i)`.
std::vector<CycleFigures> cycles(int n, const std::function<double(int)>& value,
                                 const std::function<double(int)>& balance = [](int) { return 0.0; }) {
  std::vector<CycleFigures> cs(n);
  for (int i = 0; i < n; ++i) {
    const double v = value(i);
    cs[i].imep = 15e5 * v;
    cs[i].boost = 2.5e5 * v;
    cs[i].turbo_rpm = 1e5 * v;
    cs[i].lambda = 1.8 * v;
    cs[i].injection_start = 350;
    cs[i].mass_balance = balance(i);
  }
  return cs;
}

TEST(Settle, SettledOnlyWhenWhereTheFiguresWillEndIsWithinTheTolerance) {
  const double tol = 2.5e-4;
  const auto steady = [](int) { return 1.0; };
  // The first cycle never counts, then settle_run changes: five cycles.
  EXPECT_FALSE(settled(cycles(4, steady), tol));
  EXPECT_TRUE(settled(cycles(5, steady), tol));
  // Changes shrinking by half: d3 (r + r^2 + ...) = d3 is still to come.
  const auto halving = [](double last) { return [last](int i) { return 1 + last * (16 - std::pow(2.0, 4 - i)); }; };
  EXPECT_TRUE(settled(cycles(5, halving(0.99 * tol)), tol));   // 0.99 tolerance still to come
  EXPECT_FALSE(settled(cycles(5, halving(1.01 * tol)), tol));  // 1.01
  // Changes shrinking slowly (r = 0.9): the last change is a ninth of what is to come.
  const auto slow = [tol](int i) { return 1 + 0.2 * tol * (1 - std::pow(0.9, i)) / 0.1 / std::pow(0.9, 4); };
  const std::vector<CycleFigures> s = cycles(5, slow);
  EXPECT_LT(std::fabs(s[4].imep - s[3].imep), tol * s[4].imep);
  EXPECT_FALSE(settled(s, tol));
  // A mass balance open in the last cycles: the plenums still fill.
  EXPECT_TRUE(settled(cycles(5, steady, [tol](int i) { return i == 1 ? 1.0 : 5 * tol; }), tol));
  EXPECT_FALSE(settled(cycles(5, steady, [tol](int i) { return i == 4 ? 5.01 * tol : 0.0; }), tol));
}

TEST(Settle, RemainingShareByTheShapeOfTheLastChanges) {
  const double tol = 1e-3;
  const struct {
    const char* what;
    std::vector<double> x;
    double expected;
  } cases[] = {
      {"halving: d3 r / (1 - r) = 2", {100, 108, 112, 114}, 2.0 / 114},
      {"the slower of two decays sets r = 3/4", {100, 104, 106, 107.5}, 1.5 * 3 / 107.5},
      {"alternating, not shrinking: its largest change", {100, 102, 100, 102}, 2.0 / 102},
      {"drifting one way", {100, 101, 102, 103}, INFINITY},
      {"drifting by less than a tenth of the tolerance",
       {100, 100 + 0x1p-10, 100 + 0x2p-10, 100 + 0x3p-10},
       0x1p-10 / (100 + 0x3p-10)},
      {"too few cycles", {100, 100, 100}, INFINITY},
      {"still", {100, 100, 100, 100}, 0},
  };
  for (const auto& c : cases) {
    const double got = remaining_share(c.x, tol);
    if (std::isinf(c.expected)) EXPECT_EQ(got, c.expected) << c.what;
    else EXPECT_NEAR(got, c.expected, 1e-12) << c.what;
  }
}

TEST(Settle, ShaftSpeedJumpAndLimitCycles) {
  // Speeds approaching 100000 rpm by halving changes: the jump is the rest.
  std::vector<CycleFigures> cs = cycles(4, [](int i) { return 1 - 0.016 * std::pow(0.5, i); });
  EXPECT_NEAR(shaft_speed_jump(cs), 1e5 * 0.016 * std::pow(0.5, 3), 1e-6);
  // Not one ratio (0.5, then 0.8): no jump; a jump larger than 5 % is capped.
  cs[3].turbo_rpm = cs[2].turbo_rpm + 0.8 * (cs[2].turbo_rpm - cs[1].turbo_rpm);
  EXPECT_EQ(shaft_speed_jump(cs), 0);
  cs = cycles(4, [](int i) { return 1 - 0.9 * std::pow(0.9, i); });
  EXPECT_DOUBLE_EQ(shaft_speed_jump(cs), 0.05 * cs[3].turbo_rpm);
  // Figures that alternate between two states: a limit cycle of period 2.
  EXPECT_EQ(limit_cycle_period(cycles(8, [](int i) { return i % 2 ? 1.01 : 1.0; }), 2.5e-4), 2);
  EXPECT_EQ(limit_cycle_period(cycles(12, [](int i) { return 1 + 0.01 * (i % 3); }), 2.5e-4), 3);
  EXPECT_EQ(limit_cycle_period(cycles(8, [](int) { return 1.0; }), 2.5e-4), 0);
}

// A crank table of 1 deg steps with every valve shut all cycle (a test opens
// the valves it needs).
CrankTable shut_valves_table() {
  CrankTable t;
  t.step = 1;
  t.grid.resize(720);
  return t;
}

// Two cylinders on 1 deg crank steps, the second 360 deg after the first.
EngineConfig two_cylinders(int coarse_steps, CoarseSteps when) {
  EngineConfig c;
  c.cylinders = 2;
  c.crank_step = 1;
  c.coarse_steps = coarse_steps;
  c.coarse_steps_when = when;
  return c;
}

std::vector<Cylinder> cylinders_360_apart() {
  std::vector<Cylinder> cyls(2);
  cyls[1].offset = 360;
  return cyls;
}

TEST(StepPlan, CoarseStepsOnlyWhereEveryValveStaysShutOverTheWholeStep) {
  const EngineConfig c = two_cylinders(4, CoarseSteps::valves_shut);
  // Cylinder 1's intake open from 100 to 200 deg of its cycle, its exhaust
  // from 500 to 600; cylinder 2 the same 360 deg later.
  CrankTable t = shut_valves_table();
  for (int a = 100; a <= 200; ++a) t.grid[a].area_in = 1e-4;
  for (int a = 500; a <= 600; ++a) t.grid[a].area_ex = 1e-4;
  const std::vector<Cylinder> cyls = cylinders_360_apart();
  const std::vector<int> parts = step_plan(c, t, cyls, 0);
  ASSERT_EQ(parts.size(), 720u);
  const struct {
    int angle, parts;
  } cases[] = {
      // valves open at engine angles 100 to 240 (cylinder 1's intake,
      // then cylinder 2's exhaust at 500 - 360 = 140 on) and 460 to 600
      {0, 4},    {92, 4},
      {96, 1},   // would end at 100, where the intake opens
      {100, 1},  {200, 1}, {236, 1},
      {240, 1},  // cylinder 2's exhaust still open at 240
      {244, 4},  // every valve shut from 244 to 248
      {93, 1},   // not on the coarse grid
      {452, 4},  {456, 1},  // cylinder 2's intake opens at 460
      {560, 1},  {600, 1}, {604, 4},
      {716, 4},  // ends at 720, the cycle's 0
  };
  for (const auto& k : cases) EXPECT_EQ(parts[k.angle], k.parts) << "at " << k.angle << " deg";
  // Every fine step is covered once: coarse steps never overlap what follows.
  for (std::size_t k = 0; k < parts.size(); ++k) {
    for (int i = 1; i < parts[k]; ++i) EXPECT_EQ(parts[k + i], 1) << k;
  }
  // One cylinder with the valves shut all cycle: coarse throughout.
  EngineConfig one = c;
  one.cylinders = 1;
  const CrankTable shut = shut_valves_table();
  const std::vector<int> all = step_plan(one, shut, cyls, 0);
  for (std::size_t k = 0; k < all.size(); ++k) EXPECT_EQ(all[k], k % 4 == 0 ? 4 : 1) << k;
  one.coarse_steps = 1;
  for (const int p : step_plan(one, shut, cyls, 0)) EXPECT_EQ(p, 1);
}

TEST(StepPlan, FineThroughEveryOverlapAndAtMostDoublingOrHalvingElsewhere) {
  const EngineConfig c = two_cylinders(8, CoarseSteps::no_overlap);
  // Cylinder 1's exhaust open from 500 to 730 deg of its cycle (10 past
  // 720), its intake from 700 (-20) to 200: overlap from 700 to 10.
  // Cylinder 2 the same 360 deg later: its overlap from 340 to 370.
  CrankTable t = shut_valves_table();
  for (int a = -20; a <= 200; ++a) t.grid[(a + 720) % 720].area_in = 1e-4;
  for (int a = 500; a <= 730; ++a) t.grid[a % 720].area_ex = 1e-4;
  const std::vector<Cylinder> cyls = cylinders_360_apart();
  const std::vector<int> parts = step_plan(c, t, cyls, 0);
  ASSERT_EQ(parts.size(), 720u);
  // The steps as taken from 0, with their start angles.
  std::vector<std::pair<int, int>> steps;
  for (int k = 0; k < 720; k += parts[k]) steps.push_back({k, parts[k]});
  int span = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto [k, h] = steps[i];
    span += h;
    // Fine wherever a step would touch an overlap angle (its end included).
    bool overlap = false;
    for (int a = k; a <= k + h; ++a) overlap = overlap || (a % 720 >= 700 || a % 720 <= 10 || (a >= 340 && a <= 370));
    if (overlap) {
      EXPECT_EQ(h, 1) << "at " << k;
    }
    // No step is more than twice or less than half the one before it, and
    // a step of h starts at a multiple of h.
    const int before = i > 0 ? steps[i - 1].second : 1;
    EXPECT_LE(h, 2 * before) << "at " << k;
    EXPECT_GE(2 * h, before) << "at " << k;
    EXPECT_EQ(k % h, 0) << "at " << k;
  }
  EXPECT_EQ(span, 720);
  // Between the overlaps the step doubles where the angle is a multiple of
  // the doubled step, up to the coarse 8 deg, and halves so that its last
  // fine step ends where the next overlap begins.
  const struct {
    int angle, parts;
  } cases[] = {{11, 1},  {12, 2},  {14, 2},  {16, 4},  {20, 4},  {24, 8},  {320, 8}, {328, 4},
               {332, 4}, {336, 2}, {338, 1}, {339, 1}, {340, 1}, {371, 1}, {372, 2}, {374, 2},
               {376, 4}, {380, 4}, {384, 8}, {680, 8}, {688, 4}, {692, 4}, {696, 2}, {698, 1}};
  for (const auto& k : cases) EXPECT_EQ(parts[k.angle], k.parts) << "at " << k.angle << " deg";
  // Without an overlap (valves shut all cycle), coarse throughout after the
  // doubling from the cycle's start.
  EngineConfig one = c;
  one.cylinders = 1;
  const CrankTable shut = shut_valves_table();
  const std::vector<int> all = step_plan(one, shut, cyls, 0);
  EXPECT_EQ(all[0], 2);
  EXPECT_EQ(all[2], 2);
  EXPECT_EQ(all[4], 4);
  for (std::size_t k = 8; k < all.size(); ++k) EXPECT_EQ(all[k], k % 8 == 0 ? 8 : 1) << k;
  one.coarse_steps = 1;
  for (const int p : step_plan(one, shut, cyls, 0)) EXPECT_EQ(p, 1);
}

TEST(Shaft, AccelerationOfEachMode) {
  const ShaftSetup free_shaft{TurboMode::free, 2e-4, 0.95, 0};
  const ShaftSetup held_speed{TurboMode::fixed_speed, 2e-4, 0.95, 0};
  const ShaftSetup held_boost{TurboMode::fixed_boost, 2e-4, 0.95, 2.5e5};
  const struct {
    const char* what;
    ShaftSetup s;
    double omega, tau_t, tau_c, p_im, expected;
  } cases[] = {
      // J dw/dt = eta_m tau_t - tau_c
      {"free, balanced", free_shaft, 10000, 0.2, 0.19, 2e5, 0},
      {"free, the turbine ahead", free_shaft, 10000, 0.3, 0.19, 2e5, (0.285 - 0.19) / 2e-4},
      {"held speed", held_speed, 10000, 0.3, 0.1, 2e5, 0},
      // the boost 10 % short: the shaft speeds up by 20 x 10 % of its speed per second
      {"held boost, 10 % short", held_boost, 10000, 0, 0, 2.25e5, 20000},
      {"held boost, 10 % over", held_boost, 10000, 0, 0, 2.75e5, -20000},
      {"held boost, met", held_boost, 10000, 0.3, 0.1, 2.5e5, 0},
  };
  for (const auto& k : cases) {
    EXPECT_NEAR(shaft_acceleration(k.s, k.omega, k.tau_t, k.tau_c, k.p_im), k.expected, 1e-9 * (1 + std::fabs(k.expected)))
        << k.what;
  }
}

// Stand-ins for kvo_valve and kvo_turbin: a chosen mass flow, with a fuel
// part and enthalpy flow in proportion.
double chosen_mdot = 0;
int valve_stand_in(const double*, void*, double* out) {
  out[EC_OUT(kvo_valve, "mdot")] = chosen_mdot;
  out[EC_OUT(kvo_valve, "mdot_fuel")] = 0.1 * chosen_mdot;
  out[EC_OUT(kvo_valve, "Hdot")] = 3e5 * chosen_mdot;
  return 0;
}
int turbine_stand_in(const double*, void*, double* out) {
  out[EC_OUT(kvo_turbin, "mdot")] = chosen_mdot;
  out[EC_OUT(kvo_turbin, "torque")] = 0.2;
  out[EC_OUT(kvo_turbin, "Hdot_in")] = 9e5 * chosen_mdot;
  out[EC_OUT(kvo_turbin, "Hdot_out")] = 8e5 * chosen_mdot;
  return 0;
}

GasContext stand_in_context(Library& lib) {
  lib.kvo_valve.fn = valve_stand_in;
  lib.kvo_turbin.fn = turbine_stand_in;
  return {&lib, 0, 0.0683};
}

TEST(Restriction, FlowIsLimitedToTheMassThatEqualisesThePressuresAtTheStepsEnd) {
  Library lib;
  const GasContext k = stand_in_context(lib);
  Gas a, b;
  a.p = 2e5, a.m = 1e-3, a.T = 400;
  b.p = 1e5, b.m = 4e-3, b.T = 300;
  const double dt = 1e-4;
  // Pressures after moving dm, to linear order: p -/+ dm / C.
  const auto gap_after = [&](const Flow& f, double dp_a = 0, double dp_b = 0) {
    return (a.p + dp_a - inverse_capacity(a) * f.m * dt) - (b.p + dp_b + inverse_capacity(b) * f.m * dt);
  };
  chosen_mdot = 1e-3;  // 1e-7 kg in the step: far below what equalises
  Flow f = restriction_flow(k, a, b, 1e-4, dt);
  EXPECT_EQ(f.m, chosen_mdot);
  EXPECT_EQ(f.mf, 0.1 * chosen_mdot);
  EXPECT_EQ(f.H, 3e5 * chosen_mdot);
  chosen_mdot = 100;  // would overshoot: limited to equal pressures, fuel and enthalpy in proportion
  f = restriction_flow(k, a, b, 1e-4, dt);
  EXPECT_NEAR(gap_after(f), 0, 1e-6 * a.p);
  EXPECT_DOUBLE_EQ(f.mf / f.m, 0.1);
  EXPECT_DOUBLE_EQ(f.H / f.m, 3e5);
  // The piston compressing b by half the gap over the step: half the flow.
  const Flow half = restriction_flow(k, a, b, 1e-4, dt, 0, 0.5e5);
  EXPECT_NEAR(gap_after(half, 0, 0.5e5), 0, 1e-6 * a.p);
  EXPECT_NEAR(half.m, f.m / 2, 1e-12);
  // The piston reversing the difference within the step: no flow at all.
  EXPECT_EQ(restriction_flow(k, a, b, 1e-4, dt, -1.5e5, 0).m, 0);
  EXPECT_EQ(restriction_flow(k, a, b, 0, dt).m, 0);
  // Into a reservoir: a comes down to its pressure.
  const Flow r = restriction_flow_to_reservoir(k, a, 1e5, 300, 1e-4, dt);
  EXPECT_NEAR(a.p - inverse_capacity(a) * r.m * dt, 1e5, 1e-6 * a.p);
  // isentropic dp = -kappa p dV / V
  a.V = 1e-3;
  EXPECT_NEAR(piston_pressure_change(a, 0.99e-3), 1.35 * 2e5 * 0.01, 1e-6);
}

TEST(ModelTurbine, FlowLimitFuelShareBackFlowAndWastegate) {
  Library lib;
  const GasContext k = stand_in_context(lib);
  TurbineSetup s;
  s.p_outlet = 1.05e5, s.T_ambient = 298, s.radius = 0.03, s.h_ambient = 3e5;
  Gas em;
  em.p = 2e5, em.m = 2e-3, em.mf = 1e-4, em.T = 900;
  const double dt = 1e-4;
  TurbinePoint first;
  first.dh_s = 1.5e5, first.outlet_temperature = 800;
  const double omega = 10000;

  chosen_mdot = 0.05;
  TurbinePoint t = turbine(k, s, em, omega, 1e-4, 0, dt, &first);
  EXPECT_EQ(t.mdot_turbine, 0.05);
  EXPECT_DOUBLE_EQ(t.out_of_exhaust.mf, 0.05 * em.mf / em.m);  // the plenum's burnt share
  EXPECT_DOUBLE_EQ(t.mdot_air, 0.05 * (1 - em.mf / em.m));
  EXPECT_DOUBLE_EQ(t.enthalpy_drop, 0.05 * 1e5);
  EXPECT_DOUBLE_EQ(t.blade_speed_ratio, 0.03 * omega / std::sqrt(2 * 1.5e5));
  EXPECT_EQ(t.torque, 0.2);

  chosen_mdot = 1000;  // would empty the plenum below the outlet pressure in one step
  t = turbine(k, s, em, omega, 1e-4, 0, dt, &first);
  EXPECT_NEAR(em.p - inverse_capacity(em) * t.mdot_turbine * dt, s.p_outlet, 1e-6 * em.p);
  EXPECT_DOUBLE_EQ(t.enthalpy_drop / t.mdot_turbine, 1e5);

  chosen_mdot = -0.01;  // ambient air flowing back: no burnt fuel, the ambient's enthalpy
  t = turbine(k, s, em, omega, 1e-4, 0, dt, &first);
  EXPECT_EQ(t.out_of_exhaust.m, -0.01);
  EXPECT_EQ(t.out_of_exhaust.mf, 0);
  EXPECT_DOUBLE_EQ(t.out_of_exhaust.H, -0.01 * 3e5);
  EXPECT_EQ(t.mdot_air, -0.01);

  chosen_mdot = 0.05;  // a wastegate open beside it: both flows leave the plenum
  t = turbine(k, s, em, omega, 1e-4, 2e-5, dt, &first);
  EXPECT_EQ(t.mdot_wastegate, 0.05);
  EXPECT_DOUBLE_EQ(t.out_of_exhaust.m, 0.1);
  EXPECT_DOUBLE_EQ(t.out_of_exhaust.mf, 0.1 * em.mf / em.m);
}

}  // namespace
