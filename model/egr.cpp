#include "model/egr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/gas_path.h"
#include "model/restriction.h"

namespace ec::model {

bool egr_fitted(const EngineConfig& c) {
  return c.egr_valve_area > 0 && (c.egr_rate_target > 0 || c.egr_valve_opening > 0);
}

EgrState egr_start(const EngineConfig& c) {
  EgrState s;
  if (egr_fitted(c)) s.opening = c.egr_rate_target > 0 ? 1.0 / 3 : c.egr_valve_opening;
  return s;
}

EgrFlow egr_flow(const GasContext& k, const EngineConfig& c, const EgrState& s, const Gas& em, const Gas& im,
                 double dt) {
  const double area = c.egr_valve_area * s.opening;
  if (!(area > 0)) return {};
  Gas cooled = em;
  cooled.T = em.T - c.egr_cooler_effectiveness * (em.T - c.egr_coolant_temperature);
  cooled.p = em.p - s.cooler_drop;
  if (!(cooled.p > im.p)) return {};
  const Flow f = restriction_flow(k, cooled, im, area, dt);
  if (!(f.m > 0)) return {};
  EgrFlow r;
  r.into_intake = f;
  // out of the exhaust at its own enthalpy: the cooler takes the difference
  const double h_em = props(k, em.p, em.T, em.x, k.mode).h;
  r.out_of_exhaust = {f.m, f.mf, f.m * h_em};
  r.cooler_heat = r.out_of_exhaust.H - f.H;
  return r;
}

double egr_rate(double m_egr, double m_air) {
  const double m = m_egr + m_air;
  return m > 0 ? m_egr / m : 0;
}

void update_egr(EgrState& s, const EngineConfig& c, double rate, double mdot_egr, double rho_cooled) {
  if (!egr_fitted(c)) return;
  s.cooler_drop = quadratic_drop(c.egr_cooler_pressure_drop, c.egr_cooler_reference_flow,
                                 c.egr_cooler_reference_density, mdot_egr, rho_cooled);
  if (!(c.egr_rate_target > 0)) return;
  const double factor = rate > 0 ? std::clamp(std::pow(c.egr_rate_target / rate, 0.7), 0.5, 2.0) : 2.0;
  const double wanted = std::max(s.opening, 0.01) * factor;
  s.opening = std::clamp(wanted, 0.0, 1.0);
  s.saturated = wanted > 1 && rate < c.egr_rate_target;
}

std::vector<std::string> egr_reasons(const EngineConfig& c, bool saturated, double rate, double boost,
                                     double p_exhaust) {
  if (!egr_fitted(c) || !(c.egr_rate_target > 0) || std::fabs(rate - c.egr_rate_target) <= 0.005) return {};
  char buf[320];
  if (saturated && p_exhaust <= boost) {
    std::snprintf(buf, sizeof buf,
                  "EGR rate %.1f %% misses its target of %.1f %% with the EGR valve fully open: the exhaust manifold "
                  "(%.3f bar) lies below the boost (%.3f bar), so the loop carries only what the pulses push through",
                  100 * rate, 100 * c.egr_rate_target, p_exhaust * 1e-5, boost * 1e-5);
  } else if (saturated) {
    std::snprintf(buf, sizeof buf,
                  "EGR rate %.1f %% misses its target of %.1f %% with the EGR valve fully open (%.0f mm2): the exhaust "
                  "manifold lies only %.3f bar above the boost",
                  100 * rate, 100 * c.egr_rate_target, c.egr_valve_area * 1e6, (p_exhaust - boost) * 1e-5);
  } else {
    std::snprintf(buf, sizeof buf, "EGR rate %.1f %% misses its target of %.1f %%", 100 * rate,
                  100 * c.egr_rate_target);
  }
  return {buf};
}

}  // namespace ec::model
