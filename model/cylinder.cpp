#include "model/cylinder.h"

#include <algorithm>
#include <cmath>
#include "model/units.h"

namespace ec::model {

Woschni woschni_setup(const EngineConfig&, const Geometry& g) {
  return {3.26 * std::pow(g.bore, -0.2), g.mean_piston_speed, g.displacement};
}

WallSetup wall_setup(const EngineConfig& c, const Geometry& g) {
  return {c.heat_transfer_scale, g.head_area, g.crown_area, c.piston_wall_temperature, c.head_wall_temperature,
          c.liner_wall_temperature};
}

WallHeat wall_heat(const WallSetup& w, double h, double A_liner, double T) {
  const double sh = w.scale * h;
  return {sh * w.A_crown * (T - w.T_piston), sh * w.A_head * (T - w.T_head), sh * A_liner * (T - w.T_liner)};
}

double woschni(const Woschni& w, const Cylinder& cyl, const Gas& g, bool closed, double theta) {
  const double C1 = closed ? 2.28 : 6.18;
  double v = C1 * w.mean_piston_speed;
  if (closed && cyl.have_ref && theta >= cyl.injection_start) {
    const double C2 = 3.24e-3;
    const double p_mot = cyl.p_ref * std::pow(cyl.V_ref / g.V, charge_kappa);
    v += C2 * (w.displacement * cyl.T_ref / (cyl.p_ref * cyl.V_ref)) * std::max(0.0, g.p - p_mot);
  }
  // p^0.8 w^0.8 T^-0.55 = exp(0.8 ln(p w) - 0.55 ln T): two logarithms and
  // one exponential in place of two powers
  return w.bore_factor * std::exp(0.8 * std::log(g.p / 1000 * v) - 0.55 * std::log(g.T));
}

void note_intake(Cylinder& cyl, bool intake_open) {
  if (cyl.intake_was_open && !intake_open) {
    cyl.have_ref = true;
    cyl.p_ref = cyl.gas.p;
    cyl.V_ref = cyl.gas.V;
    cyl.T_ref = cyl.gas.T;
    cyl.m_ivc = cyl.gas.m;
    cyl.mf_ivc = cyl.gas.mf;
  }
  cyl.intake_was_open = intake_open;
}

}  // namespace ec::model
