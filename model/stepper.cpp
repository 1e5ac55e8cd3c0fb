#include "model/stepper.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "model/restriction.h"
#include "model/valve_step.h"

namespace ec::model {

namespace {

// The charge's slopes along the crank over the last step, worked out only
// where an ignition needs them.
struct ChargeSlopes {
  double p0 = 0, T0 = 0, span = 0;  // the charge at the last step's start, and the angle since
  // dln(p)/dtheta and dT/dtheta of the charge now, 1/deg and K/deg
  double dlnp(const Gas& g) const { return span > 0 && p0 > 0 ? std::log(g.p / p0) / span : 0; }
  double dT(const Gas& g) const { return span > 0 && p0 > 0 ? (g.T - T0) / span : 0; }
};

// The heat release leaves waiting at the start of injection: for the
// ignition delay when the charge is hot and dense enough, or for finished
// (no combustion this cycle) when it is not. A delay at the cap does not
// follow the charge: the burn then starts where the cap puts it.
// The slopes are those of the charge over the last step.
void note_ignition(Cylinder& cyl, const Release& r, double theta, const ChargeSlopes& slope, IgnitionEvents& e) {
  const bool left_waiting = cyl.release_phase == phase_waiting && r.phase != phase_waiting;
  cyl.release_phase = r.phase;
  if (!left_waiting) return;
  double delay = r.soc - cyl.injection_start;
  if (delay < 0) delay += 720;
  cyl.ignition_failed = r.phase == phase_finished;
  cyl.delay_capped = !cyl.ignition_failed && delay >= ignition_delay_cap_deg - 1e-9;
  cyl.delay_reversed = !cyl.ignition_failed && !cyl.delay_capped &&
                       combustion_start_slope(delay, cyl.gas.T, slope.dlnp(cyl.gas), slope.dT(cyl.gas)) < 0;
  if (cyl.ignition_failed) {
    ++e.no_ignition;
  } else if (cyl.delay_capped) {
    ++e.delay_capped;
  } else if (cyl.delay_reversed) {
    ++e.delay_reversed;
    e.delay = delay;
  } else {
    return;
  }
  e.angle = theta;
  e.p = cyl.gas.p;
  e.T = cyl.gas.T;
}

void release_over_step(Stepper& s, const StageAngles& angle, IgnitionEvents& events) {
  const EngineConfig& c = *s.setup.config;
  for (int j = 0; j < c.cylinders; ++j) {
    Cylinder& cyl = s.cyls[j];
    const double th = angle[j].theta;
    const double soi = cyl.injection_start;
    const ChargeSlopes slope{cyl.p_last, cyl.T_last, th - cyl.theta_last};
    cyl.p_last = cyl.gas.p;
    cyl.T_last = cyl.gas.T;
    cyl.theta_last = th;
    if (th + s.step_deg < soi) s.burn_seen[j] = s.burn_over[j] = false;
    const bool burning = th + s.step_deg >= soi && !s.burn_over[j];
    const int parts = burning ? std::max(1, static_cast<int>(std::ceil(s.step_deg / 0.125 - 1e-9))) : 1;
    const HeatReleaseCall call = with_cylinder(s.setup.heat_release, cyl.release_energy, cyl.combustion);
    double last = s.release_start[j], sum = 0;
    for (int k = 1; k <= parts; ++k) {
      const double theta = th + s.step_deg * k / parts;
      const Release r = release_rate(call, cyl.heat_release, cyl.number, soi, theta, cyl.gas.p, cyl.gas.T);
      note_ignition(cyl, r, theta, slope, events);
      sum += 0.5 * (last + r.rate);
      last = r.rate;
      if (r.rate > 0) s.burn_seen[j] = true;
      // a rate seen again (a gap between Wiebe components) resumes the parts from the next step
      s.burn_over[j] = r.phase == phase_finished || (s.burn_seen[j] && r.rate == 0);
    }
    s.release_mean[j] = sum / parts;
    s.release_end[j] = last;  // the rate at the start of the next step
  }
}

bool valve_flows_at_step_end(const EngineConfig& c) {
  return c.integrator == Integrator::heun && c.valve_flows == ValveFlowScheme::step_end;
}

// A cylinder's valve flows at one stage. Solved at the step's end, a valve
// is the cylinder's only open one when the other is shut at this stage and,
// for the corrector, at the step's start (`first`).
ValveFlows valve_flows(const Stepper& s, const State& st, const AngleData& a, int j, double dp_piston,
                       const Derivative* first) {
  const GasContext& k = s.setup.gas_context;
  const Gas& g = st.cyl[j];
  const Gas& em = s.cyls[j].manifold == 1 ? st.em2 : st.em;
  ValveFlows v;
  if (!valve_flows_at_step_end(*s.setup.config)) {
    v.in = restriction_flow(k, st.im, g, a.area_in, s.dt, 0, dp_piston);
    v.ex = restriction_flow(k, g, em, a.area_ex, s.dt, dp_piston, 0);
    return v;
  }
  const bool in_alone = a.area_ex <= 0 && (!first || first->flows[j].area_ex <= 0);
  const bool ex_alone = a.area_in <= 0 && (!first || first->flows[j].area_in <= 0);
  v.in = valve_stage_flow(k, st.im, g, a.area_in, s.dt, 0, dp_piston, in_alone, v.in_limit);
  v.ex = valve_stage_flow(k, g, em, a.area_ex, s.dt, dp_piston, 0, ex_alone, v.ex_limit);
  return v;
}

// Valve flows, heat release, wall heat and piston work of cylinder j.
// `first`: the rates at the step's start, when these are the corrector's.
void cylinder_rates(Stepper& s, const State& st, const StageAngle& angle, int j, Derivative& d,
                    const Derivative* first) {
  const StepSetup& k = s.setup;
  const EngineConfig& c = *k.config;
  Cylinder& cyl = s.cyls[j];
  const Gas& g = st.cyl[j];
  const double th = angle.theta;
  const AngleData& a = angle.here;
  const double a_in = a.area_in, a_ex = a.area_ex;
  d.valves[j] = valve_flows(s, st, a, j, piston_pressure_change(g, angle.V_next), first);
  const Flow& fin = d.valves[j].in;
  const Flow& fex = d.valves[j].ex;
  const bool second = cyl.manifold == 1;
  transfer(d.im, d.cyl[j], fin);
  transfer(d.cyl[j], second ? d.em2 : d.em, fex);
  d.books.H_intake_valves += fin.H;
  d.books.H_exhaust_valves += fex.H;
  const bool closed = a_in <= 0 && a_ex <= 0;

  // Heat release: the fuel enters the charge as burnt gas at the rate
  // mdot_f = dQ/dt / (eta_c LHV) with its energy less the heating value it
  // does not release, dU/dt = (e_f - (1 - eta_c) LHV) mdot_f.
  const double rate = s.release_mean[j];
  const double mdot_burn = rate / k.released_per_kg;
  d.cyl[j].m += mdot_burn;
  d.cyl[j].mf += mdot_burn;
  d.cyl[j].U += k.e_fuel * mdot_burn - (k.lhv - k.released_per_kg) * mdot_burn;
  d.books.m_fuel += mdot_burn;
  d.books.fuel_energy += rate;
  d.books.heat_of(cyl.number) += rate;

  // Wall heat and piston work: Q_w = sum over piston, head and liner of
  // h A_i (T - T_w,i), W = p dV/dt. The first-order scheme takes the exact
  // volume change of its step.
  const bool heun = c.integrator == Integrator::heun;
  const WallHeat q = wall_heat(k.wall, woschni(k.heat_transfer, cyl, g, closed, th), a.liner_area, g.T);
  const double q_wall = q.total();
  const double dV_dt = heun ? a.dV_dtheta * k.crank_deg_per_s : (angle.V_next - g.V) / s.dt;
  const double power = g.p * dV_dt;
  d.cyl[j].U -= q_wall + power;
  d.books.wall_heat += q_wall;
  d.books.wall_heat_piston += q.piston;
  d.books.wall_heat_head += q.head;
  d.books.wall_heat_liner += q.liner;
  d.books.work += power;
  d.books.work_of(cyl.number) += power;

  if (cyl.number == 1) {
    d.books.air_cyl1 += fin.m - fin.mf;
    d.books.heat_cyl1 += rate;
  }
  d.flows[j] = {s.release_start[j] / k.crank_deg_per_s, a_in, a_ex};
}

// The flows of one turbine entry out of its manifold, and their books.
void book_turbine(const TurbinePoint& t, Rates& em, Books& books) {
  em.m -= t.out_of_exhaust.m;
  em.mf -= t.out_of_exhaust.mf;
  em.U -= t.out_of_exhaust.H;
  books.m_turbine += t.mdot_turbine;
  books.m_wastegate += t.mdot_wastegate;
  books.m_exhaust_air += t.mdot_air;
  books.H_turbine_drop += t.enthalpy_drop;
  books.H_turbine_isentropic += t.isentropic_drop;
  books.turbine_bsr_energy += t.isentropic_drop * t.blade_speed_ratio;
  books.turbine_T_out_mass += t.mdot_turbine > 0 ? t.mdot_turbine * t.outlet_temperature : 0;
}

// Compressor, turbine with its bypass, and the shaft between them.
void turbocharger_rates(Stepper& s, const State& st, const Derivative* first, Derivative& d) {
  const StepSetup& k = s.setup;
  const EngineConfig& c = *k.config;
  // Compressor into the intake plenum. The corrector takes the one at the
  // start of the step: over a step the 12 l plenum's pressure and the
  // shaft speed move too little to change its flow (the IMEP and the peak
  // pressure move by less than 0.01 %), and a corrector call with its two
  // property look-ups costs a tenth of the step.
  d.comp = first ? first->comp : compressor(k.gas_context, k.comp, st.im.p, st.omega, s.T_delivery);
  d.im.m += d.comp.into_intake.m;
  d.im.U += d.comp.into_intake.H;
  d.books.m_compressor += d.comp.mdot;
  d.books.cooler_heat += d.comp.cooler_heat;
  d.books.H_compressor_rise += d.comp.mdot * d.comp.dh;
  d.books.H_compressor_isentropic += d.comp.mdot * d.comp.dh_s;

  // Turbine and wastegate out of the exhaust plenum; with two manifolds
  // each feeds one entry of the turbine, with half its area and half the
  // wastegate's.
  const double share = 1.0 / st.manifolds;
  const double area = share * turbine_area_now(c, s.control);
  const double bypass =
      share * (s.control.kind == BoostControl::wastegate ? c.wastegate_area * s.control.position : 0.0);
  d.turb = turbine(k.gas_context, k.turb, st.em, st.omega, area, bypass, s.dt, first ? &first->turb : nullptr);
  book_turbine(d.turb, d.em, d.books);
  double torque = d.turb.torque;
  if (st.manifolds == 2) {
    d.turb2 = turbine(k.gas_context, k.turb, st.em2, st.omega, area, bypass, s.dt, first ? &first->turb2 : nullptr);
    book_turbine(d.turb2, d.em2, d.books);
    torque += d.turb2.torque;
  }

  // Shaft.
  d.books.turbine_work += torque * st.omega;
  d.books.compressor_work += d.comp.torque * st.omega;
  d.domega = shaft_acceleration(k.shaft, st.omega, torque, d.comp.torque, st.im.p);
}

double turbine_flow(const Derivative& d) { return d.turb.mdot_turbine + d.turb2.mdot_turbine; }
double wastegate_flow(const Derivative& d) { return d.turb.mdot_wastegate + d.turb2.mdot_wastegate; }

// Exhaust gas recirculated from the exhaust into the intake plenum; with
// two exhaust manifolds from the first.
void egr_rates(Stepper& s, const State& st, Derivative& d) {
  d.egr = egr_flow(s.setup.gas_context, *s.setup.config, s.egr, st.em, st.im, s.dt);
  const EgrFlow& e = d.egr;
  if (e.into_intake.m == 0) return;
  d.em.m -= e.out_of_exhaust.m;
  d.em.mf -= e.out_of_exhaust.mf;
  d.em.U -= e.out_of_exhaust.H;
  d.im.m += e.into_intake.m;
  d.im.mf += e.into_intake.mf;
  d.im.U += e.into_intake.H;
  d.books.m_egr += e.into_intake.m;
  d.books.mf_egr += e.into_intake.mf;
  d.books.egr_cooler_heat += e.cooler_heat;
}

// `first`: the rates at the start of the step, when these are the corrector's.
Derivative rates(Stepper& s, const State& st, const StageAngles& angle, const Derivative* first = nullptr) {
  Derivative d;
  for (int j = 0; j < s.setup.config->cylinders; ++j) cylinder_rates(s, st, angle[j], j, d, first);
  turbocharger_rates(s, st, first, d);
  egr_rates(s, st, d);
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

// The first-order step from `from` with the rates d1, its books added.
State euler(const Stepper& s, const State& from, const Derivative& d1, Books& books, RunTotals& totals) {
  const double dt = s.dt;
  State next = from;
  apply(next.im, d1.im, nullptr, dt);
  apply(next.em, d1.em, nullptr, dt);
  if (from.manifolds == 2) apply(next.em2, d1.em2, nullptr, dt);
  for (int j = 0; j < from.n; ++j) apply(next.cyl[j], d1.cyl[j], nullptr, dt);
  next.omega = from.omega + dt * d1.domega;
  add(books, d1.books, dt);
  totals.work += dt * d1.books.work;
  totals.air += dt * d1.books.air_cyl1;
  totals.heat1 += dt * d1.books.heat_cyl1;
  return next;
}

// Heun's predictor and corrector; the predictor alone when it leaves the
// gas range.
void heun(Stepper& s, const StageAngles& start, const StageAngles& end, const Derivative& d1, Books& books,
          RunTotals& totals, StepOutcome& o) {
  const double dt = s.dt;
  const int z = s.state.n;
  const GasContext& gas_context = s.setup.gas_context;
  State pred = s.state;
  apply(pred.im, d1.im, nullptr, dt);
  apply(pred.em, d1.em, nullptr, dt);
  if (pred.manifolds == 2) apply(pred.em2, d1.em2, nullptr, dt);
  for (int j = 0; j < z; ++j) {
    apply(pred.cyl[j], d1.cyl[j], nullptr, dt);
    pred.cyl[j].V = end[j].here.V;
  }
  pred.omega = std::max(0.0, s.state.omega + dt * d1.domega);
  evaluate(gas_context, pred.im);
  evaluate(gas_context, pred.em);
  bool pred_sound = sound(pred.im) && sound(pred.em);
  if (pred.manifolds == 2) {
    evaluate(gas_context, pred.em2);
    pred_sound = pred_sound && sound(pred.em2);
  }
  for (int j = 0; j < z; ++j) {
    evaluate(gas_context, pred.cyl[j]);
    pred_sound = pred_sound && sound(pred.cyl[j]);
  }
  if (!pred_sound) {
    // the predictor left the gas range: fall back to the first-order step
    o.next = pred;
    add(books, d1.books, dt);
    totals.work += dt * d1.books.work;
    totals.air += dt * d1.books.air_cyl1;
    totals.heat1 += dt * d1.books.heat_cyl1;
    return;
  }
  const Derivative d2 = rates(s, pred, end, &d1);
  for (int j = 0; j < z; ++j) {
    o.mdot_in[j] = 0.5 * (d1.valves[j].in.m + d2.valves[j].in.m);
    o.mdot_ex[j] = 0.5 * (d1.valves[j].ex.m + d2.valves[j].ex.m);
  }
  o.mdot_compressor = 0.5 * (d1.comp.mdot + d2.comp.mdot);
  o.mdot_turbine = 0.5 * (turbine_flow(d1) + turbine_flow(d2));
  o.mdot_wastegate = 0.5 * (wastegate_flow(d1) + wastegate_flow(d2));
  o.mdot_egr = 0.5 * (d1.egr.into_intake.m + d2.egr.into_intake.m);
  State& next = o.next;
  next = s.state;
  apply(next.im, d1.im, &d2.im, dt);
  apply(next.em, d1.em, &d2.em, dt);
  if (next.manifolds == 2) apply(next.em2, d1.em2, &d2.em2, dt);
  for (int j = 0; j < z; ++j) apply(next.cyl[j], d1.cyl[j], &d2.cyl[j], dt);
  next.omega = s.state.omega + 0.5 * dt * (d1.domega + d2.domega);
  add(books, d1.books, 0.5 * dt);
  add(books, d2.books, 0.5 * dt);
  totals.work += 0.5 * dt * (d1.books.work + d2.books.work);
  totals.air += 0.5 * dt * (d1.books.air_cyl1 + d2.books.air_cyl1);
  totals.heat1 += 0.5 * dt * (d1.books.heat_cyl1 + d2.books.heat_cyl1);
  if (valve_flows_at_step_end(*s.setup.config)) {
    const State heun_end = heun_end_state(s, start, end, pred, d1, d2, next);
    const EndFlows e = end_flows(s, start, end, pred, d1, d2, heun_end);
    apply_end_flows(s, e, start, end, pred, heun_end, next, books, totals, o);
  }
}

}  // namespace

double total_mass(const State& s) {
  double m = s.im.m + s.em.m + (s.manifolds == 2 ? s.em2.m : 0.0);
  for (int j = 0; j < s.n; ++j) m += s.cyl[j].m;
  return m;
}

double turbine_area_now(const EngineConfig& c, const BoostController& control) {
  return c.turbine_area * (control.kind == BoostControl::vtg ? control.position : 1.0);
}

void start_stepper(Stepper& s, double theta0) {
  const GasContext& gas_context = s.setup.gas_context;
  for (int j = 0; j < s.state.n; ++j) evaluate(gas_context, s.state.cyl[j]);
  evaluate(gas_context, s.state.im);
  evaluate(gas_context, s.state.em);
  if (s.state.manifolds == 2) evaluate(gas_context, s.state.em2);
  for (int j = 0; j < s.state.n; ++j) {
    Cylinder& cyl = s.cyls[j];
    const Release r = release_rate(with_cylinder(s.setup.heat_release, cyl.release_energy, cyl.combustion),
                                   cyl.heat_release, cyl.number, cyl.injection_start,
                                   local_angle(theta0, cyl.offset), s.state.cyl[j].p, s.state.cyl[j].T);
    s.release_start[j] = r.rate;
    cyl.release_phase = r.phase;
  }
}

void set_step(Stepper& s, int parts) {
  s.step_deg = parts * s.setup.config->crank_step;
  s.dt = s.step_deg / s.setup.crank_deg_per_s;
}

bool evaluate_state(Stepper& s) {
  const GasContext& gas_context = s.setup.gas_context;
  State& st = s.state;
  evaluate(gas_context, st.im);
  evaluate(gas_context, st.em);
  if (st.manifolds == 2) evaluate(gas_context, st.em2);
  for (int j = 0; j < st.n; ++j) evaluate(gas_context, st.cyl[j]);
  bool healthy = sound(st.im) && sound(st.em) && (st.manifolds == 1 || sound(st.em2));
  for (int j = 0; j < st.n; ++j) healthy = healthy && sound(st.cyl[j]);
  return healthy;
}

std::string divergence_message(const Stepper& s, std::size_t cycle, double theta_engine) {
  const State& st = s.state;
  std::ostringstream msg;
  msg << "the simulation diverged in cycle " << cycle << " at " << theta_engine << " deg (intake " << st.im.p
      << " Pa, exhaust " << st.em.p << " Pa";
  for (int j = 0; j < st.n; ++j) {
    msg << ", cylinder " << s.cyls[j].number << " " << st.cyl[j].p << " Pa " << st.cyl[j].T << " K";
  }
  msg << ")";
  return msg.str();
}

void stage_angles(const Stepper& s, const CrankTable& crank, double theta_engine, StageAngles& start,
                  StageAngles& end) {
  const long n = static_cast<long>(crank.grid.size());
  const long parts = std::lround(s.step_deg / crank.step);
  const bool whole_steps = std::fabs(parts * crank.step - s.step_deg) <= 1e-9 * crank.step;
  for (int j = 0; j < s.state.n; ++j) {
    const double th = local_angle(theta_engine, s.cyls[j].offset);
    const double th_end = local_angle(theta_engine + s.step_deg, s.cyls[j].offset);
    // On the grid the step's three angles are grid points parts apart.
    if (const long i = whole_steps ? grid_index(crank, th) : -1; i >= 0) {
      const AngleData& there = crank.grid[(i + parts) % n];
      start[j] = {th, crank.grid[i], there.V};
      end[j] = {th_end, there, crank.grid[(i + 2 * parts) % n].V};
      continue;
    }
    const AngleData here = at(crank, th), there = at(crank, th + s.step_deg);
    start[j] = {th, here, there.V};
    end[j] = {th_end, there, at(crank, th_end + s.step_deg).V};
  }
}

StepOutcome take_step(Stepper& s, const StageAngles& start, const StageAngles& end, Books& books, RunTotals& totals) {
  IgnitionEvents ignition;
  release_over_step(s, start, ignition);
  // the rates at the step's start made in place
  StepOutcome o{.first = rates(s, s.state, start), .ignition = ignition, .next = {}};
  const Derivative& d1 = o.first;
  // The flows the step moves: the mean of both stages with Heun.
  for (std::size_t j = 0; j < d1.flows.size(); ++j) {
    o.mdot_in[j] = d1.valves[j].in.m;
    o.mdot_ex[j] = d1.valves[j].ex.m;
  }
  o.mdot_compressor = d1.comp.mdot;
  o.mdot_turbine = turbine_flow(d1);
  o.mdot_wastegate = wastegate_flow(d1);
  o.mdot_egr = d1.egr.into_intake.m;
  if (s.setup.config->integrator == Integrator::heun) {
    heun(s, start, end, d1, books, totals, o);
  } else {
    o.next = euler(s, s.state, d1, books, totals);
  }
  o.next.omega = std::max(o.next.omega, 0.0);
  return o;
}

void advance(Stepper& s, const StepOutcome& o, const StageAngles& end) {
  update(s.control, s.state.im.p, s.dt);
  s.release_start = s.release_end;
  s.state = o.next;
  for (int j = 0; j < s.state.n; ++j) s.state.cyl[j].V = end[j].here.V;
}

}  // namespace ec::model
