#include "model/engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <sstream>

#include "model/compressor.h"
#include "model/controller.h"
#include "model/crank_table.h"
#include "model/cylinder.h"
#include "model/friction.h"
#include "model/gas.h"
#include "model/geometry.h"
#include "model/restriction.h"
#include "model/run_directory.h"
#include "model/settle.h"
#include "model/shaft.h"
#include "model/turbine.h"
#include "model/validity.h"
#include "model/valve_timing.h"

namespace ec::model {

namespace {

constexpr double pi = std::numbers::pi;

// The state integrated over crank angle.
struct State {
  Gas im, em;                // intake and exhaust plenums
  int n = 0;                 // cylinders
  std::array<Gas, 4> cyl;    // per cylinder, in firing order (the first n)
  double omega = 0;       // turbocharger shaft speed, rad/s
};

// A cylinder's angle at one end of a step, what the crank table gives there,
// and the volume one step further on (for the flow limit and Euler's work).
struct StageAngle {
  double theta = 0;  // deg of the cylinder's cycle
  AngleData here;
  double V_next = 0;
};
using StageAngles = std::array<StageAngle, 4>;

// The rates of change of a state, and what the step records of it.
struct Derivative {
  Rates im, em;
  std::array<Rates, 4> cyl{};
  double domega = 0;
  Books books;            // rates of the books
  double hrr1 = 0, mdot_in1 = 0, mdot_ex1 = 0, area_in1 = 0, area_ex1 = 0;
  CompressorPoint comp;
  TurbinePoint turb;
};

class Engine {
 public:
  Engine(const EngineConfig& c, const Library& lib, RunResult& result);
  void run(const CycleReport& report);

 private:
  // `first`: the rates at the start of the step, when these are the corrector's.
  Derivative rates(State& s, const StageAngles& angle, const Derivative* first = nullptr);
  void release_over_step(const StageAngles& angle);
  void close_cycle(const decltype(Library::kvo_pfimax)::Out& pmax, const decltype(Library::kvo_tfimax)::Out& tmax,
                   double air_last, double work_last);
  const Cylinder& cylinder_1() const;
  std::vector<int> step_plan(double theta0) const;

  const EngineConfig& c;
  const Library& lib;
  RunResult& result;
  GasContext gk;
  Geometry geo;
  Woschni wos;
  HeatReleaseCall hr;
  CompressorSetup comp_setup;
  TurbineSetup turb_setup;
  ShaftSetup shaft_setup;
  BoostController control;
  ValidityLimits limits;
  ValveScan intake_scan, exhaust_scan;
  CrankTable crank;
  double step_deg = 0;    // deg of the present step
  double dt = 0;          // s of the present step
  // Fine steps per step from each fine-grid angle of the cycle (counted
  // from the start angle): coarse steps away from every valve overlap.
  std::vector<int> step_parts;
  double crank_deg_per_s = 0;
  double e_fuel = 0;      // J/kg the burnt fuel brings into the charge
  double fuel_mass = 0;   // kg per cylinder and cycle
  long steps_per_cycle = 0;

  State state;
  std::vector<Cylinder> cyls;
  double T2 = 0;          // compressor delivery temperature, carried for its Newton steps
  // Heat release per cylinder: the rate at the start of the step and the
  // mean rate over the step. After the start of combustion the rate depends
  // on the angle alone, so it is integrated over each step on a finer grid
  // of its own (the trapezoid rule over parts of at most 1/8 deg), and the
  // gas step takes the mean as a constant source.
  // The library is called in rising angle order, as kvo_rohr's phases need.
  // Outside the burn (before the step that reaches the start of injection,
  // and once the rate has fallen back to zero or the phase is over) the rate
  // is zero all over the step, and one call at its end keeps the phases.
  std::array<double, 4> release_start{}, release_mean{};
  std::array<bool, 4> burn_seen{}, burn_over{};

