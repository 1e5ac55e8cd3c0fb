#include "model/engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <numbers>

#include "model/compressor.h"
#include "model/controller.h"
#include "model/crank_table.h"
#include "model/cycle_figures.h"
#include "model/cycle_sums.h"
#include "model/cylinder.h"
#include "model/egr.h"
#include "model/error.h"
#include "model/gas.h"
#include "model/gas_path.h"
#include "model/geometry.h"
#include "model/nox.h"
#include "model/run_directory.h"
#include "model/settle.h"
#include "model/start_state.h"
#include "model/step_plan.h"
#include "model/stepper.h"
#include "model/timing.h"
#include "model/trace.h"
#include "model/validity.h"
#include "model/valve_timing.h"
#include "model/units.h"

namespace ec::model {

namespace {

// The first engine angle of a run: cylinder 1 at BDC before compression.
constexpr double theta0 = 360.0;

// Energy the fuel brings in per kg: the enthalpy that makes burning at
// 298.15 K and constant pressure release exactly the lower heating value,
// e_f = (1 + 1/fs) h(298.15, x=1) - h(298.15, x=0)/fs + LHV,
// in the property scale of the chosen mode.
double fuel_entry_energy(const GasContext& gas_context, const FuelFigures& fuel) {
  const double fs = fuel.fs;
  const double h_air_ref = props(gas_context, 1e5, 298.15, 0, gas_context.mode).h;
  const double h_burnt_ref = props(gas_context, 1e5, 298.15, 1, gas_context.mode).h;
  return (1 + 1 / fs) * h_burnt_ref - h_air_ref / fs + fuel.lhv;
}

class Engine {
 public:
  Engine(const EngineConfig& c, const Library& lib, RunResult& result, const Drive* drive = nullptr);
  void run(const CycleReport& report);
  void record_zone(const ZoneRecorder* r) { zone_recorder = r; }

 private:
  void read_data_files();
  void set_up(const GasContext& gas_context);
  const Cylinder& cylinder_1() const;
  void collect_burn(double theta1);
  void follow_burnt_zone(double theta1, double dt);
  void take_injection_starts(double theta_engine);
  void set_losses(const GasPathLosses& l);
  GasPathLosses first_losses(const StartValues& start) const;
  GasPathLosses cycle_losses(const CycleFigures& f) const;
  void update_egr_loop(const CycleFigures& f);
  void set_speed(double rpm);
  void inject(double theta_engine, double cycle_angle);
  bool end_drive_cycle();
  // Closes the cycle; true when the run stops there.
  bool end_cycle(const Trackers& trackers, const CycleReport& report);

