// Floors of the turbocharger: kvo_comres, kvo_turbin.
#include <algorithm>
#include <string_view>

#include "common.h"
#include "turbo/compressor_map.h"

namespace ecbench::floors {

namespace {

ec::turbo::MapGrid flow_map, efficiency_map;

// One map lookup: the bracketing line and axis position by bisection, the
// four corners and the bilinear interpolation (3 divisions).
double lookup(const ec::turbo::MapGrid& g, double N, double Pi) {
  const int i = static_cast<int>(std::lower_bound(g.Z.begin(), g.Z.begin() + g.lines, N) - g.Z.begin());
  const int j = static_cast<int>(std::lower_bound(g.X.begin(), g.X.begin() + g.points, Pi) - g.X.begin());
  const int i0 = std::max(i - 1, 0), j0 = std::max(j - 1, 0);
  const double A = g.S[i0][j0], B = g.S[i0][j], C = g.S[i][j0], D = g.S[i][j];
  const double V0 = A + (B - A) * (Pi - g.X[j0]) / (g.X[j] - g.X[j0]);
  const double V1 = C + (D - C) * (Pi - g.X[j0]) / (g.X[j] - g.X[j0]);
  return V0 + (V1 - V0) * (N - g.Z[i0]) / (g.Z[i] - g.Z[i0]);
}

// kvo_comres. Floor: the corrected speed (2 divisions, sqrt), the pressure
// ratio (1 division), the two map lookups, the inlet's R, h and kappa (exp,
// 13 divisions), the isentropic outlet temperature ((kappa - 1)/kappa and
// a pow), the outlet enthalpy (exp, 6 divisions), the enthalpy rise over
// eta, the mass flow (2 divisions, sqrt), the torque and the fuel part
// (1 division each).
// At a repeated inlet (p1, T1, x1 with the same bits) the entry keeps the
// inlet's R, h and kappa, and so does the floor.
int comres_floor(const double* in, void*, double* out) {
  const double p1 = in[input_index("kvo_comres", "p1")], p2 = in[input_index("kvo_comres", "p2")];
  const double x1 = in[input_index("kvo_comres", "x1")], x2 = in[input_index("kvo_comres", "x2")];
  const double T1 = in[input_index("kvo_comres", "T1")], omega = in[input_index("kvo_comres", "omega")];
  const double F = in[input_index("kvo_comres", "F")];
  const double N = omega / (2 * 3.14159265) * std::sqrt(298 / T1);
  const double Pi = p2 / p1;
  const double Q = lookup(flow_map, N, Pi);
  const double eta = lookup(efficiency_map, N, Pi);
  static double kept_p = -1, kept_T = -1, kept_x = -1;
  static FlowProps inlet{};
  if (!(p1 == kept_p && T1 == kept_T && x1 == kept_x)) {
    inlet = flow_properties(p1, T1, x1);
    kept_p = p1, kept_T = T1, kept_x = x1;
  }
  const double T2s = 300 * std::pow(Pi, (inlet.kappa - 1) / inlet.kappa);
  const double dh = (enthalpy(p2, T2s, x2) - inlet.h) / eta;
  const double mdot = Q * (p1 / inlet.R) / std::sqrt(298.15 * T1);
  out[output_index("kvo_comres", "torque")] = mdot * dh / (omega + 1e-6);
  out[output_index("kvo_comres", "mdot")] = mdot;
  out[output_index("kvo_comres", "mdot_fuel")] = x1 * mdot * F / (x1 * F + 1);
  out[output_index("kvo_comres", "Hdot_out")] = mdot * (inlet.h + dh);
  return 0;
}

// kvo_turbin. Floor: the inlet's R, h and kappa (exp, 13 divisions), the
// isentropic outlet temperature (2 divisions, pow) and enthalpy (exp, 6
// divisions), the blade speed ratio (sqrt, 2 divisions with q), the
// characteristic's position (1 division), the upstream state's R, h and
// kappa unless it is the inlet's, the nozzle flow function, the mass flow
// (1 division, sqrt), the torque and the fuel part (1 division each).
// The physics floor: the same with nozzle_physics.
template <double (*psi)(double, double)>
int turbin_kernel(const double* in, void*, double* out) {
  const double pa = in[input_index("kvo_turbin", "pa")], pb = in[input_index("kvo_turbin", "pb")];
  const double xa = in[input_index("kvo_turbin", "xa")], xb = in[input_index("kvo_turbin", "xb")];
  const double Ta = in[input_index("kvo_turbin", "Ta")], Tb = in[input_index("kvo_turbin", "Tb")];
  const double omega = in[input_index("kvo_turbin", "omega")], A = in[input_index("kvo_turbin", "A")];
  const double r = in[input_index("kvo_turbin", "r")];
  const FlowProps inlet = flow_properties(pa, Ta, xa);
  const double P = pa / pb;
  const double Ts = Ta * std::pow(P, (1 - inlet.kappa) / inlet.kappa);
  const double dhs = inlet.h - enthalpy(pb, Ts, xa);
  const double sigma = r * omega / std::sqrt(2 * std::max(dhs, 1e-10));
  const double q = sigma / 0.65;
  const double s = (7 * std::min(P, 3.0) - 7.0) / 1.75;
  const bool a_to_b = P > 1;
  const FlowProps up = a_to_b ? inlet : flow_properties(pb, Tb, xb);
  const double mu = std::max(0.8 - 0.02 * s - 0.3 * sigma, 0.0);
  const double mdot = mu * A * (a_to_b ? pa : pb) / std::sqrt(up.R * (a_to_b ? Ta : Tb)) * psi(a_to_b ? P : 1 / P, up.kappa);
  const double dh = (2 * q - q * q) * dhs;
  const double x = a_to_b ? xa : xb;
  out[output_index("kvo_turbin", "torque")] = mdot * dh / omega;
  out[output_index("kvo_turbin", "mdot")] = mdot;
  out[output_index("kvo_turbin", "mdot_fuel")] = mdot * x * r / (1 + x * r);
  out[output_index("kvo_turbin", "Hdot_out")] = mdot * (inlet.h - dh);
  return 0;
}

}  // namespace

Floor turbo(const State& s) {
  const std::string_view e = s.entry;
  if (e == "kvo_comres") {
    flow_map = ec::turbo::mapread("komdat.dat");
    efficiency_map = ec::turbo::mapread("etadat.dat");
    return {comres_floor,
            "2 map lookups by bisection; 1 exp, 1 pow, 3 sqrt, 21 divisions; the inlet's exp and 13 divisions where it changes"};
  }
  if (e == "kvo_turbin") {
    // The two floors differ in the flow function alone, which is checked
    // against the library's own.
    return Floor(turbin_kernel<nozzle>,
                 "2 exp, 2 or 3 pow, 3 sqrt, 32 or 33 divisions; a third property evaluation against the pressure drop")
        .with_physics(turbin_kernel<nozzle_physics>, "the flow function's pow as log and exp",
                      nullptr, 1e-12, [](const State& st, EntryFn) { return flow_function_deviation(st, "kvo_turbin"); });
  }
  return {};
}

}  // namespace ecbench::floors
