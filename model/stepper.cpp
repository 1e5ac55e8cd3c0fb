#include "model/stepper.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "model/restriction.h"
#include "model/units.h"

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
  const double dp_piston = piston_pressure_change(g, angle.V_next);
  // the linearly implicit step takes the valves' own flows, without the step's limit
  const double dt_limit = c.integrator == Integrator::rosenbrock ? 0.0 : s.dt;
  // A flow the predictor took at its quasi-steady limit is held through the
  // corrector: the step then ends at that drop.
  static const bool hold = std::getenv("EC_HOLD") && std::atoi(std::getenv("EC_HOLD")) > 0;
  FlowLimit lim_in, lim_ex;
  // the quasi-steady limit where the other valve stays shut over the whole step
  const bool in_alone = a_ex <= 0 && (!first || first->flows[j].area_ex <= 0);
  const bool ex_alone = a_in <= 0 && (!first || first->flows[j].area_in <= 0);
  const bool hold_in = hold && first && first->valves[j].in_limit.limited && a_ex <= 0;
  const bool hold_ex = hold && first && first->valves[j].ex_limit.limited && a_in <= 0;
  const Flow fin = hold_in ? first->valves[j].in
                           : restriction_flow(k.gas_context, st.im, g, a_in, dt_limit, 0, dp_piston, in_alone, &lim_in);
  const bool second = cyl.manifold == 1;
  const Flow fex = hold_ex ? first->valves[j].ex
                           : restriction_flow(k.gas_context, g, second ? st.em2 : st.em, a_ex, dt_limit, dp_piston, 0,
                                              ex_alone, &lim_ex);
  d.valves[j] = {fin, fex, lim_in, lim_ex};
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
  const bool heun = c.integrator != Integrator::euler;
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
  d.flows[j] = {s.release_start[j] / k.crank_deg_per_s, a_in, a_ex, fin.m, fex.m};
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

// The valves' flows taken linearly implicit, a two-stage Rosenbrock-type
// W-method (ROS2, gamma = 1 + 1/sqrt(2)) on the valves' directions alone:
//   (I - gamma h J) k1 = f(y_n) + gamma h f_t,
//   (I - gamma h J) k2 = f(y_n + h k1) - 2 k1 - gamma h f_t,
//   y_n+1 = y_n + 3/2 h k1 + 1/2 h k2,
// with J = sum over a cylinder's open valves of e g w^T: e the change of
// state one kilogram through the valve makes, g = dmdot/d(dp) of the valve
// from the orifice's square-root law, g = mdot / (2 dp), w the gradient of
// its pressure difference dp. Then k = f + e a, the valve's extra flow a
// from (1/(gamma h g) - w.e) a = w.f (+ or - the explicit time rate of dp),
// and the step is Heun's plus e (a1 + a2) / 2: outside the valves' directions
// nothing changes, and a valve whose flow settles within the step takes
// the flow that holds its quasi-steady pressure drop.
constexpr double ros2_gamma = 1.7071067811865475;

// The pressure change a volume's rates make, ideal gas at the charge's
// kappa: dp/dt = (kappa - 1)/V (U' - u m') + p/m m', u = U/m.
double pressure_rate(const Gas& g, double dm, double dU) {
  return (charge_kappa - 1) / g.V * (dU - g.U / g.m * dm) + g.p / g.m * dm;
}

// One valve's direction in the state: per kilogram through it, its burnt
// fuel and enthalpy, from its flow at the step's start (or from the
// upstream volume when none flows yet).
struct ValveMode {
  bool open = false;
  double c = 0;          // 1 / (gamma h g), Pa s/kg
  double x_mf = 0, h = 0;  // kg/kg, J/kg
  double dp_t = 0;       // Pa/s, the pressure difference's rate from the cylinder's volume change alone
};