  // Run-long cumulatives for the trackers, and this cycle's books and sums.
  double work_total = 0, air_total = 0;
  double mass_at_cycle_start = 0;
  Books books;
  double sum_boost = 0, sum_T_intake = 0, sum_p_exhaust = 0, sum_T_exhaust = 0, sum_rpm = 0;
  double sum_flow_corr = 0, sum_speed_corr = 0, sum_T2 = 0, sum_ratio = 0;
  double sum_wastegate = 0, sum_turbine_area = 0, rpm_max = 0;
  long n_fallback = 0, n_off_line = 0, n_capped = 0, n_surge = 0, n_steps = 0;
  double T1_peak = 0, x_at_T1_peak = 0;
  // Cylinder 1's burn, collected from its angle 180 to 180 of the next cycle.
  std::vector<double> burn_angle, burn_heat;
  double heat1_total = 0;
  Burn last_burn;
  std::vector<Sample> trace;
  Props ambient;
};

// Growth of a cumulative quantity over the last cycle, from kvo_mip or
// kvo_NOPC (each keeps its own state in the library).
static_assert(EC_IN(kvo_NOPC, "angle") == EC_IN(kvo_mip, "angle") &&
              EC_IN(kvo_NOPC, "cumulative") == EC_IN(kvo_mip, "cumulative") &&
              EC_OUT(kvo_NOPC, "growth") == EC_OUT(kvo_mip, "growth"));
template <class Tracker>
double cycle_growth(const Tracker& tracker, double angle_rad, double cumulative) {
  typename Tracker::In in{};
  in[EC_IN(kvo_mip, "angle")] = angle_rad;
  in[EC_IN(kvo_mip, "cumulative")] = cumulative;
  return tracker(in)[EC_OUT(kvo_mip, "growth")];
}

double total_mass(const State& s) {
  double m = s.im.m + s.em.m;
  for (int j = 0; j < s.n; ++j) m += s.cyl[j].m;
  return m;
}

Engine::Engine(const EngineConfig& config, const Library& library, RunResult& r)
    : c(config), lib(library), result(r) {
  result.fuel = fuel_figures(c);
  result.combustion = combustion_setup(c);
  gk = {&lib, double(c.gas_mode), result.fuel.fs};
  geo = geometry(c);
  wos = woschni_setup(c, geo);
  crank_deg_per_s = 6 * c.speed_rpm;
  step_deg = c.crank_step;
  dt = step_deg / crank_deg_per_s;
  steps_per_cycle = std::lround(720.0 / c.crank_step);
  fuel_mass = c.fuel_mass_mg * 1e-6;
  hr = {&lib, &c, result.combustion, 2 * pi * c.speed_rpm / 60, fuel_mass * result.fuel.lhv};

  // The library reads each scan at its first call; the host then reads the
  // scan windows to call only the shifts that can fall inside.
  decltype(lib.kvo_valai)::In first{};
  first[EC_IN(kvo_valai, "phi")] = 0;
  lib.kvo_valai(first);
  lib.kvo_valae(first);
  intake_scan = valve_scan(lib.kvo_valai, "ITVSCAN.dat");
  exhaust_scan = valve_scan(lib.kvo_valae, "EXVSCAN.dat");
  result.map = working_directory_compressor_map();
  const CompressorMap* map = result.map ? &*result.map : nullptr;
  comp_setup = {c.ambient_pressure, c.ambient_temperature, c.cooler_effectiveness, c.coolant_temperature, map};
  ambient = props(gk, c.ambient_pressure, c.ambient_temperature, 0, gk.mode);
  turb_setup = {c.ambient_pressure, c.ambient_temperature, c.turbine_radius, ambient.h};
  shaft_setup = {c.turbo_mode, c.turbo_inertia, c.turbo_mechanical_efficiency, c.boost_pressure};
  control = boost_controller(c);
  limits = validity_limits(c, map);
  result.turbo_speed_limit_rpm = limits.turbo_speed_max_rpm;

  // Energy the fuel brings in per kg: the enthalpy that makes burning at
  // 298.15 K and constant pressure release exactly the lower heating value,
  // e_f = (1 + 1/fs) h(298.15, x=1) - h(298.15, x=0)/fs + LHV,
  // in the property scale of the chosen mode.
  const double fs = result.fuel.fs;
  const double h_air_ref = props(gk, 1e5, 298.15, 0, gk.mode).h;
  const double h_burnt_ref = props(gk, 1e5, 298.15, 1, gk.mode).h;
  e_fuel = (1 + 1 / fs) * h_burnt_ref - h_air_ref / fs + result.fuel.lhv;

  // Start: plenums at their start states; cylinders filled from the intake
  // plenum and compressed or expanded polytropically from BDC.
  const double theta0 = 360.0;
  state.im = fill(gk, c.initial_intake_pressure, c.initial_intake_temperature, 0, c.intake_manifold_volume);
  state.em = fill(gk, c.initial_exhaust_pressure, c.initial_exhaust_temperature, 0.5, c.exhaust_manifold_volume);
  const int z = c.cylinders;
  cyls.resize(z);
  state.n = z;
  const double V_bdc = geo.clearance + geo.displacement;
  for (int j = 0; j < z; ++j) {
    Cylinder& cyl = cyls[j];
    cyl.number = c.firing_order[j];
    cyl.offset = 720.0 * j / z;
    const double th = local_angle(theta0, cyl.offset);
    const double V = cylinder_volume(geo, th);
    double p = c.initial_intake_pressure, T = c.initial_intake_temperature, x = 0;
    if (th >= 180 && th <= 540) {
      // p = p_im (V_bdc / V)^1.35, T = T_im (V_bdc / V)^0.35
      p *= std::pow(V_bdc / V, 1.35);
      T *= std::pow(V_bdc / V, 0.35);
    } else if (th > 540) {
      p = c.initial_exhaust_pressure;
      T = c.initial_exhaust_temperature;
      x = 0.5;
    }
    state.cyl[j] = fill(gk, p, T, x, V);
  }
  state.omega = c.turbo_speed_rpm * pi / 30;
  T2 = c.ambient_temperature + 80;
  crank = crank_table(geo, intake_scan, exhaust_scan, c.crank_step);
  step_parts = step_plan(theta0);
  mass_at_cycle_start = total_mass(state);
  trace.reserve(steps_per_cycle);
}

// Fine steps from 15 deg before to 15 deg after every cylinder's valve
// overlap, steps of `coarse_steps` fine steps elsewhere. During overlap the
// cylinder near top dead centre is small against the flows through both
// valves: coarser steps there move the pumping loop and the boost. At the
// ends of the overlap it still follows the plenums quickly, and a change of
// step right there leaves a kink in its pressure; 15 deg on, it does not.
// Closed cylinders, the burn and the blowdown take the coarse step.
std::vector<int> Engine::step_plan(double theta0) const {
  constexpr double overlap_margin_deg = 15;
  const long n = steps_per_cycle;
  const long margin = std::lround(overlap_margin_deg / c.crank_step);
  std::vector<bool> fine(n, false);
  for (long k = 0; k < n; ++k) {
    for (int j = 0; j < c.cylinders; ++j) {
      const AngleData a = at(crank, local_angle(theta0 + k * c.crank_step, cyls[j].offset));
      if (a.area_in <= 0 || a.area_ex <= 0) continue;
      for (long i = k - margin; i <= k + margin; ++i) fine[((i % n) + n) % n] = true;
    }
  }
  const long m = c.coarse_steps;
  std::vector<int> parts(n, 1);
  for (long k = 0; m > 1 && k + m <= n; k += m) {
    bool coarse = true;
    for (long i = k; i <= k + m; ++i) coarse = coarse && !fine[i % n];
    if (coarse) parts[k] = static_cast<int>(m);
  }
  return parts;
}

const Cylinder& Engine::cylinder_1() const {
  return *std::find_if(cyls.begin(), cyls.end(), [](const Cylinder& y) { return y.number == 1; });
}

void Engine::release_over_step(const StageAngles& angle) {
  for (int j = 0; j < c.cylinders; ++j) {
    Cylinder& cyl = cyls[j];
    const double th = angle[j].theta;
    if (th + step_deg < c.injection_start) burn_seen[j] = burn_over[j] = false;
    const bool burning = th + step_deg >= c.injection_start && !burn_over[j];
    const int parts = burning ? std::max(1, static_cast<int>(std::ceil(step_deg / 0.125 - 1e-9))) : 1;
    double last = release_start[j], sum = 0;
    for (int k = 1; k <= parts; ++k) {
      const double theta = th + step_deg * k / parts;
      const Release r = release_rate(hr, cyl.heat_release, cyl.number, theta, cyl.gas.p, cyl.gas.T);
      sum += 0.5 * (last + r.rate);
      last = r.rate;
      if (r.rate > 0) burn_seen[j] = true;
      // a rate seen again (a gap between Wiebe components) resumes the parts from the next step
      burn_over[j] = r.phase == phase_finished || (burn_seen[j] && r.rate == 0);
    }
    release_mean[j] = sum / parts;
    release_start[j] = last;  // the rate at the start of the next step
  }
}

Derivative Engine::rates(State& s, const StageAngles& angle, const Derivative* first) {
  const int z = c.cylinders;
  Derivative d;
  const bool heun = c.integrator == Integrator::heun;
  for (int j = 0; j < z; ++j) {
    Cylinder& cyl = cyls[j];
    const Gas& g = s.cyl[j];
    const double th = angle[j].theta;
    const AngleData& a = angle[j].here;
    const double a_in = a.area_in, a_ex = a.area_ex;
    const double dp_piston = piston_pressure_change(g, angle[j].V_next);
    const Flow fin = restriction_flow(gk, s.im, g, a_in, dt, 0, dp_piston);
    const Flow fex = restriction_flow(gk, g, s.em, a_ex, dt, dp_piston, 0);
    transfer(d.im, d.cyl[j], fin);
    transfer(d.cyl[j], d.em, fex);
    d.books.H_intake_valves += fin.H;
    d.books.H_exhaust_valves += fex.H;
    const bool closed = a_in <= 0 && a_ex <= 0;

    // Heat release: burnt fuel enters the charge with its energy.
    const double rate = release_mean[j];
    const double mdot_burn = rate / result.fuel.lhv;
    d.cyl[j].m += mdot_burn;
    d.cyl[j].mf += mdot_burn;
    d.cyl[j].U += e_fuel * mdot_burn;
    d.books.m_fuel += mdot_burn;
    d.books.fuel_energy += rate;

    // Wall heat and piston work: Q_w = h A (T - T_w), W = p dV/dt. The
    // first-order scheme takes the exact volume change of its step.
    const double q_wall =
        c.heat_transfer_scale * woschni(wos, cyl, g, closed, th) * a.wall_area * (g.T - c.wall_temperature);
    const double dV_dt = heun ? a.dV_dtheta * crank_deg_per_s : (angle[j].V_next - g.V) / dt;
    const double power = g.p * dV_dt;
    d.cyl[j].U -= q_wall + power;
    d.books.wall_heat += q_wall;
    d.books.work += power;
    d.books.work_of(cyl.number) += power;

    if (cyl.number == 1) {
      d.books.air_cyl1 += fin.m - fin.mf;
      d.books.heat_cyl1 += rate;
      d.hrr1 = release_start[j] / crank_deg_per_s;
      d.mdot_in1 = fin.m;
      d.mdot_ex1 = fex.m;
      d.area_in1 = a_in;
      d.area_ex1 = a_ex;
    }
  }

  // Compressor into the intake plenum. The corrector takes the one at the
  // start of the step: over a step the 12 l plenum's pressure and the
  // shaft speed move too little to change its flow (the IMEP and the peak
  // pressure move by less than 0.01 %), and a corrector call with its two
  // property look-ups costs a tenth of the step.
  d.comp = first ? first->comp : compressor(gk, comp_setup, s.im.p, s.omega, T2);
  d.im.m += d.comp.into_intake.m;
  d.im.U += d.comp.into_intake.H;
  d.books.m_compressor += d.comp.mdot;
  d.books.cooler_heat += d.comp.cooler_heat;
  d.books.H_compressor_rise += d.comp.mdot * d.comp.dh;

  // Turbine and wastegate out of the exhaust plenum.
  const double area = c.turbine_area * (control.kind == BoostControl::vtg ? control.position : 1.0);
  const double bypass = control.kind == BoostControl::wastegate ? c.wastegate_area * control.position : 0.0;
  d.turb = turbine(gk, turb_setup, s.em, s.omega, area, bypass, dt);
  d.em.m -= d.turb.out_of_exhaust.m;
  d.em.mf -= d.turb.out_of_exhaust.mf;
  d.em.U -= d.turb.out_of_exhaust.H;
  d.books.m_turbine += d.turb.mdot_turbine;
  d.books.m_wastegate += d.turb.mdot_wastegate;
  d.books.m_exhaust_air += d.turb.mdot_air;
  d.books.H_turbine_drop += d.turb.enthalpy_drop;

  // Shaft.
  d.books.turbine_work += d.turb.torque * s.omega;
  d.books.compressor_work += d.comp.torque * s.omega;
  d.domega = shaft_acceleration(shaft_setup, s.omega, d.turb.torque, d.comp.torque, s.im.p);
  return d;
}

void apply(Gas& g, const Rates& a, const Rates* b, double dt) {
  if (b) {
    // Heun: the mean of the rates at both ends of the step
    g.m += 0.5 * dt * (a.m + b->m);
    g.mf += 0.5 * dt * (a.mf + b->mf);
    g.U += 0.5 * dt * (a.U + b->U);
  } else {
    g.m += dt * a.m;
    g.mf += dt * a.mf;
    g.U += dt * a.U;
  }
}

void Engine::close_cycle(const decltype(Library::kvo_pfimax)::Out& pmax,
                         const decltype(Library::kvo_tfimax)::Out& tmax, double air_last, double work_last) {
  const int z = c.cylinders;
  CycleFigures f;
  f.cycle = static_cast<int>(result.cycles.size()) + 1;
  const double V_total = z * geo.displacement;
  f.imep = work_last / V_total;
  for (int number = 1; number <= 4; ++number) {
    if (number <= z) f.imep_cyl.push_back(books.work_of(number) / geo.displacement);
  }
  f.p_max = pmax[EC_OUT(kvo_pfimax, "p_max")];
  f.p_max_angle = pmax[EC_OUT(kvo_pfimax, "angle_max")];
  f.T_max = tmax[EC_OUT(kvo_tfimax, "T_max")];
  f.T_max_angle = tmax[EC_OUT(kvo_tfimax, "angle_max")];
  f.burn = last_burn;
  f.trapped_air = air_last;
  f.afr = fuel_mass > 0 ? air_last / fuel_mass : 0;
  f.lambda = f.afr * result.fuel.fs;
  {
    decltype(lib.kvo_eq)::In in{};
    in[EC_IN(kvo_eq, "p")] = f.p_max;
    in[EC_IN(kvo_eq, "T")] = f.T_max;
    in[EC_IN(kvo_eq, "phi")] = x_at_T1_peak;
    in[EC_IN(kvo_eq, "m")] = c.fuel_H;
    in[EC_IN(kvo_eq, "n")] = c.fuel_C;
    in[EC_IN(kvo_eq, "k")] = c.fuel_N;
    in[EC_IN(kvo_eq, "l")] = c.fuel_O;
    const auto eq = lib.kvo_eq(in);
    f.no_ppm = eq[EC_OUT(kvo_eq, "y_NO")] * 1e6;
    f.no_status = static_cast<int>(eq[EC_OUT(kvo_eq, "status")]);
  }
  const double n = static_cast<double>(n_steps);
  f.boost = sum_boost / n;
  f.T_intake = sum_T_intake / n;
  f.p_exhaust = sum_p_exhaust / n;
  f.T_exhaust = sum_T_exhaust / n;
  f.turbo_rpm = sum_rpm / n;
  f.turbo_rpm_max = rpm_max;
  f.books = books;
  // Rise of the enthalpy flow through the valves, referred to fuel and air
  // at 298.15 K: the burnt fuel's share of the product enthalpy at that
  // state, (e_f - LHV) per kg of fuel, is taken off, so the balance reads
  // the same in both property scales (mode 1 holds formation enthalpies).
  f.exhaust_enthalpy_rise =
      books.H_exhaust_valves - books.H_intake_valves - books.m_fuel * (e_fuel - result.fuel.lhv);
  const double mass_now = total_mass(state);
  const double m_out = books.m_turbine + books.m_wastegate;
  f.mass_residual = (mass_now - mass_at_cycle_start) - (books.m_compressor - m_out + books.m_fuel);
  mass_at_cycle_start = mass_now;
  const double m_in = books.m_compressor + books.m_fuel;
  f.mass_balance = m_in > 0 ? (m_out - m_in) / m_in : 0;
  f.energy_balance = books.fuel_energy > 0
                         ? (books.work + books.wall_heat + f.exhaust_enthalpy_rise - books.fuel_energy) / books.fuel_energy
                         : 0;

  // Brake figures: fmep from the peak pressure and the mean piston speed;
  // torque = mep V_total / (4 pi) for a four-stroke, power = torque omega.
  const double omega_crank = 2 * pi * c.speed_rpm / 60;
  f.fmep = friction_mep(c, f.p_max, geo.mean_piston_speed);
  f.bmep = f.imep - f.fmep;
  f.indicated_torque = f.imep * V_total / (4 * pi);
  f.brake_torque = f.bmep * V_total / (4 * pi);
  f.indicated_power = f.indicated_torque * omega_crank;
  f.brake_power = f.brake_torque * omega_crank;
  f.indicated_efficiency = books.fuel_energy > 0 ? f.imep * V_total / books.fuel_energy : 0;
  f.brake_efficiency = books.fuel_energy > 0 ? f.bmep * V_total / books.fuel_energy : 0;
  // bsfc = injected fuel per hour / brake power, g/kWh
  const double fuel_per_hour_g = z * fuel_mass * 1e3 * (c.speed_rpm / 120) * 3600;
  f.bsfc = f.brake_power > 0 ? fuel_per_hour_g / (f.brake_power * 1e-3) : 0;

  // Operating points of the compressor and the turbine, from cycle means.
  const double cycle_time = n * c.crank_step / crank_deg_per_s;
  f.compressor_ratio = sum_ratio / n;
  f.compressor_speed_corr = sum_speed_corr / n;
  f.compressor_flow_corr = sum_flow_corr / n;
  f.compressor_mdot = books.m_compressor / cycle_time;
  f.compressor_T_out = sum_T2 / n;
  f.compressor_power = books.compressor_work / cycle_time;
  f.turbine_power = books.turbine_work / cycle_time;
  if (books.m_compressor > 0 && books.H_compressor_rise > 0) {
    // isentropic rise from the ambient state to the boost pressure
    const double T2s = c.ambient_temperature * std::pow(f.boost / c.ambient_pressure, (ambient.kappa - 1) / ambient.kappa);
    const double dh_s = props(gk, f.boost, T2s, 0, 0).h - props(gk, c.ambient_pressure, c.ambient_temperature, 0, 0).h;
    f.compressor_eff = dh_s / (books.H_compressor_rise / books.m_compressor);
  }
  f.turbine_ratio = f.p_exhaust / c.ambient_pressure;
  f.turbine_mdot = books.m_turbine / cycle_time;
  f.wastegate_mdot = books.m_wastegate / cycle_time;
  if (books.m_turbine > 0 && f.turbine_ratio > 1) {
    const double x_em = state.em.x;
    const Props in_t = props(gk, f.p_exhaust, f.T_exhaust, x_em, gk.mode);
    // T_s = T_a (p_b / p_a)^((kappa - 1) / kappa)
    const double Ts = f.T_exhaust * std::pow(1 / f.turbine_ratio, (in_t.kappa - 1) / in_t.kappa);
    const double dh_s = in_t.h - props(gk, c.ambient_pressure, Ts, x_em, gk.mode).h;
    f.turbine_eff = (books.H_turbine_drop / books.m_turbine) / dh_s;
    // sigma = r omega / sqrt(2 dh_s)
    f.turbine_bsr = c.turbine_radius * (f.turbo_rpm * pi / 30) / std::sqrt(2 * dh_s);
  }
  f.wastegate_opening = sum_wastegate / n;
  f.turbine_area = sum_turbine_area / n;
  f.fallback_share = n_fallback / n;
  f.off_line_share = n_off_line / n;
  f.capped_share = n_capped / n;
  f.surge_share = n_surge / n;
  f.reasons = invalid_reasons(c, limits, f, control.saturated);
  result.cycles.push_back(f);
}

void Engine::run(const CycleReport& report) {
  const int z = c.cylinders;
  const double theta0 = 360.0;
  const bool heun = c.integrator == Integrator::heun;
  for (int j = 0; j < z; ++j) evaluate(gk, state.cyl[j]);
  evaluate(gk, state.im);
  evaluate(gk, state.em);
  // the rate at the first angle
  for (int j = 0; j < z; ++j) {
    release_start[j] = release_rate(hr, cyls[j].heat_release, cyls[j].number, local_angle(theta0, cyls[j].offset),
                                    state.cyl[j].p, state.cyl[j].T)
                           .rate;
  }
  const auto start = std::chrono::steady_clock::now();

  long fine = 0;  // fine steps from the start
  for (long step = 0;; ++step) {
    const double theta_engine = theta0 + fine * c.crank_step;
    const int parts = step_parts[fine % steps_per_cycle];
    step_deg = parts * c.crank_step;
    dt = step_deg / crank_deg_per_s;
    evaluate(gk, state.im);
    evaluate(gk, state.em);
    for (int j = 0; j < z; ++j) evaluate(gk, state.cyl[j]);
    bool healthy = sound(state.im) && sound(state.em);
    for (int j = 0; j < z; ++j) healthy = healthy && sound(state.cyl[j]);
    if (!healthy) {
      std::ostringstream msg;
      msg << "the simulation diverged in cycle " << result.cycles.size() + 1 << " at " << theta_engine
          << " deg (intake " << state.im.p << " Pa, exhaust " << state.em.p << " Pa";
      for (int j = 0; j < z; ++j) {
        msg << ", cylinder " << cyls[j].number << " " << state.cyl[j].p << " Pa " << state.cyl[j].T << " K";
      }
      msg << ")";
      result.error = msg.str();
      break;
    }
    for (int j = 0; j < z; ++j) cyls[j].gas = state.cyl[j];

    // Cycle trackers, fed with the state at this angle.
    const Cylinder& c1 = cylinder_1();
    const double theta1 = local_angle(theta_engine, c1.offset);
    const double theta_rad = theta_engine * pi / 180;
    const double work_last = cycle_growth(lib.kvo_mip, theta_rad, work_total);
    const double air_last = cycle_growth(lib.kvo_NOPC, theta_rad, air_total);
    decltype(lib.kvo_pfimax)::In pin{};
    pin[EC_IN(kvo_pfimax, "step")] = double(step);
    pin[EC_IN(kvo_pfimax, "angle")] = theta1;
    pin[EC_IN(kvo_pfimax, "p")] = c1.gas.p;
    const auto pmax = lib.kvo_pfimax(pin);
    decltype(lib.kvo_tfimax)::In tin{};
    tin[EC_IN(kvo_tfimax, "step")] = double(step);
    tin[EC_IN(kvo_tfimax, "angle")] = theta1;
    tin[EC_IN(kvo_tfimax, "T")] = c1.gas.T;
    const auto tmax = lib.kvo_tfimax(tin);

    // Cylinder 1's burn runs from its angle 180 to 180 of the next cycle.
    const double burn_angle_now = theta1 < 180 ? theta1 + 720 : theta1;
    if (!burn_angle.empty() && burn_angle_now < burn_angle.back()) {
      last_burn = burn_angles(burn_angle, burn_heat);
      burn_angle.clear();
      burn_heat.clear();
    }
    burn_angle.push_back(burn_angle_now);
    burn_heat.push_back(heat1_total);

    if (fine > 0 && fine % steps_per_cycle == 0) {
      close_cycle(pmax, tmax, air_last, work_last);
      result.trace.swap(trace);
      trace.clear();
      if (report) report(result.cycles.back());
      if (settled(result.cycles, c.settle_tolerance)) {
        result.settled = true;
        break;
      }
      if (const int period = limit_cycle_period(result.cycles, c.settle_tolerance); period > 0) {
        result.limit_cycle_period = period;
        break;
      }
      if (static_cast<int>(result.cycles.size()) >= c.max_cycles) break;
      books = Books{};
      sum_boost = sum_T_intake = sum_p_exhaust = sum_T_exhaust = sum_rpm = 0;
      sum_flow_corr = sum_speed_corr = sum_T2 = sum_ratio = sum_wastegate = sum_turbine_area = rpm_max = 0;
      n_fallback = n_off_line = n_capped = n_surge = n_steps = 0;
      T1_peak = x_at_T1_peak = 0;
    }

    // Each cylinder's angles at both ends of the step and the crank table there.
    StageAngles start_angle{}, end_angle{};
    for (int j = 0; j < z; ++j) {
      const double th = local_angle(theta_engine, cyls[j].offset);
      const double th_end = local_angle(theta_engine + step_deg, cyls[j].offset);
      const AngleData here = at(crank, th), there = at(crank, th + step_deg);
      start_angle[j] = {th, here, there.V};
      end_angle[j] = {th_end, there, at(crank, th_end + step_deg).V};
    }

    // Woschni reference at intake valve closing, from the state at this angle.
    for (int j = 0; j < z; ++j) note_intake(cyls[j], start_angle[j].here.area_in > 0);

    // ---- the step: Euler, or Heun's predictor and corrector
    release_over_step(start_angle);
    const Derivative d1 = rates(state, start_angle);
    // The flows the step moves: the mean of both stages with Heun.
    double step_in1 = d1.mdot_in1, step_ex1 = d1.mdot_ex1, step_comp = d1.comp.mdot;
    double step_turb = d1.turb.mdot_turbine, step_wg = d1.turb.mdot_wastegate;
    State next = state;
    if (heun) {
      State pred = state;
      apply(pred.im, d1.im, nullptr, dt);
      apply(pred.em, d1.em, nullptr, dt);
      for (int j = 0; j < z; ++j) {
        apply(pred.cyl[j], d1.cyl[j], nullptr, dt);
        pred.cyl[j].V = end_angle[j].here.V;
      }
      pred.omega = std::max(0.0, state.omega + dt * d1.domega);
      evaluate(gk, pred.im);
      evaluate(gk, pred.em);
      bool pred_sound = sound(pred.im) && sound(pred.em);
      for (int j = 0; j < z; ++j) {
        evaluate(gk, pred.cyl[j]);
        pred_sound = pred_sound && sound(pred.cyl[j]);
      }
      if (pred_sound) {
        const Derivative d2 = rates(pred, end_angle, &d1);
        step_in1 = 0.5 * (d1.mdot_in1 + d2.mdot_in1);
        step_ex1 = 0.5 * (d1.mdot_ex1 + d2.mdot_ex1);
        step_comp = 0.5 * (d1.comp.mdot + d2.comp.mdot);
        step_turb = 0.5 * (d1.turb.mdot_turbine + d2.turb.mdot_turbine);
        step_wg = 0.5 * (d1.turb.mdot_wastegate + d2.turb.mdot_wastegate);
        apply(next.im, d1.im, &d2.im, dt);
        apply(next.em, d1.em, &d2.em, dt);
        for (int j = 0; j < z; ++j) apply(next.cyl[j], d1.cyl[j], &d2.cyl[j], dt);
        next.omega = state.omega + 0.5 * dt * (d1.domega + d2.domega);
        add(books, d1.books, 0.5 * dt);
        add(books, d2.books, 0.5 * dt);
        work_total += 0.5 * dt * (d1.books.work + d2.books.work);
        air_total += 0.5 * dt * (d1.books.air_cyl1 + d2.books.air_cyl1);
        heat1_total += 0.5 * dt * (d1.books.heat_cyl1 + d2.books.heat_cyl1);
      } else {
        // the predictor left the gas range: fall back to the first-order step
        pred_sound = false;
      }
      if (!pred_sound) {
        next = pred;
        add(books, d1.books, dt);
        work_total += dt * d1.books.work;
        air_total += dt * d1.books.air_cyl1;
        heat1_total += dt * d1.books.heat_cyl1;
      }
    } else {
      apply(next.im, d1.im, nullptr, dt);
      apply(next.em, d1.em, nullptr, dt);
      for (int j = 0; j < z; ++j) apply(next.cyl[j], d1.cyl[j], nullptr, dt);
      next.omega = state.omega + dt * d1.domega;
      add(books, d1.books, dt);
      work_total += dt * d1.books.work;
      air_total += dt * d1.books.air_cyl1;
      heat1_total += dt * d1.books.heat_cyl1;
    }
    next.omega = std::max(next.omega, 0.0);

    // Trace and cycle means, of the state at this angle.
    const double rpm = state.omega * 30 / pi;
    Sample sample;
    sample.angle = theta1;
    sample.p = c1.gas.p;
    sample.T = c1.gas.T;
    sample.V = c1.gas.V;
    sample.hrr = d1.hrr1;
    sample.area_in = d1.area_in1;
    sample.area_ex = d1.area_ex1;
    sample.mdot_in = step_in1;
    sample.mdot_ex = step_ex1;
    sample.p_intake = state.im.p;
    sample.T_intake = state.im.T;
    sample.p_exhaust = state.em.p;
    sample.T_exhaust = state.em.T;
    sample.turbo_rpm = rpm;
    sample.mdot_compressor = step_comp;
    sample.mdot_turbine = step_turb;
    sample.mdot_wastegate = step_wg;
    sample.compressor_ratio = d1.comp.ratio;
    sample.compressor_speed_corr = d1.comp.speed_corrected;
    sample.compressor_map_flow = d1.comp.map_flow;
    sample.wastegate_opening = control.kind == BoostControl::wastegate ? control.position : 0;
    sample.turbine_area = c.turbine_area * (control.kind == BoostControl::vtg ? control.position : 1.0);
    trace.push_back(sample);
    // Means over time: each step weighs its fine steps.
    const double w = parts;
    sum_boost += w * state.im.p;
    sum_T_intake += w * state.im.T;
    sum_p_exhaust += w * state.em.p;
    sum_T_exhaust += w * state.em.T;
    sum_rpm += w * rpm;
    rpm_max = std::max(rpm_max, rpm);
    sum_ratio += w * (state.im.p / c.ambient_pressure);
    sum_speed_corr += w * d1.comp.speed_corrected;
    if (d1.comp.mdot > 0) sum_flow_corr += w * d1.comp.map_flow;
    sum_T2 += w * T2;
    sum_wastegate += w * sample.wastegate_opening;
    sum_turbine_area += w * sample.turbine_area;
    if (d1.comp.fallback) n_fallback += parts;
    if (d1.comp.capped) n_capped += parts;
    if (d1.comp.off_line) n_off_line += parts;
    if (d1.comp.surge) n_surge += parts;
    n_steps += parts;
    if (c1.gas.T > T1_peak) {
      T1_peak = c1.gas.T;
      x_at_T1_peak = c1.gas.x;
    }

    update(control, state.im.p, dt);

    state = next;
    for (int j = 0; j < z; ++j) state.cyl[j].V = end_angle[j].here.V;
    ++result.steps;
    fine += parts;
  }

  result.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::sort(result.trace.begin(), result.trace.end(),
            [](const Sample& a, const Sample& b) { return a.angle < b.angle; });
}

}  // namespace

RunResult run_engine(const EngineConfig& config, const Library& lib, const CycleReport& report) {
  RunResult result;
  Engine engine(config, lib, result);
  engine.run(report);
  return result;
}

}  // namespace ec::model
