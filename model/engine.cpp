#include "model/engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "model/compressor.h"
#include "model/controller.h"
#include "model/crank_table.h"
#include "model/cycle_figures.h"
#include "model/cycle_sums.h"
#include "model/cylinder.h"
#include "model/gas.h"
#include "model/geometry.h"
#include "model/run_directory.h"
#include "model/settle.h"
#include "model/start_state.h"
#include "model/step_plan.h"
#include "model/stepper.h"
#include "model/trace.h"
#include "model/validity.h"
#include "model/valve_timing.h"

namespace ec::model {

namespace {

// The first engine angle of a run: cylinder 1 at BDC before compression.
constexpr double theta0 = 360.0;

// Energy the fuel brings in per kg: the enthalpy that makes burning at
// 298.15 K and constant pressure release exactly the lower heating value,
// e_f = (1 + 1/fs) h(298.15, x=1) - h(298.15, x=0)/fs + LHV,
// in the property scale of the chosen mode.
double fuel_entry_energy(const GasContext& gk, const FuelFigures& fuel) {
  const double fs = fuel.fs;
  const double h_air_ref = props(gk, 1e5, 298.15, 0, gk.mode).h;
  const double h_burnt_ref = props(gk, 1e5, 298.15, 1, gk.mode).h;
  return (1 + 1 / fs) * h_burnt_ref - h_air_ref / fs + fuel.lhv;
}

class Engine {
 public:
  Engine(const EngineConfig& c, const Library& lib, RunResult& result);
  void run(const CycleReport& report);

 private:
  void read_data_files();
  void set_up(const GasContext& gk);
  const Cylinder& cylinder_1() const;
  void collect_burn(double theta1);
  // Closes the cycle; true when the run stops there.
  bool end_cycle(const Trackers& trackers, const CycleReport& report);

  const EngineConfig& c;
  const Library& lib;
  RunResult& result;
  Geometry geo;
  ValveScan intake_scan, exhaust_scan;
  CrankTable crank;
  Stepper stepper;
  FigureSetup figure_setup;
  // Fine steps per step from each fine-grid angle of the cycle (counted
  // from the start angle): coarse steps only while every valve is shut.
  std::vector<int> step_parts;
  long steps_per_cycle = 0;

