#include "model/restriction.h"

#include <algorithm>
#include <cmath>
#include "model/units.h"

namespace ec::model {

double inverse_capacity(const Gas& g) {
  return charge_kappa * g.p / g.m;
}

std::array<double, 2> inflow_inverse_capacities(const Gas& a, const Gas& b) {
  const bool forward = a.p >= b.p;
  return {inverse_capacity(a) * (forward ? 1.0 : b.T / a.T), inverse_capacity(b) * (forward ? a.T / b.T : 1.0)};
}

double equalising_mass(double pa, double pb, double inv_ca, double inv_cb) {
  return std::fabs(pa - pb) / (inv_ca + inv_cb);
}

double reservoir_equalising_mass(const Gas& a, double p_b) {
  return equalising_mass(a.p, p_b, inverse_capacity(a), 0);
}

double step_limited(double mdot, double limit_mass, double dt) {
  return std::fabs(mdot) * dt > limit_mass ? std::copysign(limit_mass / dt, mdot) : mdot;
}

namespace {

// The quasi-steady mass flow (restriction.h), at most the equalising one,
// limit_mass / dt.
double quasi_steady_flow(double mdot, double dp_now, double limit_mass, double inv_c, double dt) {
  if (inv_c <= 0 || dp_now == 0 || limit_mass <= 0) return limit_mass / dt;
  const double dp_eq = limit_mass * inv_c;
  const double K2 = mdot * mdot / std::fabs(dp_now);
  const double b = K2 * dt * inv_c;
  return 2 * K2 * dp_eq / (b + std::sqrt(b * b + 4 * K2 * dp_eq));
}

// kvo_valve's flow from a to b through `area`: kg/s of gas, of its fuel,
// and J/s of its enthalpy.
Flow valve_call(const GasContext& k, double pa, double pb, double xa, double xb, double Ta, double Tb, double area) {
  decltype(k.lib->kvo_valve)::In in{};
  in[EC_IN(kvo_valve, "pa")] = pa;
  in[EC_IN(kvo_valve, "pb")] = pb;
  in[EC_IN(kvo_valve, "xa")] = xa;
  in[EC_IN(kvo_valve, "xb")] = xb;
  in[EC_IN(kvo_valve, "Ta")] = Ta;
  in[EC_IN(kvo_valve, "Tb")] = Tb;
  in[EC_IN(kvo_valve, "A")] = area;
  in[EC_IN(kvo_valve, "mode")] = k.mode;
  in[EC_IN(kvo_valve, "F")] = k.fs;
  const auto o = k.lib->kvo_valve(in);
  return {o[EC_OUT(kvo_valve, "mdot")], o[EC_OUT(kvo_valve, "mdot_fuel")], o[EC_OUT(kvo_valve, "Hdot")]};
}

// The flow f scaled to the mass flow m it is held at; none at m = 0.
Flow held_at(const Flow& f, double m) {
  if (m == 0) return {};
  const double share = m / f.m;
  return {m, f.mf * share, f.H * share};
}

Flow limited_flow(const GasContext& k, double pa, double pb, double xa, double xb, double Ta, double Tb,
                  double area, double limit_mass, double dt) {
  if (area <= 0) return {};
  const Flow f = valve_call(k, pa, pb, xa, xb, Ta, Tb, area);
  if (f.m == 0) return {};
  return held_at(f, step_limited(f.m, limit_mass, dt));
}

}  // namespace

Flow restriction_flow(const GasContext& k, const Gas& a, const Gas& b, double area, double dt, double dp_a,
                      double dp_b) {
  if (area <= 0) return {};
  // equalising mass at the end of the step, in the direction of the flow now;
  // none when the volumes' own changes would reverse the difference
  const double now = a.p - b.p, end = now + dp_a - dp_b;
  const double limit = now * end > 0 ? equalising_mass(end, 0, inverse_capacity(a), inverse_capacity(b)) : 0.0;
  return limited_flow(k, a.p, b.p, a.x, b.x, a.T, b.T, area, limit, dt);
}

Flow valve_stage_flow(const GasContext& k, const Gas& a, const Gas& b, double area, double dt, double dp_a,
                      double dp_b, bool alone, FlowLimit& info) {
  info = {};
  if (area <= 0) return {};
  const double now = a.p - b.p, end = now + dp_a - dp_b;
  // (at equal pressures neither the limit nor the quasi-steady mass reads them)
  const auto [ia, ib] = inflow_inverse_capacities(a, b);
  const double limit = now * end > 0 ? equalising_mass(end, 0, ia, ib) : 0.0;
  const Flow f = valve_call(k, a.p, b.p, a.x, b.x, a.T, b.T, area);
  if (f.m == 0) return {};
  info = {f.m};
  // a lone valve with a small drop: the quasi-steady mass within the equalising one
  const bool quasi_steady = alone && std::fabs(now) < drop_share_quasi_steady * std::max(a.p, b.p);
  const double held = quasi_steady ? quasi_steady_flow(f.m, now, limit, ia + ib, dt) * dt : limit;
  return held_at(f, step_limited(f.m, held, dt));
}

double piston_pressure_change(const Gas& g, double V_next) {
  return -charge_kappa * g.p * (V_next - g.V) / g.V;
}

Flow restriction_flow_to_reservoir(const GasContext& k, const Gas& a, double p_b, double T_b, double area,
                                   double dt) {
  if (area <= 0) return {};
  return limited_flow(k, a.p, p_b, a.x, 0, a.T, T_b, area, reservoir_equalising_mass(a, p_b), dt);
}

}  // namespace ec::model
