#include "model/start_state.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include "model/units.h"

namespace ec::model {

namespace {

double free_boost(const EngineConfig& c, const Geometry& geo, double lhv) {
  constexpr double k = 0.026;
  const double q_bar = c.fuel_mass_mg * 1e-6 * lhv / geo.displacement * 1e-5;
  const double ratio = 1 + k * q_bar * c.speed_rpm / 1000;
  return c.ambient_pressure * std::clamp(ratio, 1.05, 3.5);
}

double boost_guess(const EngineConfig& c, const Geometry& geo, double lhv) {
  if (c.turbo_mode == TurboMode::fixed_boost) return c.boost_pressure;
  const double free = free_boost(c, geo, lhv);
  return c.boost_control != BoostControl::none ? std::min(free, c.boost_pressure) : free;
}

// Corrected speed, rev/s, at which the lines' surge-end ratio is `ratio`,
// linear between lines and held at the end lines. A prepared map's lines
// run on past their surge ends towards zero flow: their measured surge
// ends are the ones that rise with the speed.
double map_speed(const CompressorMap& map, double ratio) {
  const std::vector<double>& top =
      map.surge_ratio.size() == map.speeds.size() ? map.surge_ratio : map.line_ratio_max;
  if (ratio <= top.front()) return map.speeds.front();
  for (std::size_t i = 1; i < map.speeds.size(); ++i) {
    if (ratio <= top[i]) {
      const double w = (ratio - top[i - 1]) / (top[i] - top[i - 1]);
      return map.speeds[i - 1] + w * (map.speeds[i] - map.speeds[i - 1]);
    }
  }
  return map.speeds.back();
}

}  // namespace

std::vector<Cylinder> cylinders(const EngineConfig& c) {
  std::vector<Cylinder> cyls(c.cylinders);
  for (int j = 0; j < c.cylinders; ++j) {
    cyls[j].number = c.firing_order[j];
    cyls[j].offset = 720.0 * j / c.cylinders;
    cyls[j].manifold = c.exhaust_manifolds == 2 ? j % 2 : 0;
  }
  return cyls;
}

StartValues start_values(const EngineConfig& c, const Geometry& geo, double lhv, const CompressorMap* map) {
  const auto given = [](double value, double guess) { return value != 0 ? value : guess; };
  StartValues v;
  v.p_intake = given(c.initial_intake_pressure, boost_guess(c, geo, lhv));
  const double ratio = v.p_intake / c.ambient_pressure;
  // T_delivery = T_a (1 + (PR^((kappa - 1) / kappa) - 1) / eta),
  // T_im = T_delivery - eps (T_delivery - T_coolant)
  constexpr double kappa = 1.4, eta = 0.72;
  const double T_delivery =
      c.ambient_temperature * (1 + (std::pow(std::max(ratio, 1.0), (kappa - 1) / kappa) - 1) / eta);
  v.T_intake = given(c.initial_intake_temperature,
                     T_delivery - c.cooler_effectiveness * (T_delivery - c.coolant_temperature));
  v.p_exhaust = given(c.initial_exhaust_pressure, std::max(v.p_intake, 1.05 * c.ambient_pressure));
  // T_em = T_im + 0.35 m_f LHV / (cp (m_air + m_f)), m_air = 0.9 p_im V_d / (R T_im)
  constexpr double R_air = 287, cp = 1150;
  const double m_f = c.fuel_mass_mg * 1e-6;
  const double m_air = 0.9 * v.p_intake * geo.displacement / (R_air * v.T_intake);
  const double T_em = v.T_intake + 0.35 * m_f * lhv / (cp * (m_air + m_f));
  v.T_exhaust = given(c.initial_exhaust_temperature, std::clamp(T_em, 400.0, 1200.0));
  // rev/s at 298 K to rpm at the ambient temperature: n = n_corr sqrt(T_a / 298) 60
  // the operating point sits a little below its line's surge end: ratio / 0.95 there
  const double rpm_guess = map && !map->speeds.empty()
                               ? map_speed(*map, ratio) * std::sqrt(c.ambient_temperature / 298) * 60
                               : 90000;
  v.turbo_rpm = given(c.turbo_speed_rpm, rpm_guess);
  return v;
}

State start_state(const GasContext& gas_context, const EngineConfig& c, const Geometry& geo,
                  const std::vector<Cylinder>& cyls, const StartValues& v, double theta0) {
  State state;
  state.im = fill(gas_context, v.p_intake, v.T_intake, 0, c.intake_manifold_volume);
  state.manifolds = c.exhaust_manifolds;
  state.em = fill(gas_context, v.p_exhaust, v.T_exhaust, 0.5, c.exhaust_manifold_volume / c.exhaust_manifolds);
  if (state.manifolds == 2) state.em2 = state.em;
  state.n = c.cylinders;
  const double V_bdc = geo.clearance + geo.displacement;
  for (int j = 0; j < c.cylinders; ++j) {
    const double th = local_angle(theta0, cyls[j].offset);
    const double V = cylinder_volume(geo, th);
    double p = v.p_intake, T = v.T_intake, x = 0;
    if (th >= 180 && th <= 540) {
      // p = p_im (V_bdc / V)^kappa, T = T_im (V_bdc / V)^(kappa - 1)
      p *= std::pow(V_bdc / V, charge_kappa);
      T *= std::pow(V_bdc / V, charge_kappa - 1);
    } else if (th > 540) {
      p = v.p_exhaust;
      T = v.T_exhaust;
      x = 0.5;
    }
    state.cyl[j] = fill(gas_context, p, T, x, V);
  }
  state.omega = rad_per_s(v.turbo_rpm);
  return state;
}

}  // namespace ec::model