  EngineConfig c;  // a copy: a driven run moves its speed and fuel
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
  // Cylinder 1's burn, collected from its angle 180 to 180 of the next cycle,
  // with its peak pressure and the start of injection it had.
  std::vector<double> burn_angle, burn_heat;
  double burn_p_max = 0;
  Burn last_burn;
  double last_burn_soi = 0;
  int burns_seen = 0;
  TimingControl timing;
  // Cylinder 1's burnt zone for the NO model, armed at its angle 180 and
  // read at exhaust valve opening; the NO of its last burn.
  nox::BurntZone zone;
  nox::Result last_nox;
  const ZoneRecorder* zone_recorder = nullptr;
  GasPathLosses losses;
  std::vector<Sample> trace;
  // A driven run: the drive, whether it has started, the time run so far
  // and at the drive's start, s, and the fuel injected in this cycle.
  const Drive* drive = nullptr;
  bool driving = false;
  double run_time = 0, drive_start = 0;
  std::map<int, std::pair<double, int>> cycle_fuel;  // per cycle: kg injected for its burns, and their count
  std::chrono::steady_clock::time_point drive_clock;  // when the drive started
};

Engine::Engine(const EngineConfig& config, const Library& library, RunResult& r, const Drive* d)
    : c(config), lib(library), result(r), drive(d) {
  result.fuel = fuel_figures(c);
  result.combustion = combustion_setup(c);
  const GasContext gas_context{&lib, double(c.gas_mode), result.fuel.fs};
  geo = geometry(c);
  steps_per_cycle = std::lround(720.0 / c.crank_step);
  read_data_files();
  set_up(gas_context);
  stepper.cyls = cylinders(c);
  for (Cylinder& cyl : stepper.cyls) {
    cyl.release_energy = stepper.setup.heat_release.Q;
    cyl.combustion = result.combustion;
  }
  timing = timing_control(c);
  for (Cylinder& cyl : stepper.cyls) cyl.injection_start = timing.soi;
  last_burn_soi = timing.soi;
  const StartValues start = start_values(c, geo, result.fuel.lhv, result.map ? &*result.map : nullptr);
  stepper.state = start_state(gas_context, c, geo, stepper.cyls, start, theta0);
  stepper.T_delivery = c.ambient_temperature + 80;
  set_step(stepper, 1);
  set_losses(first_losses(start));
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
  result.map = with_context("cannot read the compressor map: ", [] { return working_directory_compressor_map(); });
  MeasuredMaps measured = working_directory_measured_maps();
  result.measured_flow_lines = std::move(measured.flow);
  result.measured_efficiency_lines = std::move(measured.efficiency);
}

void Engine::set_up(const GasContext& gas_context) {
  const CompressorMap* map = result.map ? &*result.map : nullptr;
  const Props ambient = props(gas_context, c.ambient_pressure, c.ambient_temperature, 0, gas_context.mode);
  StepSetup& k = stepper.setup;
  k.config = &c;
  k.gas_context = gas_context;
  k.heat_transfer = woschni_setup(c, geo);
  k.wall = wall_setup(c, geo);
  k.crank_deg_per_s = crank_deg_per_s(c.speed_rpm);
  k.lhv = result.fuel.lhv;
  k.released_per_kg = c.combustion_efficiency * result.fuel.lhv;
  k.e_fuel = fuel_entry_energy(gas_context, result.fuel);
  const double fuel_mass = c.fuel_mass_mg * 1e-6;
  // the heat release spreads Q = eta_c m_f LHV, the heat the combustion releases
  k.heat_release = {&lib, &c, result.combustion, rad_per_s(c.speed_rpm), fuel_mass * k.released_per_kg};
  const Props ambient0 = props(gas_context, c.ambient_pressure, c.ambient_temperature, 0, 0);
  k.comp = {c.ambient_pressure, c.ambient_temperature, c.ambient_pressure, 0, ambient0.h, ambient0.kappa,
            c.cooler_effectiveness, c.coolant_temperature, map};
  k.turb = {c.ambient_pressure, c.ambient_temperature, c.turbine_radius, ambient.h};
  k.shaft = {c.turbo_mode, c.turbo_inertia, c.turbo_mechanical_efficiency, c.boost_pressure};
  stepper.control = boost_controller(c);

  FigureSetup& f = figure_setup;
  f.config = &c;
  f.lib = &lib;
  f.gas_context = gas_context;
  f.geo = geo;
  f.fuel = result.fuel;
  f.limits = validity_limits(c, map);
  f.ambient = ambient;
  f.e_fuel = k.e_fuel;
  f.fuel_mass = fuel_mass;
  f.crank_deg_per_s = k.crank_deg_per_s;
  f.zone = {&lib, gas_context, c.fuel_C, c.fuel_H, c.fuel_O, c.fuel_N, c.air_N2_per_O2, c.air_Ar_per_O2,
            c.nox_burnt_zone_phi, c.nox_rate_scale, k.e_fuel - (k.lhv - k.released_per_kg), k.released_per_kg,
            c.nox_mixing_deg / k.crank_deg_per_s};
  stepper.egr = egr_start(c);
  result.turbo_speed_limit_rpm = f.limits.turbo_speed_max_rpm;
}

const Cylinder& Engine::cylinder_1() const {
  const auto& cyls = stepper.cyls;
  return *std::find_if(cyls.begin(), cyls.end(), [](const Cylinder& y) { return y.number == 1; });
}

// Cylinder 1's burn runs from its angle 180 to 180 of the next cycle. At
// its end the CA50 controller reads it and sets the next start of injection.
void Engine::collect_burn(double theta1) {
  const double burn_angle_now = theta1 < 180 ? theta1 + 720 : theta1;
  if (!burn_angle.empty() && burn_angle_now < burn_angle.back()) {
    last_burn = burn_angles(burn_angle, burn_heat);
    const Cylinder& c1 = cylinder_1();
    last_burn_soi = c1.injection_start;
    const bool ignited = !c1.ignition_failed && last_burn.total > 0;
    // the first burn starts from the guessed state, past its start of injection
    if (++burns_seen > 1) {
      update_timing(timing, {last_burn.ca50, burn_p_max, ignited, c1.delay_capped || c1.delay_reversed});
    }
    burn_angle.clear();
    burn_heat.clear();
    burn_p_max = 0;
  }
  burn_angle.push_back(burn_angle_now);
  burn_heat.push_back(totals.heat1);
  burn_p_max = std::max(burn_p_max, cylinder_1().gas.p);
}

// The burnt zone is armed at cylinder 1's angle 180, follows its gas and
// release through the burn and gives the burn's NO as the exhaust valve
// opens.
void Engine::follow_burnt_zone(double theta1, double dt) {
  const Gas& g = cylinder_1().gas;
  ZoneInput in{g, totals.heat1, dt};
  if (!zone.armed && theta1 >= injection_latch_angle && theta1 < 300) {
    zone = nox::armed_zone(totals.heat1);
    in.armed = true;
  }
  nox::follow(zone, figure_setup.zone, g, totals.heat1, dt);
  if (zone.armed && theta1 > 360 && at(crank, theta1).area_ex > 0) {
    last_nox = nox::finish(zone, figure_setup.zone, g);
    zone = {};
    in.finished = true;
  }
  if (zone_recorder && *zone_recorder) (*zone_recorder)(figure_setup.zone, in);
}

// Each cylinder takes the present start of injection in the step that
// reaches its angle 180, long before its start and after its last burn.
void Engine::take_injection_starts(double theta_engine) {
  for (Cylinder& cyl : stepper.cyls) {
    const double th = local_angle(theta_engine, cyl.offset);
    if (th <= injection_latch_angle && th + stepper.step_deg > injection_latch_angle) {
      // a driven run without the CA50 controller reads its timing table at the present demand
      if (driving && !timing.active && !c.injection_timing_table.empty()) {
        timing.soi = table_injection_start(c.injection_timing_table, c.speed_rpm,
                                           std::max(0.0, drive->fuel_mg(run_time - drive_start)));
      }
      cyl.injection_start = timing.soi;
      cyl.ignition_failed = cyl.delay_capped = cyl.delay_reversed = false;
    }
  }
}

void Engine::set_losses(const GasPathLosses& l) {
  losses = l;
  stepper.setup.comp.p_inlet = c.ambient_pressure - l.air_filter;
  stepper.setup.comp.cooler_drop = l.cooler;
  stepper.setup.turb.p_outlet = c.ambient_pressure + l.aftertreatment;
}

// Before the first cycle: the flow of the cylinders filled at the start
// state of the intake plenum with a volumetric efficiency of 0.9,
// mdot = 0.9 rho_im z V_d n / 120, and the exhaust at its start temperature.
GasPathLosses Engine::first_losses(const StartValues& start) const {
  const GasContext& gas_context = stepper.setup.gas_context;
  const double R_air = props(gas_context, c.ambient_pressure, c.ambient_temperature, 0, gas_context.mode).R;
  const double rho_im = start.p_intake / (R_air * start.T_intake);
  const double mdot = 0.9 * rho_im * c.cylinders * geo.displacement * cycles_per_s(c.speed_rpm);
  GasPathFlows f;
  f.mdot_air = mdot;
  f.mdot_exhaust = mdot + c.cylinders * c.fuel_mass_mg * 1e-6 * cycles_per_s(c.speed_rpm);
  f.rho_inlet = c.ambient_pressure / (R_air * c.ambient_temperature);
  f.rho_charge = rho_im;
  f.rho_exhaust = c.ambient_pressure / (R_air * 0.85 * start.T_exhaust);
  return gas_path_losses(c, f);
}

// From the cycle's mean flows and the densities at the filter (ambient),
// the cooler outlet (intake plenum) and the turbine outlet.
GasPathLosses Engine::cycle_losses(const CycleFigures& f) const {
  const GasContext& gas_context = stepper.setup.gas_context;
  const double R_air = props(gas_context, c.ambient_pressure, c.ambient_temperature, 0, gas_context.mode).R;
  const double x_em = stepper.state.em.x;
  const double p_out = c.ambient_pressure + losses.aftertreatment;
  const double T_out = f.turbine_T_out > 0 ? f.turbine_T_out : f.T_exhaust;
  GasPathFlows g;
  g.mdot_air = f.compressor_mdot;
  g.mdot_exhaust = f.turbine_mdot + f.wastegate_mdot;
  g.rho_inlet = c.ambient_pressure / (R_air * c.ambient_temperature);
  g.rho_charge = f.boost / (R_air * f.T_intake);
  g.rho_exhaust = p_out / (props(gas_context, p_out, T_out, x_em, gas_context.mode).R * T_out);
  return gas_path_losses(c, g);
}

// The EGR valve's next opening and the cooler's drop at this cycle's mean
// flow and the density at the cooler outlet, rho = p_em / (R T_cooled).
void Engine::update_egr_loop(const CycleFigures& f) {
  if (!egr_fitted(c)) return;
  const GasContext& gas_context = stepper.setup.gas_context;
  const double T_cooled = f.T_exhaust - c.egr_cooler_effectiveness * (f.T_exhaust - c.egr_coolant_temperature);
  const double R = props(gas_context, f.p_exhaust, T_cooled, stepper.state.em.x, gas_context.mode).R;
  const double rho = f.p_exhaust / (R * T_cooled);
  update_egr(stepper.egr, c, f.egr_rate, f.egr_mdot, rho);
}

// The crank at the imposed speed: the step's duration, the heat release's
// crank speed, Woschni's mean piston speed, the figures' time base and the
// boost controller's target and filter follow it.
void Engine::set_speed(double rpm) {
  if (rpm == c.speed_rpm) return;
  c.speed_rpm = rpm;
  StepSetup& k = stepper.setup;
  k.crank_deg_per_s = crank_deg_per_s(rpm);
  k.heat_release.omega = rad_per_s(rpm);
  k.heat_transfer = woschni_setup(c, geo);
  figure_setup.crank_deg_per_s = k.crank_deg_per_s;
  const BoostController fresh = boost_controller(c);
  stepper.control.target = fresh.target;
  stepper.control.filter_time = fresh.filter_time;
}

// In the step that reaches a cylinder's start of injection, the cylinder
// takes the fuel demanded at that instant, at most what keeps its lambda at
// lambda_min_smoke with the air it trapped at intake valve closing:
//   m_air = m - m_burnt-fuel (1 + 1/fs), m_f <= m_air fs / lambda_min,
// and burns it with the rate shape of that fuel at the present speed.
// A firing belongs to the cycle in which its firing TDC falls (cylinder 1
// injects at the end of the cycle before: its cycles run from its TDC).
// `cycle_angle`: deg of the engine from the present cycle's start.
void Engine::inject(double theta_engine, double cycle_angle) {
  const double fs = result.fuel.fs;
  for (Cylinder& cyl : stepper.cyls) {
    const double th = local_angle(theta_engine, cyl.offset);
    const double soi = cyl.injection_start;
    if (!(th < soi && th + stepper.step_deg >= soi)) continue;
    Firing f;
    f.cycle = static_cast<int>(result.cycles.size()) + 1 + static_cast<int>(std::floor((cycle_angle + 360 - th) / 720));
    f.cylinder = cyl.number;
    f.time = run_time + (soi - th) / stepper.setup.crank_deg_per_s - drive_start;
    f.speed_rpm = c.speed_rpm;
    f.demanded_mg = std::max(0.0, drive->fuel_mg(f.time));
    f.trapped_air = std::max(0.0, cyl.m_ivc - cyl.mf_ivc * (1 + 1 / fs));
    f.injected_mg = std::min(f.demanded_mg, f.trapped_air * fs / c.lambda_min_smoke * 1e6);
    f.lambda = f.injected_mg > 0 ? f.trapped_air * fs / (f.injected_mg * 1e-6) : 0;
    f.injection_start = soi;
    EngineConfig at = c;
    at.fuel_mass_mg = f.injected_mg;
    at.injection_start = soi;
    cyl.release_energy = f.injected_mg * 1e-6 * stepper.setup.released_per_kg;
    cyl.combustion = combustion_setup(at);
    cycle_fuel[f.cycle].first += f.injected_mg * 1e-6;
    ++cycle_fuel[f.cycle].second;
    result.firings.push_back(f);
  }
}

// A cycle of the drive: true once the drive's time has run out.
bool Engine::end_drive_cycle() {
  sums = CycleSums{};
  cycle_fuel.erase(static_cast<int>(result.cycles.size()));
  return run_time - drive_start >= drive->duration - 1e-9;
}

bool Engine::end_cycle(const Trackers& trackers, const CycleReport& report) {
  // the figures' fuel: the mean fuel injected per cylinder for this cycle's burns
  if (const auto f = cycle_fuel.find(static_cast<int>(result.cycles.size()) + 1); driving && f != cycle_fuel.end()) {
    figure_setup.fuel_mass = f->second.first / f->second.second;
  }
  CycleEnd end;
  end.cycle = static_cast<int>(result.cycles.size()) + 1;
  end.trackers = trackers;
  end.burn = last_burn;
  const double mass_now = total_mass(stepper.state);
  end.mass_change = mass_now - mass_at_cycle_start;
  mass_at_cycle_start = mass_now;
  end.x_exhaust = stepper.state.em.x;
  end.controller_saturated = stepper.control.saturated;
  end.injection_start = last_burn_soi;
  end.timing_pressure_limited = timing.pressure_limited;
  end.timing_ignition_limited = timing.ignition_limited;
  end.losses = losses;
  end.egr = stepper.egr;
  end.nox = last_nox;
  result.cycles.push_back(cycle_figures(figure_setup, sums, end));
  update_egr_loop(result.cycles.back());
  set_losses(cycle_losses(result.cycles.back()));
  result.trace.swap(trace);
  trace.clear();
  if (report) report(result.cycles.back());
  result.cycle_end_time.push_back(run_time);
  if (driving) return end_drive_cycle();
  // the settle and limit-cycle tests read only cycles after the last jump of the shaft speed
  const std::size_t cycles = result.cycles.size();
  const bool clean = cycles >= last_jump_cycle + settle_run + 1;
  if (clean && settled(result.cycles, c.settle_tolerance)) {
    result.settled = true;
    if (!drive) return true;
    driving = true;
    drive_start = run_time;
    drive_clock = std::chrono::steady_clock::now();
    result.settle_cycles = static_cast<int>(cycles);
    return end_drive_cycle();
  }
  if (const int period = clean ? limit_cycle_period(result.cycles, c.settle_tolerance) : 0; period > 0) {
    result.limit_cycle_period = period;
    return true;
  }
  if (static_cast<int>(cycles) >= c.max_cycles) return true;
  if (clean && c.turbo_mode == TurboMode::free) {
    if (const double jump = shaft_speed_jump(result.cycles); jump != 0) {
      stepper.state.omega += rad_per_s(jump);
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
  double last_dt = 0;  // s of the last step
  for (long step = 0;; ++step) {
    const double theta_engine = theta0 + fine * c.crank_step;
    const int parts = step_parts[fine % steps_per_cycle];
    if (driving) set_speed(drive->speed_rpm(run_time - drive_start));
    set_step(stepper, parts);
    if (!evaluate_state(stepper)) throw Error(divergence_message(stepper, result.cycles.size() + 1, theta_engine));
    for (int j = 0; j < c.cylinders; ++j) stepper.cyls[j].gas = stepper.state.cyl[j];

    // Cycle trackers and cylinder 1's burn, fed with the state at this angle.
    const Cylinder& c1 = cylinder_1();
    const double theta1 = local_angle(theta_engine, c1.offset);
    const Trackers trackers = track(lib, step, theta_engine, theta1, c1.gas, totals);
    collect_burn(theta1);
    follow_burnt_zone(theta1, last_dt);
    if (fine > 0 && fine % steps_per_cycle == 0 && end_cycle(trackers, report)) break;

    take_injection_starts(theta_engine);
    if (driving) inject(theta_engine, static_cast<double>(fine % steps_per_cycle) * c.crank_step);
    StageAngles start_angle{}, end_angle{};
    stage_angles(stepper, crank, theta_engine, start_angle, end_angle);
    // Woschni reference at intake valve closing, from the state at this angle.
    for (int j = 0; j < c.cylinders; ++j) note_intake(stepper.cyls[j], start_angle[j].here.area_in > 0);

    const StepOutcome o = take_step(stepper, start_angle, end_angle, sums.books, totals);
    // Trace and cycle means, of the state at this angle.
    Sample sample = trace_sample(c, theta_engine, stepper.cyls, stepper.state, o, stepper.control);
    if (zone.active) {
      sample.T_burnt = zone.T;
      sample.y_no_burnt = zone.y_no;
    }
    trace.push_back(sample);
    if (driving && drive->keep_trace) result.drive_trace.push_back({run_time - drive_start, c.speed_rpm, sample});
    add_step(sums, stepper.state, c1, o, sample, stepper.T_delivery, parts);
    advance(stepper, o, end_angle);
    run_time += stepper.dt;
    last_dt = stepper.dt;
    ++result.steps;
    fine += parts;
  }
  result.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sort_by_angle(result.trace);
  for (double& t : result.cycle_end_time) t -= drive_start;
  if (driving) {
    result.drive_wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - drive_clock).count();
  }
}

}  // namespace

namespace {

// An engine whose cylinders have no instance of the library to hold their
// heat-release records cannot run.
void check_instances(const EngineConfig& c, const Library& lib) {
  const int needed = instances_needed(c.cylinders, c.combustion == Combustion::rohr);
  if (lib.instances() >= needed) return;
  throw Error(std::to_string(c.cylinders) + " cylinders need " + std::to_string(needed) +
              " instances of the library for kvo_rohr's records, " + std::to_string(lib.instances()) + " loaded");
}

}  // namespace

RunResult run_engine(const EngineConfig& config, const Library& lib, const CycleReport& report,
                     const ZoneRecorder& record) {
  check_instances(config, lib);
  RunResult result;
  Engine engine(config, lib, result);
  engine.record_zone(&record);
  engine.run(report);
  return result;
}

RunResult run_driven(const EngineConfig& config, const Library& lib, const Drive& drive, const CycleReport& report) {
  EngineConfig start = config;
  start.speed_rpm = drive.speed_rpm(0);
  start.fuel_mass_mg = std::max(0.0, drive.fuel_mg(0));
  check_instances(config, lib);
  RunResult result;
  Engine engine(start, lib, result, &drive);
  engine.run(report);
  return result;
}

}  // namespace ec::model
