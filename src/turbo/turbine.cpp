#include "turbo/turbine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "flow/nozzle.h"
#include "core/catalogue.h"
#include "properties/gasprop.h"

namespace ec::turbo {

namespace {

// Element positions of kvo_turbin's vectors, by their catalogue names.
consteval std::size_t in_at(std::string_view name) { return catalogue::input_index("kvo_turbin", name); }
consteval std::size_t out_at(std::string_view name) { return catalogue::output_index("kvo_turbin", name); }

// Characteristic at eight pressure ratios 1.25, 1.5, ..., 3.0.
constexpr int table_points = 8;
constexpr double pi_first = 1.25, pi_last = 3.0;

constexpr std::array<Characteristic, table_points> characteristic = {{
    {sp(0.805f), sp(0.715f), sp(-0.018f), sp(-0.353f)},
    {sp(0.812f), sp(0.775f), sp(-0.018f), sp(-0.353f)},
    {sp(0.82f), sp(0.83f), sp(-0.018f), sp(-0.353f)},
    {sp(0.827f), sp(0.877f), sp(-0.018f), sp(-0.353f)},
    {sp(0.825f), sp(0.907f), sp(-0.018f), sp(-0.353f)},
    {sp(0.817f), sp(0.917f), sp(-0.018f), sp(-0.353f)},
    {sp(0.806f), sp(0.921f), sp(-0.018f), sp(-0.353f)},
    {sp(0.805f), sp(0.921f), sp(-0.018f), sp(-0.353f)},
}};

constexpr double sigma_opt = sp(0.65f);  // optimum blade speed ratio

}  // namespace

// The characteristic at pressure ratio Pi, held to the table's ends:
//   s = (7 Pi + Pi8 - 8 Pi1) / (Pi8 - Pi1),  k = s truncated,
//   v = v(k) + (v(k+1) - v(k)) (s - k).
// No point past the eighth is read: at Pi8 the value is that of point 8.
Characteristic characteristic_at(double ratio) {
  const double Pi = std::max(pi_first, std::min(pi_last, ratio));
  const double s = ((table_points - 1) * Pi + pi_last - table_points * pi_first) / (pi_last - pi_first);
  const int k = std::clamp(to_int32(s), 1, table_points);
  const Characteristic& lo = characteristic[k - 1];
  if (k == table_points) return lo;
  const Characteristic& hi = characteristic[k];
  const double w = s - k;
  return {lo.eta_peak + (hi.eta_peak - lo.eta_peak) * w, lo.mu0 + (hi.mu0 - lo.mu0) * w,
          lo.mu1 + (hi.mu1 - lo.mu1) * w, lo.mu2 + (hi.mu2 - lo.mu2) * w};
}

// mu = mu0 + mu1 sigma                                  below sigma_opt
// mu = mu0 + mu1 sigma_opt + mu2 (sigma - sigma_opt)     above,
// held at 0 from below: far above the optimum, and with reversed pressures
// where sigma is huge, the line would turn the flow round and inflate it.
double flow_coefficient(const Characteristic& c, double sigma) {
  const double mu = sigma < sigma_opt ? c.mu0 + c.mu1 * sigma : c.mu0 + c.mu1 * sigma_opt + c.mu2 * (sigma - sigma_opt);
  return std::max(mu, 0.0);
}

// eta = eta_peak (2q - q^2), q = sigma / sigma_opt, limited to at most 1, then at least 0
double efficiency(const Characteristic& c, double sigma) {
  const double q = sigma / sigma_opt;
  return std::max(std::min(c.eta_peak * (2 * q - q * q), 1.0), 0.0);
}

Vec<7> turbine(const Vec<10>& in, double F) {
  const double pa = in[in_at("pa")], pb = in[in_at("pb")], xa = in[in_at("xa")], xb = in[in_at("xb")];
  const double Ta = in[in_at("Ta")], Tb = in[in_at("Tb")];
  const double A = in[in_at("A")], r = in[in_at("r")];
  std::int32_t mode = to_int32(in[in_at("mode")]);

  const properties::FlowProps inlet = properties::gasprop_flow(pa, Ta, xa, mode);
  // Ts = Ta (pa/pb)^((1 - kappa_a)/kappa_a),  dhs = ha - hs
  const double Ts = Ta * std::pow(pa / pb, (1 - inlet.kappa) / inlet.kappa);
  const double hs = properties::gasprop_enthalpy(pb, Ts, xa, mode);
  const double dhs = inlet.h - hs;

  // sigma = r omega / sqrt(2 max(dhs, 1e-10))
  const double omega = std::max(in[in_at("omega")], 1e-6);
  const double sigma = r * omega / std::sqrt(2 * std::max(dhs, 1e-10));

  const Characteristic c = characteristic_at(pa / pb);
  const double A_eff = flow_coefficient(c, sigma) * A;

  // From a to b when pa/pb > 1, otherwise (equal pressures too) from b to a.
  const flow::Upstream u = flow::upstream_side(pa, pb, Ta, Tb, xa, xb);
  // Mode 0 is a function of the state alone, so a flow from a to b takes the
  // properties of the inlet state already evaluated; mode 1 evaluates again,
  // since its caches have moved with the outlet state in between.
  const properties::FlowProps upstream =
      u.a_to_b && mode == 0 ? inlet : properties::gasprop_flow(u.p, u.T, u.x, mode);
  const double psi = flow::nozzle_flow_function(u.P, upstream.kappa);
  // mdot = sign A_eff pu / sqrt(R Tu) psi
  const double mdot = u.sign * A_eff * u.p / std::sqrt(upstream.R * u.T) * psi;

  // dh = eta dhs. Against the pressure drop (dhs <= 0) the turbine does no
  // work: near standstill the floor 1e-10 under sigma leaves eta above 0
  // while the torque divides by omega = 1e-6, which would give meganewton
  // metres from a reverse flow of grams per second.
  const double dh = dhs > 0 ? efficiency(c, sigma) * dhs : 0;

  // torque = mdot dh / omega,  fuel part = mdot xu F / (1 + xu F)
  const double torque = mdot * dh / omega;
  const double mdot_fuel = mdot * u.x * F / (1 + u.x * F);
  Vec<7> out;
  out[out_at("torque")] = torque;
  out[out_at("mdot")] = mdot;
  out[out_at("mdot_copy")] = mdot;
  out[out_at("mdot_fuel")] = mdot_fuel;
  out[out_at("mdot_fuel_copy")] = mdot_fuel;
  out[out_at("Hdot_in")] = mdot * inlet.h;
  out[out_at("Hdot_out")] = mdot * (inlet.h - dh);
  return out;
}

Vec<7> kvo_turbin(const Vec<10>& in) { return turbine(in, in[in_at("r")]); }

}  // namespace ec::turbo