  RunTotals totals;
  CycleSums sums;
  double mass_at_cycle_start = 0;
  std::size_t last_jump_cycle = 0;  // cycle at whose end the shaft speed last jumped
  // Cylinder 1's burn, collected from its angle 180 to 180 of the next cycle.
  std::vector<double> burn_angle, burn_heat;
  Burn last_burn;
  std::vector<Sample> trace;
};

Engine::Engine(const EngineConfig& config, const Library& library, RunResult& r)
    : c(config), lib(library), result(r) {
  result.fuel = fuel_figures(c);
  result.combustion = combustion_setup(c);
  const GasContext gk{&lib, double(c.gas_mode), result.fuel.fs};
  geo = geometry(c);
  steps_per_cycle = std::lround(720.0 / c.crank_step);
  read_data_files();
  set_up(gk);
  stepper.cyls = cylinders(c);
  const StartValues start = start_values(c, geo, result.fuel.lhv, result.map ? &*result.map : nullptr);
  stepper.state = start_state(gk, c, geo, stepper.cyls, start, theta0);
  stepper.T2 = c.ambient_temperature + 80;
  set_step(stepper, 1);
  crank = crank_table(geo, intake_scan, exhaust_scan, c.crank_step);
  step_parts = step_plan(c, crank, stepper.cyls, theta0);
  mass_at_cycle_start = total_mass(stepper.state);
  trace.reserve(steps_per_cycle);
}

// The library reads each scan at its first call; the host then reads the
// scan windows to call only the shifts that can fall inside.
void Engine::read_data_files() {
  decltype(lib.kvo_valai)::In first{};
  first[EC_IN(kvo_valai, "phi")] = 0;
  lib.kvo_valai(first);
  lib.kvo_valae(first);
  intake_scan = valve_scan(lib.kvo_valai, "ITVSCAN.dat");
  exhaust_scan = valve_scan(lib.kvo_valae, "EXVSCAN.dat");
  result.map = working_directory_compressor_map();
}

void Engine::set_up(const GasContext& gk) {
  const CompressorMap* map = result.map ? &*result.map : nullptr;
  const Props ambient = props(gk, c.ambient_pressure, c.ambient_temperature, 0, gk.mode);
  StepSetup& k = stepper.setup;
  k.config = &c;
  k.gk = gk;
  k.wos = woschni_setup(c, geo);
  k.crank_deg_per_s = 6 * c.speed_rpm;
  k.lhv = result.fuel.lhv;
  k.e_fuel = fuel_entry_energy(gk, result.fuel);
  const double fuel_mass = c.fuel_mass_mg * 1e-6;
  k.hr = {&lib, &c, result.combustion, 2 * std::numbers::pi * c.speed_rpm / 60, fuel_mass * result.fuel.lhv};
  k.comp = {c.ambient_pressure, c.ambient_temperature, c.cooler_effectiveness, c.coolant_temperature, map};
  k.turb = {c.ambient_pressure, c.ambient_temperature, c.turbine_radius, ambient.h};
  k.shaft = {c.turbo_mode, c.turbo_inertia, c.turbo_mechanical_efficiency, c.boost_pressure};
  stepper.control = boost_controller(c);

  FigureSetup& f = figure_setup;
  f.config = &c;
  f.lib = &lib;
  f.gk = gk;
  f.geo = geo;
  f.fuel = result.fuel;
  f.limits = validity_limits(c, map);
  f.ambient = ambient;
  f.e_fuel = k.e_fuel;
  f.fuel_mass = fuel_mass;
  f.crank_deg_per_s = k.crank_deg_per_s;
  result.turbo_speed_limit_rpm = f.limits.turbo_speed_max_rpm;
}

const Cylinder& Engine::cylinder_1() const {
  const auto& cyls = stepper.cyls;
  return *std::find_if(cyls.begin(), cyls.end(), [](const Cylinder& y) { return y.number == 1; });
}

// Cylinder 1's burn runs from its angle 180 to 180 of the next cycle.
void Engine::collect_burn(double theta1) {
  const double burn_angle_now = theta1 < 180 ? theta1 + 720 : theta1;
  if (!burn_angle.empty() && burn_angle_now < burn_angle.back()) {
    last_burn = burn_angles(burn_angle, burn_heat);
    burn_angle.clear();
    burn_heat.clear();
  }
  burn_angle.push_back(burn_angle_now);
  burn_heat.push_back(totals.heat1);
}

bool Engine::end_cycle(const Trackers& trackers, const CycleReport& report) {
  CycleEnd end;
  end.cycle = static_cast<int>(result.cycles.size()) + 1;
  end.trackers = trackers;
  end.burn = last_burn;
  const double mass_now = total_mass(stepper.state);
  end.mass_change = mass_now - mass_at_cycle_start;
  mass_at_cycle_start = mass_now;
  end.x_exhaust = stepper.state.em.x;
  end.controller_saturated = stepper.control.saturated;
  result.cycles.push_back(cycle_figures(figure_setup, sums, end));
  result.trace.swap(trace);
  trace.clear();
  if (report) report(result.cycles.back());
  // the settle and limit-cycle tests read only cycles after the last jump of the shaft speed
  const std::size_t cycles = result.cycles.size();
  const bool clean = cycles >= last_jump_cycle + settle_run + 1;
  if (clean && settled(result.cycles, c.settle_tolerance)) {
    result.settled = true;
    return true;
  }
  if (const int period = clean ? limit_cycle_period(result.cycles, c.settle_tolerance) : 0; period > 0) {
    result.limit_cycle_period = period;
    return true;
  }
  if (static_cast<int>(cycles) >= c.max_cycles) return true;
  if (clean && c.turbo_mode == TurboMode::free) {
    if (const double jump = shaft_speed_jump(result.cycles); jump != 0) {
      stepper.state.omega += jump * std::numbers::pi / 30;
      last_jump_cycle = cycles;
    }
  }
  sums = CycleSums{};
  return false;
}

void Engine::run(const CycleReport& report) {
  start_stepper(stepper, theta0);
  const auto start = std::chrono::steady_clock::now();
  long fine = 0;  // fine steps from the start
  for (long step = 0;; ++step) {
    const double theta_engine = theta0 + fine * c.crank_step;
    const int parts = step_parts[fine % steps_per_cycle];
    set_step(stepper, parts);
    if (!evaluate_state(stepper)) {
      result.error = divergence_message(stepper, result.cycles.size() + 1, theta_engine);
      break;
    }
    for (int j = 0; j < c.cylinders; ++j) stepper.cyls[j].gas = stepper.state.cyl[j];

    // Cycle trackers and cylinder 1's burn, fed with the state at this angle.
    const Cylinder& c1 = cylinder_1();
    const double theta1 = local_angle(theta_engine, c1.offset);
    const Trackers trackers = track(lib, step, theta_engine, theta1, c1.gas, totals);
    collect_burn(theta1);
    if (fine > 0 && fine % steps_per_cycle == 0 && end_cycle(trackers, report)) break;

    StageAngles start_angle{}, end_angle{};
    stage_angles(stepper, crank, theta_engine, start_angle, end_angle);
    // Woschni reference at intake valve closing, from the state at this angle.
    for (int j = 0; j < c.cylinders; ++j) note_intake(stepper.cyls[j], start_angle[j].here.area_in > 0);

    const StepOutcome o = take_step(stepper, start_angle, end_angle, sums.books, totals);
    // Trace and cycle means, of the state at this angle.
    const Sample sample = trace_sample(c, theta1, c1, stepper.state, o, stepper.control);
    trace.push_back(sample);
    add_step(sums, c, stepper.state, c1, o, sample, stepper.T2, parts);
    advance(stepper, o, end_angle);
    ++result.steps;
    fine += parts;
  }
  result.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sort_by_angle(result.trace);
}

}  // namespace

RunResult run_engine(const EngineConfig& config, const Library& lib, const CycleReport& report) {
  RunResult result;
  Engine engine(config, lib, result);
  engine.run(report);
  return result;
}

}  // namespace ec::model
