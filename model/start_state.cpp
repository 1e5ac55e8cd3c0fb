#include "model/start_state.h"

#include <cmath>
#include <numbers>

namespace ec::model {

std::vector<Cylinder> cylinders(const EngineConfig& c) {
  std::vector<Cylinder> cyls(c.cylinders);
  for (int j = 0; j < c.cylinders; ++j) {
    cyls[j].number = c.firing_order[j];
    cyls[j].offset = 720.0 * j / c.cylinders;
  }
  return cyls;
}

State start_state(const GasContext& gk, const EngineConfig& c, const Geometry& geo,
                  const std::vector<Cylinder>& cyls, double theta0) {
  State state;
  state.im = fill(gk, c.initial_intake_pressure, c.initial_intake_temperature, 0, c.intake_manifold_volume);
  state.em = fill(gk, c.initial_exhaust_pressure, c.initial_exhaust_temperature, 0.5, c.exhaust_manifold_volume);
  state.n = c.cylinders;
  const double V_bdc = geo.clearance + geo.displacement;
  for (int j = 0; j < c.cylinders; ++j) {
    const double th = local_angle(theta0, cyls[j].offset);
    const double V = cylinder_volume(geo, th);
    double p = c.initial_intake_pressure, T = c.initial_intake_temperature, x = 0;
    if (th >= 180 && th <= 540) {
      // p = p_im (V_bdc / V)^1.35, T = T_im (V_bdc / V)^0.35
      p *= std::pow(V_bdc / V, 1.35);
      T *= std::pow(V_bdc / V, 0.35);
    } else if (th > 540) {
      p = c.initial_exhaust_pressure;
      T = c.initial_exhaust_temperature;
      x = 0.5;
    }
    state.cyl[j] = fill(gk, p, T, x, V);
  }
  state.omega = c.turbo_speed_rpm * std::numbers::pi / 30;
  return state;
}

}  // namespace ec::model
