#include "model/restriction.h"

#include <cmath>
#include "model/units.h"

namespace ec::model {

double inverse_capacity(const Gas& g) {
  return charge_kappa * g.p / g.m;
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

Flow limited_flow(const GasContext& k, double pa, double pb, double xa, double xb, double Ta, double Tb,
                  double area, double limit_mass, double dt) {
  if (area <= 0) return {};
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
  const double mdot = o[EC_OUT(kvo_valve, "mdot")];
  if (mdot == 0) return {};
  const double m = step_limited(mdot, limit_mass, dt);
  if (m == 0) return {};
  const double share = m / mdot;
  return {m, o[EC_OUT(kvo_valve, "mdot_fuel")] * share, o[EC_OUT(kvo_valve, "Hdot")] * share};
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

double piston_pressure_change(const Gas& g, double V_next) {
  return -charge_kappa * g.p * (V_next - g.V) / g.V;
}

Flow restriction_flow_to_reservoir(const GasContext& k, const Gas& a, double p_b, double T_b, double area,
                                   double dt) {
  if (area <= 0) return {};
  return limited_flow(k, a.p, p_b, a.x, 0, a.T, T_b, area, reservoir_equalising_mass(a, p_b), dt);
}

}  // namespace ec::model
