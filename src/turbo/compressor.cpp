#include "turbo/compressor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "interface/catalogue.h"
#include "properties/gasprop.h"
#include "turbo/compressor_map.h"

namespace ec::turbo {

namespace {

struct CompressorMaps {
  MapGrid flow;        // corrected volume flow Q, m^3/s at 298.15 K
  MapGrid efficiency;  // isentropic efficiency
};

// Both maps, flow map first; the pair counts as loaded once both are read.
const CompressorMaps& compressor_maps() {
  static const CompressorMaps maps{mapread("komdat.dat"), mapread("etadat.dat")};
  return maps;
}

}  // namespace

Vec<8> kvo_comres(const Vec<9>& in) {
  using catalogue::input_index, catalogue::output_index;
  const double p1 = in[input_index("kvo_comres", "p1")], p2 = in[input_index("kvo_comres", "p2")];
  const double x1 = in[input_index("kvo_comres", "x1")], x2 = in[input_index("kvo_comres", "x2")];
  const double T1 = in[input_index("kvo_comres", "T1")];
  const double omega = std::max(0.0, in[input_index("kvo_comres", "omega")]);
  std::int32_t mode = to_int32(in[input_index("kvo_comres", "mode")]);
  const double F = in[input_index("kvo_comres", "F")];
  const CompressorMaps& maps = compressor_maps();

  // N = omega / (2 pi) sqrt(298 / T1), rev/s corrected to 298 K
  const double pi = sp(3.14159265f);
  double N = omega / (2 * pi) * std::sqrt(298 / T1);
  const double Pi = std::max(1.0000000001, p2 / p1);

  // Below the line that should carry the point the lookup moves to a
  // faster line; the map flow then gives way to a fixed low flow.
  const double N_operating = N;
  double Q = maplookup(maps.flow, N, Pi);
  if (N > N_operating) Q = sp(0.1f);
  const double eta = maplookup(maps.efficiency, N, Pi);

  const properties::FlowProps inlet = properties::gasprop_flow(p1, T1, x1, mode);
  // T2s = 300 Pi^((kappa1 - 1)/kappa1), from the fixed reference 300 K
  const double T2s = 300 * std::pow(Pi, (inlet.kappa - 1) / inlet.kappa);
  std::int32_t outlet_mode = 0;
  const double h2s = properties::gasprop_enthalpy(p2, T2s, x2, outlet_mode);

  // dh = (h2s - h1) / eta,  h2 = h1 + dh
  const double dh = (h2s - inlet.h) / eta;
  const double h2 = inlet.h + dh;
  // mdot = Q (p1 / R1) / sqrt(298.15 T1)
  const double mdot = Q * (p1 / inlet.R) / std::sqrt(sp(298.15f) * T1);
  // torque = mdot dh / (omega + 1e-6) above 100 rad/s
  const double torque = omega > 100 ? mdot * dh / (omega + 1e-6) : sp(0.1f);
  // fuel part = x1 mdot F / (x1 F + 1)
  const double mdot_fuel = x1 * mdot * F / (x1 * F + 1);
  Vec<8> out;
  out[output_index("kvo_comres", "torque")] = torque;
  out[output_index("kvo_comres", "mdot")] = mdot;
  out[output_index("kvo_comres", "mdot_copy")] = mdot;
  out[output_index("kvo_comres", "mdot_fuel")] = mdot_fuel;
  out[output_index("kvo_comres", "mdot_fuel_copy")] = mdot_fuel;
  out[output_index("kvo_comres", "Hdot_in")] = mdot * inlet.h;
  out[output_index("kvo_comres", "Hdot_out")] = mdot * h2;
  out[output_index("kvo_comres", "Q")] = Q;
  return out;
}

}  // namespace ec::turbo