ValveMode valve_mode(const Flow& f, const Gas& up, double dp, double area, double dt, double dp_t) {
  ValveMode v;
  if (area <= 0 || (f.m == 0 && dp != 0)) return v;
  v.open = true;
  static const double gscale = std::getenv("EC_GSCALE") ? std::atof(std::getenv("EC_GSCALE")) : 1.0;
  v.c = dp == 0 ? 0.0 : 2 * std::fabs(dp) / (gscale * ros2_gamma * dt * std::fabs(f.m));
  if (f.m != 0) {
    v.x_mf = f.mf / f.m;
    v.h = f.H / f.m;
  } else {
    v.x_mf = up.mf / up.m;
    v.h = (up.U + up.p * up.V) / up.m;
  }
  v.dp_t = dp_t;
  return v;
}

// A cylinder's two valves (intake: plenum to cylinder, exhaust: cylinder to
// manifold), with n[u][v] = w_u . e_v fixed over the step.
struct CylinderModes {
  std::array<ValveMode, 2> v;
  double n[2][2] = {{0, 0}, {0, 0}};
  std::array<double, 2> a1{}, a2{};  // extra flows of both stages, kg/s
  double dp_cyl = 0;                 // Pa, the cylinder's pressure change the end flows make
};

struct StepModes {
  std::array<CylinderModes, max_cylinders> cyl;
};

const Gas& exhaust_of(const Stepper& s, const State& st, int j) { return s.cyls[j].manifold == 1 ? st.em2 : st.em; }
const Rates& exhaust_of(const Stepper& s, const Derivative& d, int j) { return s.cyls[j].manifold == 1 ? d.em2 : d.em; }

// w_u . f for both valves of cylinder j at the rates d.
std::array<double, 2> valve_pressure_rates(const Stepper& s, int j, const Derivative& d) {
  const State& st = s.state;
  const double cyl = pressure_rate(st.cyl[j], d.cyl[j].m, d.cyl[j].U);
  const Rates& em = exhaust_of(s, d, j);
  return {pressure_rate(st.im, d.im.m, d.im.U) - cyl, cyl - pressure_rate(exhaust_of(s, st, j), em.m, em.U)};
}

StepModes step_modes(const Stepper& s, const StageAngles& start, const Derivative& d1) {
  StepModes m;
  const State& st = s.state;
  for (int j = 0; j < st.n; ++j) {
    const Gas& g = st.cyl[j];
    const Gas& em = exhaust_of(s, st, j);
    const double piston = g.p * start[j].here.dV_dtheta * s.setup.crank_deg_per_s / g.V;
    CylinderModes& c = m.cyl[j];
    c.v[0] = valve_mode(d1.valves[j].in, st.im, st.im.p - g.p, start[j].here.area_in, s.dt, piston);
    c.v[1] = valve_mode(d1.valves[j].ex, g, g.p - em.p, start[j].here.area_ex, s.dt, -piston);
    const double in_im = pressure_rate(st.im, 1, c.v[0].h), in_cyl = pressure_rate(g, 1, c.v[0].h);
    const double ex_cyl = pressure_rate(g, 1, c.v[1].h), ex_em = pressure_rate(em, 1, c.v[1].h);
    c.n[0][0] = -in_im - in_cyl;
    c.n[1][0] = in_cyl;
    c.n[0][1] = ex_cyl;
    c.n[1][1] = -ex_cyl - ex_em;
  }
  return m;
}

// Solves (diag(c) - n) a = r over the open valves.
std::array<double, 2> extra_flows(const CylinderModes& c, const std::array<double, 2>& r) {
  const bool in = c.v[0].open, ex = c.v[1].open;
  if (in && ex) {
    const double m00 = c.v[0].c - c.n[0][0], m01 = -c.n[0][1], m10 = -c.n[1][0], m11 = c.v[1].c - c.n[1][1];
    const double det = m00 * m11 - m01 * m10;
    return {(r[0] * m11 - m01 * r[1]) / det, (m00 * r[1] - m10 * r[0]) / det};
  }
  if (in) return {r[0] / (c.v[0].c - c.n[0][0]), 0};
  if (ex) return {0, r[1] / (c.v[1].c - c.n[1][1])};
  return {0, 0};
}

