#include "turbo/compressor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "core/catalogue.h"
#include "properties/gasprop.h"
#include "turbo/compressor_map.h"

namespace ec::turbo {

namespace {

// Element positions of kvo_comres's vectors, by their catalogue names.
consteval std::size_t in_at(std::string_view name) { return catalogue::input_index("kvo_comres", name); }
consteval std::size_t out_at(std::string_view name) { return catalogue::output_index("kvo_comres", name); }

struct CompressorMaps {
  MapGrid flow;        // corrected volume flow Q, m^3/s at 298.15 K
  MapGrid efficiency;  // isentropic efficiency
};

// Both maps, flow map first; the pair counts as loaded once both are read.
const CompressorMaps& compressor_maps() {
  static const CompressorMaps maps{mapread("komdat.dat"), mapread("etadat.dat")};
  return maps;
}

// The inlet properties of the last mode-0 call, kept per thread: a host
// that runs the compressor at a fixed inlet (ambient air) gets them
// without evaluating the correlation again, and hosts calling from several
// threads, even at once, each see only their own last inlet. Mode 1 is
// never kept: its results depend on the species-table caches, which each
// call must see and refill.
struct InletMemo {
  std::uint64_t p = 0, T = 0, x = 0;  // the bits of the inputs
  properties::FlowProps props;
  bool filled = false;
};
constinit thread_local InletMemo inlet_memo;

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// gasprop_flow at the inlet; identical inputs in mode 0 give identical
// bits, so the kept result stands for the evaluation.
properties::FlowProps inlet_properties(double p, double T, double x, std::int32_t& mode) {
  if (mode != 0) return properties::gasprop_flow(p, T, x, mode);
  InletMemo& m = inlet_memo;
  if (!(m.filled && m.p == bits(p) && m.T == bits(T) && m.x == bits(x))) {
    m.props = properties::gasprop_flow(p, T, x, mode);
    m.p = bits(p);
    m.T = bits(T);
    m.x = bits(x);
    m.filled = true;
  }
  return m.props;
}

}  // namespace

Vec<8> kvo_comres(const Vec<9>& in) {
  const double p1 = in[in_at("p1")], p2 = in[in_at("p2")], T1 = in[in_at("T1")];
  const double x1 = in[in_at("x1")], x2 = in[in_at("x2")];
  const double omega = std::max(0.0, in[in_at("omega")]);
  std::int32_t mode = to_int32(in[in_at("mode")]);
  const double F = in[in_at("F")];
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

  const properties::FlowProps inlet = inlet_properties(p1, T1, x1, mode);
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
  out[out_at("torque")] = torque;
  out[out_at("mdot")] = mdot;
  out[out_at("mdot_copy")] = mdot;
  out[out_at("mdot_fuel")] = mdot_fuel;
  out[out_at("mdot_fuel_copy")] = mdot_fuel;
  out[out_at("Hdot_in")] = mdot * inlet.h;
  out[out_at("Hdot_out")] = mdot * h2;
  out[out_at("Q")] = Q;
  return out;
}

}  // namespace ec::turbo
