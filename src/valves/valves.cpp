#include "valves/valves.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "core/datafile.h"
#include "flow/nozzle.h"
#include "core/catalogue.h"
#include "properties/gasprop.h"

namespace ec::valves {

namespace {

constexpr int scan_unit = 20;

// Element positions of the entries' vectors, by their catalogue names.
consteval std::size_t valai_in(std::string_view name) { return catalogue::input_index("kvo_valai", name); }
consteval std::size_t valai_out(std::string_view name) { return catalogue::output_index("kvo_valai", name); }
consteval std::size_t valae_in(std::string_view name) { return catalogue::input_index("kvo_valae", name); }
consteval std::size_t valae_out(std::string_view name) { return catalogue::output_index("kvo_valae", name); }
consteval std::size_t valve_in(std::string_view name) { return catalogue::input_index("kvo_valve", name); }
consteval std::size_t valve_out(std::string_view name) { return catalogue::output_index("kvo_valve", name); }

}  // namespace

// c(a) = 1 + 0.0825 a                 for a <= 2
//        1.05 + 0.0575 (a - 2)        for 2 < a <= 4  (steps down at a = 2)
//        1.165 - 0.020625 (a - 4)     for a > 4
double intake_flow_factor(double a) {
  if (a <= 2) return 1 + 0.0825 * a;
  if (a <= 4) return 1.05 + sp(0.0575f) * (a - 2);
  return 1.165 - sp(0.020625f) * (a - 4);
}

// a = max(0, 1.29 L - 0.5);  area = c(a) 514.212 a
double intake_area(double lift) {
  const double a = std::max(0.0, 1.29 * lift - 0.5);
  return intake_flow_factor(a) * 514.212 * a;
}

// b = max(0, 1.29 L - 0.7) / 105 (lift over valve diameter); flow
// coefficient r(b), each later rule overriding an earlier one at the shared
// bounds; area = r 8659 (the valve's disc area, mm2).
double exhaust_area(double lift) {
  const double b = std::max(0.0, 1.29 * lift - sp(0.7f)) / 105;
  double r = 0;
  if (b < 0.1) r = sp(5.1f) * b;
  if (b >= 0.1 && b <= 0.125) r = sp(0.51f) + sp(4.8f) * (b - sp(0.1f));
  if (b >= 0.125 && b <= 0.25) r = sp(0.63f) + sp(2.8f) * (b - 0.125);
  if (b >= 0.25) r = sp(0.98f) + sp(1.6f) * (b - 0.25);
  return r * 8659;
}

AreaTable read_scan(std::string_view name, double (*area_of_lift)(double)) {
  datafile::File file = datafile::open(name, scan_unit);
  AreaTable table;
  datafile::read(file, {&table.n, &table.phi1, &table.phi2});
  if (table.n > scan_capacity) {
    datafile::fail(file, "scan of " + std::to_string(table.n) + " points exceeds the table of " +
                             std::to_string(scan_capacity));
  }
  for (std::int32_t k = 0; k < table.n; ++k) {
    double lift = 0;  // a null value reads as no lift
    datafile::read(file, {&lift});
    table.area_mm2[k] = area_of_lift(lift);
  }
  return table;
}

double area_at(const AreaTable& table, double phi) {
  if (phi <= table.phi1 || phi >= table.phi2 || table.n <= 0) return 0;
  if (table.n == 1) return table.area_mm2[0] * 1e-6;
  const double N = table.n;
  // Fractional point number s = 1 + (N - 1) (phi - phi1) / (phi2 - phi1).
  const double s = ((N - 1) * phi + table.phi2 - N * table.phi1) / (table.phi2 - table.phi1);
  // Rounding can put s just below 1 or at N; the end intervals then
  // extrapolate by that rounding, and no read leaves the table.
  const std::int32_t n = std::clamp(to_int32(s), std::int32_t{1}, table.n - 1);
  const double area_n = table.area_mm2[n - 1];
  const double area_next = table.area_mm2[n];
  // area(n) + (area(n+1) - area(n)) (s - n), mm2 to m2
  return (area_n + (area_next - area_n) * (s - n)) * 1e-6;
}

// Each scan is read at the first call of its own entry and kept.
Vec<1> kvo_valai(const Vec<1>& in) {
  static const AreaTable intake = read_scan("ITVSCAN.dat", intake_area);
  Vec<1> out;
  out[valai_out("area")] = area_at(intake, in[valai_in("phi")]);
  return out;
}

Vec<1> kvo_valae(const Vec<1>& in) {
  static const AreaTable exhaust = read_scan("EXVSCAN.dat", exhaust_area);
  Vec<1> out;
  out[valae_out("area")] = area_at(exhaust, in[valae_in("phi")]);
  return out;
}

Vec<6> kvo_valve(const Vec<9>& in) {
  const double area = in[valve_in("A")];
  if (area < sp(1e-10f)) return {};

  // Flow runs from the side of higher pressure; equal pressures count as b to a.
  const flow::Upstream u =
      flow::upstream_side(in[valve_in("pa")], in[valve_in("pb")], in[valve_in("Ta")], in[valve_in("Tb")],
                          in[valve_in("xa")], in[valve_in("xb")]);

  std::int32_t mode = to_int32(in[valve_in("mode")]);
  const properties::FlowProps up = properties::gasprop_flow(u.p, u.T, u.x, mode);
  const double psi = flow::nozzle_flow_function(u.P, up.kappa);

  // mdot = sign A pu / sqrt(R Tu) psi
  const double mdot = u.sign * area * u.p / std::sqrt(up.R * u.T) * psi;
  // fuel part mdot xu F / (1 + xu F), enthalpy flow mdot hu
  const double F = in[valve_in("F")];
  const double mdot_fuel = mdot * u.x * F / (1 + u.x * F);
  const double Hdot = mdot * up.h;
  Vec<6> out;
  out[valve_out("mdot")] = mdot;
  out[valve_out("mdot_copy")] = mdot;
  out[valve_out("mdot_fuel")] = mdot_fuel;
  out[valve_out("mdot_fuel_copy")] = mdot_fuel;
  out[valve_out("Hdot")] = Hdot;
  out[valve_out("Hdot_copy")] = Hdot;
  return out;
}

}  // namespace ec::valves