void first_extra_flows(const Stepper& s, const Derivative& d1, StepModes& m) {
  for (int j = 0; j < s.state.n; ++j) {
    CylinderModes& c = m.cyl[j];
    const std::array<double, 2> w = valve_pressure_rates(s, j, d1);
    c.a1 = extra_flows(c, {w[0] + ros2_gamma * s.dt * c.v[0].dp_t, w[1] + ros2_gamma * s.dt * c.v[1].dp_t});
  }
}

// r2 = w.(f2 - 2 k1) - gamma h w.f_t, w.k1 = w.f1 + n a1.
void second_extra_flows(const Stepper& s, const Derivative& d1, const Derivative& d2, StepModes& m) {
  for (int j = 0; j < s.state.n; ++j) {
    CylinderModes& c = m.cyl[j];
    const std::array<double, 2> w1 = valve_pressure_rates(s, j, d1), w2 = valve_pressure_rates(s, j, d2);
    std::array<double, 2> r{};
    for (int u = 0; u < 2; ++u) {
      const double k1 = w1[u] + c.n[u][0] * c.a1[0] + c.n[u][1] * c.a1[1];
      r[u] = w2[u] - 2 * k1 - ros2_gamma * s.dt * c.v[u].dp_t;
    }
    c.a2 = extra_flows(c, r);
  }
}

// Moves the extra flows `a` (kg/s) of every valve over `dt` within `st`.
void apply_extra_flows(const Stepper& s, const StepModes& m, bool second, double weight, double dt, State& st) {
  for (int j = 0; j < st.n; ++j) {
    const CylinderModes& c = m.cyl[j];
    const std::array<double, 2> a = second ? std::array<double, 2>{weight * (c.a1[0] + c.a2[0]), weight * (c.a1[1] + c.a2[1])} : c.a1;
    Gas& em = s.cyls[j].manifold == 1 ? st.em2 : st.em;
    const double mi = dt * a[0], me = dt * a[1];
    st.im.m -= mi;
    st.im.mf -= mi * c.v[0].x_mf;
    st.im.U -= mi * c.v[0].h;
    st.cyl[j].m += mi - me;
    st.cyl[j].mf += mi * c.v[0].x_mf - me * c.v[1].x_mf;
    st.cyl[j].U += mi * c.v[0].h - me * c.v[1].h;
    em.m += me;
    em.mf += me * c.v[1].x_mf;
    em.U += me * c.v[1].h;
  }
}

// The step's books and recorded flows of the extra valve flows, (a1 + a2) / 2.
void book_extra_flows(const Stepper& s, const StepModes& m, double dt, Books& books, RunTotals& totals,
                      StepOutcome& o) {
  for (int j = 0; j < s.state.n; ++j) {
    const CylinderModes& c = m.cyl[j];
    const double a_in = 0.5 * (c.a1[0] + c.a2[0]), a_ex = 0.5 * (c.a1[1] + c.a2[1]);
    o.mdot_in[j] += a_in;
    o.mdot_ex[j] += a_ex;
    books.H_intake_valves += dt * a_in * c.v[0].h;
    books.H_exhaust_valves += dt * a_ex * c.v[1].h;
    if (s.cyls[j].number == 1) {
      const double air = dt * a_in * (1 - c.v[0].x_mf);
      books.air_cyl1 += air;
      totals.air += air;
    }
  }
}

