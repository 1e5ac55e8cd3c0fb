#include "model/restriction.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

// The mass one step moves when the flow follows the orifice's square-root
// law through the step, mdot = K sqrt(dp), K = mdot_now / sqrt(dp_now), and
// the drop at the step's end is the equalising drop less what the flow
// itself takes off: m = K sqrt(dp_eq - m/(C h)) with dp_eq = m_eq/C, C the
// two volumes' joint capacity, solved for m:
//   m = 2 K^2 dp_eq / (K^2 h/C + sqrt((K^2 h/C)^2 + 4 K^2 dp_eq)), mass m h.
// It is at most the equalising mass m_eq and tends to it for a flow that
// settles within the step; the step then ends at the quasi-steady drop,
// where the valve passes what the volumes' own changes ask, instead of at
// equal pressures. inv_c = 0: the equalising mass itself.
double quasi_steady_mass(double mdot, double dp_now, double limit_mass, double inv_c, double dt) {
  if (inv_c <= 0 || dt <= 0 || dp_now == 0 || limit_mass <= 0) return limit_mass;
  const double dp_eq = limit_mass * inv_c;
  const double K2 = mdot * mdot / std::fabs(dp_now);
  const double b = K2 * dt * inv_c;
  return dt * 2 * K2 * dp_eq / (b + std::sqrt(b * b + 4 * K2 * dp_eq));
}

Flow limited_flow(const GasContext& k, double pa, double pb, double xa, double xb, double Ta, double Tb,
                  double area, double limit_mass, double dt, double inv_c = 0, FlowLimit* info = nullptr) {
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
  const double m = step_limited(mdot, quasi_steady_mass(mdot, pa - pb, limit_mass, inv_c, dt), dt);
  if (info) *info = {m != mdot, mdot};
  if (m == 0) return {};
  const double share = m / mdot;
  return {m, o[EC_OUT(kvo_valve, "mdot_fuel")] * share, o[EC_OUT(kvo_valve, "Hdot")] * share};
}

}  // namespace

Flow restriction_flow(const GasContext& k, const Gas& a, const Gas& b, double area, double dt, double dp_a,
                      double dp_b, bool quasi_steady, FlowLimit* info) {
  if (info) *info = {};
  if (area <= 0) return {};
  // equalising mass at the end of the step, in the direction of the flow now;
  // none when the volumes' own changes would reverse the difference
  const double now = a.p - b.p, end = now + dp_a - dp_b;
  // The receiving volume's pressure rises with the gas it takes in at that
  // gas's temperature, dp = kappa R T_in dm / V = kappa p/m (T_in/T) dm.
  static const bool warm = std::getenv("EC_TIN") && std::atoi(std::getenv("EC_TIN")) > 0;
  const double ia = inverse_capacity(a) * (warm && now < 0 ? b.T / a.T : 1.0);
  const double ib = inverse_capacity(b) * (warm && now > 0 ? a.T / b.T : 1.0);
  const double inv_c = ia + ib;
  const double limit = now * end > 0 ? equalising_mass(end, 0, ia, ib) : 0.0;
  static const int qs_mode = std::getenv("EC_QS") ? std::atoi(std::getenv("EC_QS")) : 0;
  static const double qs_share = std::getenv("EC_QSR") ? std::atof(std::getenv("EC_QSR")) : 1e9;
  const bool qs = (qs_mode == 2 || (qs_mode == 1 && quasi_steady)) && std::fabs(now) < qs_share * std::max(a.p, b.p);
  return limited_flow(k, a.p, b.p, a.x, b.x, a.T, b.T, area, limit, dt, qs ? inv_c : 0.0, info);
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
