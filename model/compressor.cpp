#include "model/compressor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ec::model {

namespace {
// The library's default flow where its lookup leaves the lines: 0.1 at
// single precision.
constexpr double fallback_flow = static_cast<double>(0.1f);
}  // namespace

CompressorPoint compressor(const GasContext& k, const CompressorSetup& s, double p_im, double omega,
                           double& T_delivery) {
  CompressorPoint c;
  // Above the top of its map the library would stop the process, so the
  // pressure ratio handed to it is held just below the map's top.
  double p2 = p_im + s.cooler_drop;
  const double p1 = s.p_inlet;
  if (s.map && p2 > p1 * s.map->ratio_max) {
    p2 = p1 * s.map->ratio_max * (1 - 1e-9);
    c.capped = true;
  }
  decltype(k.lib->kvo_comres)::In in{};
  in[EC_IN(kvo_comres, "p1")] = p1;
  in[EC_IN(kvo_comres, "p2")] = p2;
  in[EC_IN(kvo_comres, "x1")] = 0;
  in[EC_IN(kvo_comres, "x2")] = 0;
  in[EC_IN(kvo_comres, "T1")] = s.T_ambient;
  in[EC_IN(kvo_comres, "omega")] = omega;
  in[EC_IN(kvo_comres, "mode")] = k.mode;
  in[EC_IN(kvo_comres, "F")] = k.fs;
  const auto o = k.lib->kvo_comres(in);
  c.ratio = p2 / p1;
  // N = omega / (2 pi) sqrt(298 / T1)
  c.speed_corrected = omega / (2 * std::numbers::pi) * std::sqrt(298.0 / s.T_ambient);
  c.torque = o[EC_OUT(kvo_comres, "torque")];
  c.mdot = o[EC_OUT(kvo_comres, "mdot")];
  c.map_flow = o[EC_OUT(kvo_comres, "Q")];
  c.fallback = c.map_flow == fallback_flow;
  if (s.map) {
    // The lookup's own corrected speed: N = omega' / (2 pi) sqrt(298 / T1)
    // with pi at single precision, so that the bracket is the library's.
    const double speed = std::max(0.0, omega) / (2 * double(3.14159265f)) * std::sqrt(298.0 / s.T_ambient);
    const MapPosition m = map_position(*s.map, speed, std::max(1.0000000001, c.ratio));
    c.off_line = m.off_line;
    c.surge = !c.fallback && in_surge(m, c.map_flow);
  }
  if (c.mdot > 0) {
    const double h1 = o[EC_OUT(kvo_comres, "Hdot_in")] / c.mdot, h2 = o[EC_OUT(kvo_comres, "Hdot_out")] / c.mdot;
    c.dh = h2 - h1;
    // T_isentropic = T_1 (p2 / p1)^((kappa - 1) / kappa)
    const double T_isentropic = s.T_ambient * std::pow(c.ratio, (s.kappa_inlet - 1) / s.kappa_inlet);
    c.dh_s = props(k, p2, T_isentropic, 0, 0).h - s.h_inlet0;
    // delivery temperature from h(p2, T_delivery) = h2, two Newton steps from the last value
    for (int it = 0; it < 1; ++it) {
      const Props pr = props(k, p2, T_delivery, 0, 0);
      T_delivery += (h2 - pr.h) / pr.cp;
    }
    // T_cooled = T_delivery - eps (T_delivery - T_coolant)
    const double T_cooled = T_delivery - s.cooler_effectiveness * (T_delivery - s.T_coolant);
    const double h_cooled = props(k, p_im, T_cooled, 0, k.mode).h;
    c.into_intake = {c.mdot, 0, c.mdot * h_cooled};
    c.cooler_heat = c.mdot * (h2 - h_cooled);
  }
  return c;
}

}  // namespace ec::model