// A cylinder's valve flows over a step, taken implicitly at the step's end.
// Each open valve moves m = (1 - theta) F(dp_n) + theta F(dp_end), with F
// the orifice's square-root law through the stage at the step's end,
// F(x) = K sgn(x) sqrt|x|, K = |F_pred| / sqrt|dp_pred|, and the drops at
// the end dp_end = D - h A m: D the drops Heun's end of the step would have
// without the valves' flows, A what a kilogram through each valve does to
// both drops (the volumes' inverse capacities, the receiving one at the
// incoming gas's temperature, dp = kappa R T_in dm / V). theta goes from 1/2
// (the trapezoid rule, for a flow that barely moves its drop within the step)
// towards theta_stiff with lambda h = A_vv h dF/dx, so that a flow that
// settles within the step holds its quasi-steady drop. In y = sgn(x) sqrt|x|
// the flows are linear, m = c + theta K y, and Newton's method solves
//   y|y| - D + h A (c + theta K y) = 0.
struct EndValve {
  bool open = false;
  double K = 0, c = 0, tK = 0;  // m = c + tK y
  double dp_H = 0, m_H = 0;     // Heun's end drop and mean flow
};

// Per kilogram through a valve from a to b: the fall of p_a and the rise of p_b.
std::array<double, 2> valve_capacities(const Gas& a, const Gas& b, bool forward) {
  return {charge_kappa * a.p / a.m * (forward ? 1.0 : b.T / a.T),
          charge_kappa * b.p / b.m * (forward ? a.T / b.T : 1.0)};
}

EndValve end_valve(const Gas& a0, const Gas& b0, const Gas& a, const Gas& b, const Gas& aH, const Gas& bH,
                   double F1, double F2, double F1_used, double F2_used, double Svv, double dt) {
  EndValve v;
  const double dp0 = a0.p - b0.p, dp = a.p - b.p;
  if (dp != 0 && F2 != 0) {
    v.K = std::fabs(F2) / std::sqrt(std::fabs(dp));
  } else if (dp0 != 0 && F1 != 0) {
    v.K = std::fabs(F1) / std::sqrt(std::fabs(dp0));
  } else {
    return v;
  }
  static const double theta_stiff = std::getenv("EC_THINF") ? std::atof(std::getenv("EC_THINF")) : 1.0;
  const double lh = dp == 0 || F2 == 0 ? 1e30 : Svv * dt * std::fabs(F2) / (2 * std::fabs(dp));
  const double theta = 0.5 + (theta_stiff - 0.5) * lh / (1 + lh);
  v.open = true;
  v.c = (1 - theta) * F1;
  v.tK = theta * v.K;
  v.dp_H = aH.p - bH.p;
  v.m_H = 0.5 * (F1_used + F2_used);
  return v;
}

// Solves for y over the open valves; returns the flows m.
std::array<double, 2> solve_end_flows(const std::array<EndValve, 2>& v, const double A[2][2], double dt) {
  std::array<double, 2> D{}, y{}, m{};
  for (int u = 0; u < 2; ++u) {
    if (!v[u].open) continue;
    D[u] = v[u].dp_H;
    for (int w = 0; w < 2; ++w) D[u] += v[w].open ? dt * A[u][w] * v[w].m_H : 0.0;
    y[u] = std::copysign(std::sqrt(std::fabs(v[u].dp_H)), v[u].dp_H);
  }
  for (int it = 0; it < 30; ++it) {
    std::array<double, 2> G{};
    double J[2][2] = {{1, 0}, {0, 1}};
    for (int u = 0; u < 2; ++u) {
      if (!v[u].open) continue;
      G[u] = y[u] * std::fabs(y[u]) - D[u];
      J[u][u] = 2 * std::fabs(y[u]);
      for (int w = 0; w < 2; ++w) {
        if (!v[w].open) continue;
        G[u] += dt * A[u][w] * (v[w].c + v[w].tK * y[w]);
        J[u][w] += dt * A[u][w] * v[w].tK;
      }
    }
    const double det = J[0][0] * J[1][1] - J[0][1] * J[1][0];
    const double d0 = (G[0] * J[1][1] - J[0][1] * G[1]) / det, d1 = (J[0][0] * G[1] - J[1][0] * G[0]) / det;
    y[0] -= d0;
    y[1] -= d1;
    if (std::fabs(d0) + std::fabs(d1) < 1e-9 * (1 + std::fabs(y[0]) + std::fabs(y[1]))) break;
  }
  for (int u = 0; u < 2; ++u) m[u] = v[u].open ? v[u].c + v[u].tK * y[u] : 0.0;
  return m;
}

