/*
 * Builds the fixed table of calls that the agreement test sends to both builds of the library, and
 * the text of the data files those calls need. Each builder returns a Session holding the entry
 * name, a description, the files to place and the input vectors in call order; sessions() collects
 * them once. One session runs in one driver process, so library state carries from call to call
 * inside it and starts anew in the next: order within a session matters wherever an entry keeps
 * state. An input vector must have exactly as many values as the catalogue lists inputs for its
 * entry.
 */
#include "agreement/vectors.h"

#include <array>
#include <cmath>
#include <initializer_list>

namespace agreement {

namespace {

using Vec = std::vector<double>;

// Species vectors in the order H, O, N, H2, OH, CO, NO, O2, H2O, CO2, N2, Ar.
using Species = std::array<double, 12>;
constexpr Species air = {0, 0, 0, 0, 0, 0, 0, 0.21, 0, 0, 0.79, 0};
// Ten times `air`, the same mixture with a sum of 10 instead of 1, so runs with it show what an
// entry does with amounts that are not fractions.
constexpr Species air_unnormalised = {0, 0, 0, 0, 0, 0, 0, 2.1, 0, 0, 7.9, 0};
// Also amounts rather than fractions: the entries sum to 3.
constexpr Species burnt = {0, 0, 0, 0, 0, 0, 0, 0.15, 0.36, 0.30, 2.16, 0.03};
// The one mixture here with all twelve species present and not scaled to O2; it sums to about 1,
// with small radical shares.
constexpr Species dissociated = {5.957e-5, 2.698e-5, 7.578e-10, 1.342e-3, 9.400e-4, 3.007e-3,
                                 6.376e-4, 1.626e-3, 0.1875,    0.09168,  0.7055,   0.008408};
constexpr Species argon = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
constexpr Species nitrogen = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
constexpr Species water = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
// Oxidisers as amounts relative to their O2: air, and air with recirculated gas.
constexpr Species oxidiser_air = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 3.7274, 0.0444};
constexpr Species oxidiser_egr = {1e-6, 2e-6, 0, 5e-4, 1e-5, 1e-3, 2e-4, 1, 0.11, 0.12, 3.9, 0.0444};

// Lays the inputs out as head, the twelve species, then tail, so entries that take their species
// first, in the middle or last can share it. The result has 12 values more than head and tail
// together.
Vec join(std::initializer_list<double> head, const Species& species, std::initializer_list<double> tail = {}) {
  Vec v(head);
  v.insert(v.end(), species.begin(), species.end());
  v.insert(v.end(), tail);
  return v;
}

// Angles from `first` up to `last` inclusive in steps of `step`, formed by
// multiplication so that no rounding accumulates.
Vec steps(double first, double last, double step) {
  Vec v;
  // The only way out is the angle passing `last`, so `step` must be positive. When the step does
  // not divide the range, the last value falls short of `last`: steps(-20, 740, 0.37) ends at k =
  // 2054 with 739.98. A `first` above `last` gives an empty vector.
  for (int k = 0;; ++k) {
    const double angle = first + k * step;
    if (angle > last) break;
    v.push_back(angle);
  }
  return v;
}

// A compression-ignition cycle: pressure and temperature over crank angle.
double cylinder_pressure(double theta) {
  // A bell curve centred on 365 degrees and repeated every 720: 8e6 Pa at the peak, about 3.0e6 Pa
  // 45 degrees away and close to 1e5 Pa far from it.
  const double d = (std::fmod(theta, 720.0) - 365.0) / 45.0;
  return 1e5 + 7.9e6 * std::exp(-d * d);
}
double cylinder_temperature(double theta) {
  // The temperature peaks 5 degrees after the pressure, at 1780 K, and falls back to 380 K away
  // from the peak.
  const double d = (std::fmod(theta, 720.0) - 370.0) / 60.0;
  return 380.0 + 1400.0 * std::exp(-d * d);
}

constexpr double fuel_air_ratio = 0.0685;  // stoichiometric fuel-air mass ratio of a diesel fuel

const std::string fuelair = "fuelairc.dat";

Session th_pt(bool mode1) {
  Session s{"th_PT", mode1 ? "mode 1 over a grid, clamps and cache keys" : "mode 0 over a grid and the clamps",
            {}, {}};
  // Only the mode 1 session gets the fuel-air file in its working directory; the mode 0 session
  // runs without it.
  if (mode1) s.files = {fuelair};
  const double mode = mode1 ? 1 : 0;
  for (double p : {50.0, 1e5, 2e5, 1e7, 2e8})
    for (double T : {150.0, 300.0, 800.0, 1500.0, 2500.0, 4000.0, 7000.0})
      for (double x : {-0.2, 0.0, 0.5, 1.0, 1.4, 2.0, 5.0}) s.calls.push_back({p, T, x, mode});
  // Truncated and out-of-range modes, non-finite and zero inputs.
  for (double m : {0.9, -0.5, 5.0, -1.0, std::nan(""), 1e300, -3e9}) s.calls.push_back({2e5, 800, 0.5, m});
  // The integer part of 1.7 is 1, so this call belongs to the session that has the fuel-air file.
  if (mode1) s.calls.push_back({2e5, 800, 0.5, 1.7});
  s.calls.push_back({2e5, 0, 0.5, mode});
  s.calls.push_back({std::nan(""), 800, 0.5, mode});
  s.calls.push_back({-1e5, 800, 0.5, mode});
  s.calls.push_back({0, 800, 0.5, mode});
  // The order of these calls is part of the test: each state is met with whatever the calls before
  // it left in the library. Temperature goes 4000, 4000.01, 4000.03, for instance, and sorting or
  // removing a row changes what the following rows exercise.
  if (mode1) {
    // Cache keys: repeated states, steps inside and beyond each tolerance.
    for (const Vec& v : std::initializer_list<Vec>{{2e5, 4000, 0.5, 1},      {2e5, 4000.01, 0.5, 1},
                                                   {2e5, 4000.03, 0.5, 1},   {2e5, 800, 0.2, 1},
                                                   {2e5, 800, 0.5, 1},       {2e5, 800, 0.5000005, 1},
                                                   {2e5 + 50, 800, 0.5, 1},  {2e5 + 150, 800, 0.5, 1},
                                                   {2e5, 800.01, 0.5, 1},    {2e5, 800, 0.5, 1},
                                                   {2e5, -20, 0.5, 1},       {2e5, 800, std::nan(""), 1}})
      s.calls.push_back(v);
  }
  return s;
}

Session th_mev(bool mode1) {
  Session s{"th_mEV", mode1 ? "table built in mode 1" : "table built in mode 0", {}, {}};
  if (mode1) s.files = {fuelair};
  const double mode = mode1 ? 1 : 0;
  // Must stay the first call of the session, since its mode decides how the table is built.
  s.calls.push_back({1, 0.02, 8e5, 1e-3, mode, fuel_air_ratio});  // builds the table
  // Fuel share of the whole mixture rather than fuel per air: 0.0685 / 1.0685 = 0.0641.
  const double stoichiometric_fuel = fuel_air_ratio / (1 + fuel_air_ratio);
  // The grid passes 1 - mode, the opposite of the mode in the first call, so the builds agree only
  // if they treat the kept table alike. Fuel and energy are scaled by m, which repeats the same
  // specific states at m = 1 and m = 0.002.
  for (double m : {1.0, 0.002})
    for (double fuel_share : {0.0, 0.01, 0.03, stoichiometric_fuel, 0.2, 1.0, 1.5})
      for (double e : {-8e5, -5e4, 0.0, 1e4, 1e5, 3e5, 8e5, 1.5e6, 3e6, 4.6e6, 6e6})
        s.calls.push_back({m, m * fuel_share, m * e, 1e-3, 1 - mode, fuel_air_ratio});
  s.calls.push_back({1, 0.02, 8e5, 0, mode, fuel_air_ratio});     // V = 0
  s.calls.push_back({1, 0.02, 8e5, 1e-3, mode, 0});               // fs = 0
  s.calls.push_back({1, 0, 8e5, 1e-3, mode, 0});                  // 0/0 fuel parameter
  s.calls.push_back({1, 0.02, std::nan(""), 1e-3, mode, fuel_air_ratio});
  return s;
}

// th_MEP and th_MEV2 take the same inputs.
Session species_solver(const std::string& entry) {
  Session s{entry, "Newton solution of the temperature over compositions, energies and starts", {}, {}};
  // The reference states: air, air as amounts, burnt gas, the last correction, a far start.
  s.calls.push_back(join({}, air, {1, 200000, 1, 300}));
  // Differs from the call before only in the scale of the species amounts, so the two replies show
  // the effect of normalisation by themselves.
  s.calls.push_back(join({}, air_unnormalised, {1, 200000, 1, 300}));
  s.calls.push_back(join({}, burnt, {0.5, 1000000, 0.2, 800}));
  s.calls.push_back(join({}, air, {1, 1690838.12, 1, 1200}));
  s.calls.push_back(join({}, air, {1, 200000, 1, 100000}));
  // The energy is multiplied by the same 0.5 that precedes it, so e is a specific value: e = 1e6
  // is sent as 5e5. Four starts per state make the iteration approach the same solution from below
  // and above.
  for (const Species& x : {air, air_unnormalised, burnt, dissociated})
    for (double e : {1e5, 2e5, 5e5, 1e6, 1.69e6, 2.5e6, 4e6})
      for (double T0 : {300.0, 800.0, 1200.0, 2500.0}) s.calls.push_back(join({}, x, {0.5, 0.5 * e, 0.2, T0}));
  return s;
}

Session thdyp() {
  Session s{"Thdyp", "properties over temperature, both ranges and the switch", {}, {}};
  // 999.999999 and 1000 lie on either side of the switch between the two temperature ranges.
  for (const Species& x : {air, air_unnormalised, burnt, dissociated})
    for (double T : {200.0, 300.0, 500.0, 999.999999, 1000.0, 1500.0, 2000.0, 3000.0, 5000.0})
      for (double p : {101325.0, 1e5, 5e6}) s.calls.push_back(join({p, T}, x));
  // With a single nonzero amount, a difference between the builds can be traced to one species;
  // 298.15 and 1800 cover both temperature ranges.
  for (const Species& x : {argon, nitrogen, water}) {
    s.calls.push_back(join({101325, 298.15}, x));
    s.calls.push_back(join({101325, 1800}, x));
  }
  return s;
}

Session kvo_eq() {
  Session s{"kvo_eq", "equilibrium over temperature, equivalence ratio, fuels and pressure", {}, {}};
  struct Fuel {
    double m, n, k, l;  // H, C, N, O atoms per fuel molecule
  };
  // Hydrogen comes before carbon here, as the entry takes it: {18, 8, 0, 0} is C8H18. The fuels of
  // kvo_n_cg list carbon first, so rows cannot be copied between the two tables.
  const Fuel fuels[] = {{1.8, 1, 0, 0}, {4, 1, 0, 0}, {18, 8, 0, 0}, {4, 1, 0, 1}, {4, 1, 0, 1.7}, {5, 2, 1, 0}};
  // Close neighbours such as 600 and 600.001, 3999.9 and 4000, or 1.0 and 1.0001 would show a
  // branch that the builds take differently.
  for (const Fuel& f : fuels)
    for (double p : {1e5, 5e6})
      for (double T : {600.0, 600.001, 1000.0, 1500.0, 2000.0, 2500.0, 3000.0, 3500.0, 3999.9, 4000.0})
        for (double phi : {0.0, 0.0004, 0.5, 1.0, 1.0001, 1.5, 3.0}) s.calls.push_back({p, T, phi, f.m, f.n, f.k, f.l});
  return s;
}

// Kept in a session, and so a process, of its own: whatever a carbon count of 0 does to the
// library, the replies of the main grid are not affected.
Session kvo_eq_without_carbon() {
  return {"kvo_eq", "a fuel without carbon", {}, {{1e5, 2000, 1, 2, 0, 0, 0}, {1e5, 2000, 0.5, 2, 0, 0, 0}}};
}

// One cylinder's configuration in the kvo_rohr sweep.
struct Cylinder {
  double index, theta_inj, shape, c, d;
  double pressure_scale_first_cycle;  // below 1e6 Pa at injection: no combustion
};

Session kvo_rohr() {
  Session s{"kvo_rohr", "two cycles of four cylinders: both shapes, no ignition, a wrapping start", {}, {}};
  // Cylinder 3 gets a tenth of the pressure in the first cycle. Cylinder 4 injects at 712, where
  // cylinder_pressure gives only about 1e5 Pa, so the loop below feeds it a constant 8e6 Pa and
  // 620 K instead.
  const Cylinder cylinders[] = {
      {1, 350, 2, 1, 1, 1}, {2, 350, 3, 1, 1, 1}, {3, 340, 2, 0.9, 1.1, 0.1}, {4, 712, 3, 1.1, 0.9, 1}};
  const Vec first_cycle = steps(0, 719, 1);
  // Angles run on past 720 instead of restarting, and the quarter degree keeps them from repeating
  // the first cycle's positions. The four cylinders take turns at each angle, so state mixed up
  // between cylinders would show.
  const Vec second_cycle = steps(720.25, 1439.25, 1);
  for (const Vec* cycle : {&first_cycle, &second_cycle})
    for (double theta : *cycle)
      for (const Cylinder& c : cylinders) {
        // For cylinder 3 even the peak is 0.1 * 8e6 = 8e5 Pa in the first cycle, below the 1e6 Pa
        // that ignition needs; in the second cycle the scale is 1 and it can burn.
        const double scale = cycle == &first_cycle ? c.pressure_scale_first_cycle : 1.0;
        const double p = c.index == 4 ? 8e6 : scale * cylinder_pressure(theta);
        const double T = c.index == 4 ? 620 : cylinder_temperature(theta);
        s.calls.push_back({c.index, 11, 12, c.theta_inj, theta, p, T, 17, 18, 19, 20, 150, 0.05, 0.8, c.shape, c.c,
                           c.d});
      }
  // A negative angle keeps its sign.
  for (double theta : {-30.0, -400.0, -719.0})
    s.calls.push_back({1, 0, 0, 350, theta, 8e6, 900, 0, 0, 0, 0, 150, 0.05, 0.8, 2, 1, 1});
  return s;
}

Session kvo_rohr_open_cases() {
  Session s{"kvo_rohr", "cases outside the two documented shapes: other shape selectors, far correlation variables", {}, {}};
  for (double shape : {4.0, 2.5})
    for (double theta : steps(340, 460, 5))
      s.calls.push_back({1, 0, 0, 350, theta, 8e6, 900, 0, 0, 0, 0, 150, 0.05, 0.8, shape, 1, 1});
  // Uses cylinder 2, which the shape loop above has not touched, so these calls do not start from
  // state left by cylinder 1.
  for (double theta : steps(340, 460, 5))
    s.calls.push_back({2, 0, 0, 350, theta, 8e6, 900, 0, 0, 0, 0, 150, 0.05, 0.8, 3, 3, 0.2});
  return s;
}

Vec rohr2(double n, double theta_inj, double theta, double p, double T, double omega, double set, double phase,
          double soc, const Vec& carried) {
  // Gives 21 values: twelve here plus `carried`, which must hold nine. Phase, start of combustion
  // and burning parameters are inputs, so a call can enter any phase directly without playing the
  // cycle up to it.
  Vec v = {n, theta_inj, theta, p, T, omega, 0.05, 0.8, 99, set, phase, soc};
  v.insert(v.end(), carried.begin(), carried.end());
  return v;
}

Session kvo_rohr2() {
  Session s{"kvo_rohr2", "every phase and transition, the 20 sets, burning shapes", {}, {}};
  const Vec zero(9, 0.0);
  const Vec set3 = {0.12, 0.41, 3.6, 5.3, 29.5, 80, 2.1, 0.6, 0.29};
  const Vec set9 = {0.03, 0.78, 1.8, 10, 40.9, 70, 2.2, 1.6, 1.5};
  const Vec set16 = {0.02, 0.8, 0.5, 12, 52, 60, 2.2, 1.8, 2.7};
  const Vec set20 = {0.075, 0.42, 2.9, 5.4, 27.9, 61, 1.4, 0.91, 0.68};
  // Written out in full because its eighth and ninth values, 1 and 0, differ from the 0.8 and 99
  // that rohr2 fills in.
  s.calls.push_back({4, 350, 370, 8e6, 900, 150, 0.05, 1, 0, 3, 1, 360, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // Waiting: before, at and after the start of injection; the ignition thresholds; delays.
  for (double theta : {340.0, 350.0, 351.0})
    for (auto [p, T] : {std::pair{1e6, 400.0}, {1e6, 399.0}, {9.9e5, 900.0}, {8e6, 900.0}, {8e6, 620.0}})
      for (double omega : {150.0, 3000.0}) s.calls.push_back(rohr2(4, 350, theta, p, T, omega, 3, 0, 0, zero));
  s.calls.push_back(rohr2(4, 705, 706, 8e6, 620, 150, 3, 0, 0, zero));  // wraps past 720
  // Ignition delay running and the start of combustion with every set.
  s.calls.push_back(rohr2(4, 350, 355, 8e6, 900, 150, 3, 1, 360, zero));
  for (double set = 1; set <= 20; ++set) s.calls.push_back(rohr2(4, 350, 365, 8e6, 900, 150, set, 1, 360, zero));
  // A set number that is not whole, to compare how the builds convert it.
  s.calls.push_back(rohr2(4, 350, 365, 8e6, 900, 150, 7.9, 1, 360, zero));
  // Burning with carried parameters, across and beyond the shapes.
  for (const Vec* carried : {&set3, &set9, &set16, &set20})
    for (double theta : steps(360, 560, 0.5)) s.calls.push_back(rohr2(4, 350, theta, 8e6, 900, 150, 5, 2, 360, *carried));
  s.calls.push_back(rohr2(4, 350, 400, 8e6, 900, 150, 5, 2, 360,
                          {0.1, std::nan(""), 3, 5, 30, 80, -1, 0.6, 0.3}));  // NaN and negative parameters
  // Finished: re-arming window, and the stop past 710 in every phase.
  for (double theta : {5.0, 10.0, 11.0, 349.0, 350.0})
    s.calls.push_back(rohr2(4, 350, theta, 8e6, 900, 150, 3, 5, 12, set3));
  // The same angle past 710 in each phase, with only the phase changing between calls.
  for (double phase : {0.0, 1.0, 2.0, 5.0})
    s.calls.push_back(rohr2(4, 350, 711, 8e6, 900, 150, 3, phase, 700, set3));
  // Cycle reduction: none for in[0] = 0, floor for negative angles, two-stroke cycles.
  for (double theta : {1085.0, -30.0, 365.0})
    for (double n : {0.0, 4.0, 2.0}) s.calls.push_back(rohr2(n, 350, theta, 8e6, 900, 150, 3, 2, 360, set3));
  return s;
}

Session kvo_rohr2_open_cases() {
  Session s{"kvo_rohr2", "parameter-set numbers outside 1 to 20", {}, {}};
  const Vec zero(9, 0.0);
  // Sets just below and above the valid range and a negative one, apart from kvo_rohr2 so that
  // their outcome cannot disturb its replies.
  for (double set : {0.0, 21.0, -3.0}) s.calls.push_back(rohr2(4, 350, 365, 8e6, 900, 150, set, 1, 360, zero));
  return s;
}

Session kvo_n_cg() {
  Session s{"kvo_N_CG", "blend of complete and equilibrium products over temperature, ratio, fuels, oxidisers", {}, {}};
  struct Fuel {
    double c, h, o, n;
  };
  // Carbon first, then H, O, N: {12, 23, 0, 0} is C12H23.
  const Fuel fuels[] = {{1, 4, 0, 0}, {12, 23, 0, 0}, {2, 6, 1, 0}, {1, 4, 0, 0.1}};
  // With the blend band at 1500 to 1800, the temperatures fall below it, on both bounds, halfway
  // at 1650, and above it. The calls after this grid reverse the band to 2000 and 1800 and take
  // one temperature below, one between and one above the two.
  for (const Species* oxidiser : {&oxidiser_air, &oxidiser_egr})
    for (const Fuel& f : fuels)
      for (double p : {1e5, 5e6})
        for (double T : {300.0, 1500.0, 1650.0, 1800.0, 2000.0, 2500.0, 3000.0})
          for (double phi : {0.0, 0.5, 1.0, 1.2, 2.0, 4.0})
            s.calls.push_back(join({p, T, phi, 1500, 1800, f.c, f.h, f.o, f.n}, *oxidiser));
  // No blend band when T1 >= T2.
  for (double T : {1700.0, 1900.0, 2100.0})
    s.calls.push_back(join({1e5, T, 1, 2000, 1800, 1, 4, 0, 0}, oxidiser_air));
  return s;
}

Session kvo_n_cg_open_cases() {
  return {"kvo_N_CG", "an oxygenated fuel far on the rich side", {},
          {join({1e5, 2500, 6, 1500, 1800, 2, 6, 1, 0}, oxidiser_air)}};
}

Session kvo_comres() {
  // Pressure ratios rise through the session: a ratio above the map ends the
  // process, and that must happen at the same call in both builds.
  Session s{"kvo_comres", "flow and efficiency maps over speed and pressure ratio", {"komdat.dat", "etadat.dat", fuelair},
            {}};
  // p2 is the outermost loop so that the ratio p2 / 1e5 never falls, going from 0.9 to 2.0. New
  // points with a higher ratio belong after these, because calls behind a fatal one are not
  // compared.
  for (double p2 : {0.9e5, 1e5, 1.1e5, 1.3e5, 1.5e5, 1.7e5, 1.9e5, 2.0e5})
    for (double T1 : {298.0, 320.0})
      for (double omega : {-10.0, 0.0, 100.0, 100.5, 3000.0, 4500.0, 6000.0, 7500.0, 9000.0})
        for (double x1 : {0.0, 0.4})
          for (double mode : {0.0, 1.9}) s.calls.push_back({1e5, p2, x1, 0.4, T1, 777, omega, mode, fuel_air_ratio});
  // Far above every map: the process stops here.
  s.calls.push_back({1e5, 5e6, 0, 0.4, 298, 777, 6000, 0, fuel_air_ratio});
  // A build that survived the call above would answer this one too, and the harness would report
  // the unequal number of replies.
  s.calls.push_back({1e5, 1.5e5, 0, 0.4, 298, 777, 6000, 0, fuel_air_ratio});  // never reached
  return s;
}

Session kvo_turbin(bool mode1) {
  Session s{"kvo_turbin", mode1 ? "characteristic, mode 1 properties" : "characteristic, mode 0 properties", {}, {}};
  if (mode1) s.files = {fuelair};
  // 1.005 lies on the straight-line part of the nozzle flow function and 1.01 at its end; speeds
  // include a negative one, zero and one just above zero.
  for (double ratio : {0.8, 1.0, 1.005, 1.01, 1.2, 1.25, 1.6, 2.0, 2.5, 3.0, 3.5})
    for (double Ta : {700.0, 950.0})
      for (double omega : {-5.0, 0.0, 1e-7, 2000.0, 8000.0, 20000.0, 60000.0})
        s.calls.push_back({ratio * 1e5, 1e5, 0.5, 0.3, Ta, 600, omega, 1e-3, 0.03, mode1 ? 1.0 : 0.0});
  return s;
}

Session kvo_valve(bool mode1) {
  Session s{"kvo_valve", mode1 ? "restriction flow, mode 1 properties" : "restriction flow, mode 0 properties", {}, {}};
  if (mode1) s.files = {fuelair};
  // Covers each branch of the flow: 0.5 and 0.99 reverse it, 1.0100001 is just past the straight
  // line, and 1.85 and 1.9 enclose the critical ratio, which is 1.893 for kappa = 1.4. Areas 0 and
  // 1e-11 are under the 1e-10 cutoff and return zeros at once.
  for (double ratio : {0.5, 0.99, 1.0, 1.005, 1.01, 1.0100001, 1.3, 1.85, 1.9, 2.5, 10.0})
    for (double area : {0.0, 1e-11, 2e-4})
      for (double xa : {0.0, 0.8})
        s.calls.push_back({ratio * 1e5, 1e5, xa, 0.1, 900, 400, area, mode1 ? 1.0 : 0.0, fuel_air_ratio});
  return s;
}

Session valve_area(const std::string& entry, const std::string& file) {
  Session s{entry, "area over the whole cycle", {file}, {}};
  // Starts before 0 and runs past 720 because area_at does not reduce the angle; it returns 0
  // outside the scan's own bounds.
  for (double phi : steps(-20, 740, 0.37)) s.calls.push_back({phi});
  for (double phi : {0.0, 180.0, 360.0, 540.0, 720.0}) s.calls.push_back({phi});
  return s;
}

Session cycle_growth(const std::string& entry) {
  Session s{entry, "six cycles of a growing quantity, the first threshold exactly", {}, {}};
  // The single-precision constant widened to double, about 3.14159012, not the double 3.14159.
  // Writing the plain double would miss the exact equality this call is there to hit.
  const double first_threshold = static_cast<double>(3.14159f);
  s.calls.push_back({first_threshold, 5});
  // The upper limit is six times 4 pi, six four-stroke cycles in radians.
  for (double angle : steps(0, 24 * 3.14159, 0.05)) {
    // The slope is 1000 + 50 cos(angle), at least 950, so the quantity rises throughout despite
    // the ripple.
    const double cumulative = 1000 * angle + 50 * std::sin(angle);
    s.calls.push_back({angle, cumulative});
    if (std::fmod(angle, 1.0) < 0.05) s.calls.push_back({angle, cumulative + 1});  // the same angle again
  }
  return s;
}

Session window_peak(const std::string& entry, double base, double peak, double threshold) {
  Session s{entry, "three cycles of a peaking signal, repeated steps, the window bounds", {}, {}};
  double step = 0;
  for (int cycle = 0; cycle < 3; ++cycle)
    for (double angle : steps(0, 719.5, 0.5)) {
      // The peak moves 4 degrees later each cycle, to 372, 376 and 380, and grows by 5 percent of
      // its height over the base. With base 600 and peak 2000 the maxima are 2000, 2070 and 2140,
      // so a value kept from an earlier cycle can be told apart.
      const double d = (angle - 372 - 4 * cycle) / 25;
      const double signal = base + (peak - base) * (1 + 0.05 * cycle) * std::exp(-d * d);
      step += 1;
      s.calls.push_back({step, angle, signal});
      // The exact comparison works because the angles are multiples of 0.5, which doubles hold
      // exactly. The doubled signal exceeds the true peak near 375 degrees, so an entry that
      // accepted a repeated step would report it.
      if (std::fmod(angle, 25.0) == 0) s.calls.push_back({step, angle, 2 * signal});  // not a rising step
    }
  // nextafter gives the smallest double above the threshold, so the pair separates > from >=. The
  // step count continues from the cycles, which keeps these calls rising steps.
  for (double angle : {351.0, 360.0, 399.0, 400.0, 410.0, 420.0})
    for (double signal : {threshold, std::nextafter(threshold, 1e300), 2 * peak}) {
      step += 1;
      s.calls.push_back({step, angle, signal});
    }
  return s;
}

Session kvo_ffmax() {
  Session s{"kvo_ffmax", "samples around and inside the window", {}, {}};
  // The second value encodes the angle, 500 giving 5000.125, so an output that repeats it reveals
  // which sample was taken.
  for (double angle : steps(495, 510, 0.25)) s.calls.push_back({angle, angle * 10 + 0.125});
  return s;
}

}  // namespace

// The table is built on the first call and shared afterwards. A new catalogue entry needs at least
// one session with calls here, and names must match the catalogue, or the table test fails.
const std::vector<Session>& sessions() {
  static const std::vector<Session> all = [] {
    std::vector<Session> v;
    // Three calls without inputs; each empty pair of braces is one call.
    v.push_back({"Initialize", "returns 0", {}, {{}, {}, {}}});
    v.push_back({"Terminate", "returns 0", {}, {{}, {}, {}}});
    v.push_back(th_pt(false));
    v.push_back(th_pt(true));
    v.push_back(th_mev(false));
    v.push_back(th_mev(true));
    v.push_back(species_solver("th_MEP"));
    v.push_back(species_solver("th_MEV2"));
    v.push_back(thdyp());
    v.push_back(kvo_eq());
    v.push_back(kvo_eq_without_carbon());
    v.push_back(kvo_rohr());
    v.push_back(kvo_rohr_open_cases());
    v.push_back(kvo_rohr2());
    v.push_back(kvo_rohr2_open_cases());
    v.push_back(kvo_n_cg());
    v.push_back(kvo_n_cg_open_cases());
    v.push_back(kvo_comres());
    v.push_back(kvo_turbin(false));
    v.push_back(kvo_turbin(true));
    v.push_back(valve_area("kvo_valai", "ITVSCAN.dat"));
    v.push_back(valve_area("kvo_valae", "EXVSCAN.dat"));
    v.push_back(kvo_valve(false));
    v.push_back(kvo_valve(true));
    v.push_back(cycle_growth("kvo_NOPC"));
    v.push_back(window_peak("kvo_tfimax", 600, 2000, 700));
    v.push_back(window_peak("kvo_pfimax", 1e5, 8e6, 500000));
    v.push_back(cycle_growth("kvo_mip"));
    v.push_back(kvo_ffmax());
    return v;
  }();
  return all;
}

// Used only when examples/ has no file of that name. The views point at string literals, so they
// stay valid for the whole run.
std::string_view fixture(std::string_view file) {
  // A fuel C1 H1.8 burnt with air of 3.76 N2 per O2.
  if (file == "fuelairc.dat") return "1.0 1.8 0.0 0.0\n3.76 0.0 0.0 0.0 0.0 0.0\n";
  // Three speed lines (corrected rev/s) of corrected volume flow, then of efficiency.
  if (file == "komdat.dat")
    return "3\n600 4\n1.05 0.20\n1.2 0.18\n1.4 0.14\n1.55 0.10\n900 4\n1.1 0.35\n1.4 0.32\n1.7 0.26\n1.9 0.18\n"
           "1200 4\n1.2 0.50\n1.6 0.46\n2.0 0.38\n2.3 0.28\n";
  // Has the same speeds and pressure ratios as komdat.dat; only the second column differs. The
  // highest ratio in either map is 2.3, far below the 50 that ends the kvo_comres session.
  if (file == "etadat.dat")
    return "3\n600 4\n1.05 0.62\n1.2 0.70\n1.4 0.66\n1.55 0.58\n900 4\n1.1 0.60\n1.4 0.74\n1.7 0.72\n1.9 0.63\n"
           "1200 4\n1.2 0.58\n1.6 0.76\n2.0 0.78\n2.3 0.66\n";
  // Lift scans in mm at equally spaced crank angles.
  if (file == "ITVSCAN.dat")
    return "12 330.0 590.0\n0.0\n0.45\n1.6\n3.9\n6.8\n8.9\n9.6\n8.7\n6.5\n3.6\n1.2\n0.0\n";
  // The header's 12 must match the number of lifts that follow. They are spaced 260 / 11 = 23.6
  // degrees apart, and this window overlaps the intake's from 330 to 370.
  if (file == "EXVSCAN.dat")
    return "12 110.0 370.0\n0.0\n0.6\n2.1\n4.6\n7.3\n9.2\n9.8\n8.9\n6.8\n3.9\n1.4\n0.0\n";
  // An unknown name gives an empty view, which place_data_file would write out as an empty file.
  return {};
}

}  // namespace agreement
