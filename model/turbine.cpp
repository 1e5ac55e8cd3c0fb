#include "model/turbine.h"

#include <cmath>

#include "model/restriction.h"

namespace ec::model {

TurbinePoint turbine(const GasContext& k, const TurbineSetup& s, const Gas& em, double omega, double area,
                     double bypass_area, double dt, const TurbinePoint* first) {
  TurbinePoint t;
  decltype(k.lib->kvo_turbin)::In in{};
  in[EC_IN(kvo_turbin, "pa")] = em.p;
  in[EC_IN(kvo_turbin, "pb")] = s.p_outlet;
  in[EC_IN(kvo_turbin, "xa")] = em.x;
  in[EC_IN(kvo_turbin, "xb")] = 0;
  in[EC_IN(kvo_turbin, "Ta")] = em.T;
  in[EC_IN(kvo_turbin, "Tb")] = s.T_ambient;
  in[EC_IN(kvo_turbin, "omega")] = omega;
  in[EC_IN(kvo_turbin, "A")] = area;
  in[EC_IN(kvo_turbin, "r")] = s.radius;
  in[EC_IN(kvo_turbin, "mode")] = k.mode;
  const auto o = k.lib->kvo_turbin(in);
  const double mdot = o[EC_OUT(kvo_turbin, "mdot")];
  t.torque = o[EC_OUT(kvo_turbin, "torque")];
  // The flow leaves the plenum within its equalising mass per step; the
  // entry's fuel part uses the rotor radius as its fuel factor, so the
  // burnt-fuel share is taken from the plenum's contents instead.
  const double ha = mdot != 0 ? o[EC_OUT(kvo_turbin, "Hdot_in")] / mdot : 0.0;
  t.inlet_enthalpy = ha;
  if (mdot != 0) {
    const double m = step_limited(mdot, reservoir_equalising_mass(em, s.p_outlet), dt);
    if (m > 0) {
      const double mf = m * em.mf / em.m;
      t.out_of_exhaust = {m, mf, m * ha};
      t.mdot_air = m - mf;
      t.enthalpy_drop = m * (o[EC_OUT(kvo_turbin, "Hdot_in")] - o[EC_OUT(kvo_turbin, "Hdot_out")]) / mdot;
      if (first && first->dh_s > 0) {
        t.dh_s = first->dh_s;
        t.outlet_temperature = first->outlet_temperature;
      } else {
        // dh_s = h(p_a, T_a) - h(p_b, T_s), T_s = T_a (p_a / p_b)^((1 - kappa_a) / kappa_a)
        const Props a = props(k, em.p, em.T, em.x, k.mode);
        const double Ts = em.T * std::pow(em.p / s.p_outlet, (1 - a.kappa) / a.kappa);
        t.dh_s = a.h - props(k, s.p_outlet, Ts, em.x, k.mode).h;
        t.outlet_temperature = em.T - (t.enthalpy_drop / m) / a.cp;
      }
      if (t.dh_s > 0) {
        t.isentropic_drop = m * t.dh_s;
        t.blade_speed_ratio = s.radius * omega / std::sqrt(2 * t.dh_s);
      }
    } else {
      // back flow of ambient air
      t.out_of_exhaust = {m, 0, m * s.h_ambient};
      t.mdot_air = m;
    }
    t.mdot_turbine = m;
  }
  if (bypass_area > 0) {
    Flow w = restriction_flow_to_reservoir(k, em, s.p_outlet, s.T_ambient, bypass_area, dt);
    if (w.m > 0) w.mf = w.m * em.mf / em.m;
    t.out_of_exhaust.m += w.m;
    t.out_of_exhaust.mf += w.mf;
    t.out_of_exhaust.H += w.H;
    t.mdot_wastegate = w.m;
    t.mdot_air += w.m - w.mf;
  }
  return t;
}

}  // namespace ec::model