void set_composition(ValveMode& mode, const Gas& a, const Gas& b, double extra) {
  const Gas& src = extra >= 0 ? a : b;
  mode.open = true;
  mode.x_mf = src.mf / src.m;
  mode.h = (src.U + src.p * src.V) / src.m;
}

// The end flows of every cylinder whose valves stay open or shut over the step.
StepModes end_flows(const Stepper& s, const StageAngles& start, const StageAngles& end, const State& pred,
                    const Derivative& d1, const Derivative& d2, const State& H) {
  StepModes m;
  const State& st = s.state;
  for (int j = 0; j < st.n; ++j) {
    const bool second = s.cyls[j].manifold == 1;
    const Gas& em0 = second ? st.em2 : st.em;
    const Gas& em = second ? pred.em2 : pred.em;
    const Gas& emH = second ? H.em2 : H.em;
    const AngleData &a0 = start[j].here, &a1 = end[j].here;
    const bool in = a0.area_in > 0 && a1.area_in > 0, ex = a0.area_ex > 0 && a1.area_ex > 0;
    if ((a0.area_in > 0) != in || (a0.area_ex > 0) != ex || (!in && !ex)) continue;  // a valve opens or shuts
    const Gas& c = H.cyl[j];
    const std::array<double, 2> s_in = valve_capacities(H.im, c, H.im.p >= c.p);
    const std::array<double, 2> s_ex = valve_capacities(c, emH, c.p >= emH.p);
    const double A[2][2] = {{s_in[0] + s_in[1], -s_ex[0]}, {-s_in[1], s_ex[0] + s_ex[1]}};
    std::array<EndValve, 2> v;
    const ValveFlows &f1 = d1.valves[j], &f2 = d2.valves[j];
    if (in) {
      v[0] = end_valve(st.im, st.cyl[j], pred.im, pred.cyl[j], H.im, c, f1.in_limit.mdot, f2.in_limit.mdot, f1.in.m,
                       f2.in.m, A[0][0], s.dt);
    }
    if (ex) {
      v[1] = end_valve(st.cyl[j], em0, pred.cyl[j], em, c, emH, f1.ex_limit.mdot, f2.ex_limit.mdot, f1.ex.m,
                       f2.ex.m, A[1][1], s.dt);
    }
    if (!v[0].open && !v[1].open) continue;
    const std::array<double, 2> flows = solve_end_flows(v, A, s.dt);
    CylinderModes& cm = m.cyl[j];
    if (v[0].open) {
      cm.a1[0] = 2 * (flows[0] - v[0].m_H);
      set_composition(cm.v[0], H.im, c, cm.a1[0]);
    }
    if (v[1].open) {
      cm.a1[1] = 2 * (flows[1] - v[1].m_H);
      set_composition(cm.v[1], c, emH, cm.a1[1]);
    }
    cm.dp_cyl = 0.5 * s.dt * (s_in[1] * cm.a1[0] - s_ex[0] * cm.a1[1]);
  }
  return m;
}

// Heun's predictor and corrector; the predictor alone when it leaves the
// gas range.
// With `modes` the valves' flows are linearly implicit (above).
void heun(Stepper& s, const StageAngles& start, const StageAngles& end, const Derivative& d1, Books& books,
          RunTotals& totals, StepOutcome& o, StepModes* modes = nullptr) {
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
  if (modes) {
    first_extra_flows(s, d1, *modes);
    apply_extra_flows(s, *modes, false, 1, dt, pred);
  }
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
  if (modes) second_extra_flows(s, d1, d2, *modes);
  for (int j = 0; j < z; ++j) {
    o.mdot_in[j] = 0.5 * (d1.flows[j].mdot_in + d2.flows[j].mdot_in);
    o.mdot_ex[j] = 0.5 * (d1.flows[j].mdot_ex + d2.flows[j].mdot_ex);
  }
  static const bool valve_ends = std::getenv("EC_VI") && std::atoi(std::getenv("EC_VI")) > 0;
  StepModes ends;
  const bool use_ends = !modes && valve_ends;
  if (use_ends) modes = &ends;
  if (modes && !use_ends) book_extra_flows(s, *modes, dt, books, totals, o);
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
  State heun_end;
  if (use_ends) {
    heun_end = next;
    for (int j = 0; j < z; ++j) heun_end.cyl[j].V = end[j].here.V;
    {
      evaluate(gas_context, heun_end.im);
      evaluate(gas_context, heun_end.em);
      if (heun_end.manifolds == 2) evaluate(gas_context, heun_end.em2);
      for (int j = 0; j < z; ++j) evaluate(gas_context, heun_end.cyl[j]);
    }
    ends = end_flows(s, start, end, pred, d1, d2, heun_end);
    book_extra_flows(s, ends, dt, books, totals, o);
  }
  if (modes) apply_extra_flows(s, *modes, true, 0.5, dt, next);
  // The corrector's piston work at the step's end pressure the end flows
  // leave: p dV/dt with p moved by their pressure change.
  static const int work_fix = std::getenv("EC_WF") ? std::atoi(std::getenv("EC_WF")) : 0;
  if (use_ends && work_fix > 0) {
    for (int j = 0; j < z; ++j) {
      if (work_fix == 2 && end[j].here.area_in <= 0 && end[j].here.area_ex <= 0 && start[j].here.area_in <= 0 &&
          start[j].here.area_ex <= 0)
        continue;
      const double p_end = heun_end.cyl[j].p + ends.cyl[j].dp_cyl;
      const double w = 0.5 * dt * (p_end - pred.cyl[j].p) * end[j].here.dV_dtheta * s.setup.crank_deg_per_s;
      next.cyl[j].U -= w;
      books.work += w;
      books.work_of(s.cyls[j].number) += w;
      totals.work += w;
    }
  }
  next.omega = s.state.omega + 0.5 * dt * (d1.domega + d2.domega);
  add(books, d1.books, 0.5 * dt);
  add(books, d2.books, 0.5 * dt);
  totals.work += 0.5 * dt * (d1.books.work + d2.books.work);
  totals.air += 0.5 * dt * (d1.books.air_cyl1 + d2.books.air_cyl1);
  totals.heat1 += 0.5 * dt * (d1.books.heat_cyl1 + d2.books.heat_cyl1);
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
  for (int j = 0; j < s.state.n; ++j) {
    const double th = local_angle(theta_engine, s.cyls[j].offset);
    const double th_end = local_angle(theta_engine + s.step_deg, s.cyls[j].offset);
    // On the grid the step's three angles are grid points parts apart.
    const double k = std::round(th / crank.step);
    if (std::fabs(k * crank.step - th) <= 1e-9 * crank.step && std::fabs(parts * crank.step - s.step_deg) <= 1e-9 * crank.step) {
      const long i = static_cast<long>(k) % n;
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
  StepOutcome o;
  release_over_step(s, start, o.ignition);
  o.first = rates(s, s.state, start);
  const Derivative& d1 = o.first;
  // The flows the step moves: the mean of both stages with Heun.
  for (std::size_t j = 0; j < d1.flows.size(); ++j) {
    o.mdot_in[j] = d1.flows[j].mdot_in;
    o.mdot_ex[j] = d1.flows[j].mdot_ex;
  }
  o.mdot_compressor = d1.comp.mdot;
  o.mdot_turbine = turbine_flow(d1);
  o.mdot_wastegate = wastegate_flow(d1);
  o.mdot_egr = d1.egr.into_intake.m;
  if (s.setup.config->integrator == Integrator::heun) {
    heun(s, start, end, d1, books, totals, o);
  } else if (s.setup.config->integrator == Integrator::rosenbrock) {
    StepModes modes = step_modes(s, start, d1);
    heun(s, start, end, d1, books, totals, o, &modes);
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
