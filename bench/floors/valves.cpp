// Floors of the valves: the lift-scan areas kvo_valai, kvo_valae and the
// restriction flow kvo_valve.
#include <string_view>

#include "common.h"
#include "valves/valves.h"

namespace ecbench::floors {

namespace {

ec::valves::AreaTable intake_scan, exhaust_scan;

// kvo_valai, kvo_valae. Floor: the fractional point number (1 division)
// and one interpolation between two scan points.
double scan_area(const ec::valves::AreaTable& t, double phi) {
  if (phi <= t.phi1 || phi >= t.phi2) return 0;
  const double s = ((t.n - 1) * phi + t.phi2 - t.n * t.phi1) / (t.phi2 - t.phi1);
  const int n = static_cast<int>(s);
  return (t.area_mm2[n - 1] + (t.area_mm2[n] - t.area_mm2[n - 1]) * (s - n)) * 1e-6;
}

int intake_area_floor(const double* in, void*, double* out) {
  out[output_index("kvo_valai", "area")] = scan_area(intake_scan, in[input_index("kvo_valai", "phi")]);
  return 0;
}

int exhaust_area_floor(const double* in, void*, double* out) {
  out[output_index("kvo_valae", "area")] = scan_area(exhaust_scan, in[input_index("kvo_valae", "phi")]);
  return 0;
}

// kvo_valve. Floor: the pressure ratio (1 division), the upstream state's
// R, h and kappa (exp, 13 divisions), the nozzle flow function (critical
// ratio, then the subcritical or the choked branch), the mass flow (1
// division, sqrt) and the fuel part (1 division).
// The physics floor: the same with nozzle_physics.
template <double (*psi)(double, double)>
int valve_kernel(const double* in, void*, double* out) {
  const double pa = in[input_index("kvo_valve", "pa")], pb = in[input_index("kvo_valve", "pb")];
  const double xa = in[input_index("kvo_valve", "xa")], Ta = in[input_index("kvo_valve", "Ta")];
  const double A = in[input_index("kvo_valve", "A")], F = in[input_index("kvo_valve", "F")];
  const double P = pa / pb;
  const FlowProps up = flow_properties(pa, Ta, xa);
  const double mdot = A * pa / std::sqrt(up.R * Ta) * psi(P, up.kappa);
  out[output_index("kvo_valve", "mdot")] = mdot;
  out[output_index("kvo_valve", "mdot_fuel")] = mdot * xa * F / (1 + xa * F);
  out[output_index("kvo_valve", "Hdot")] = mdot * up.h;
  return 0;
}

}  // namespace

Floor valves(const State& s) {
  const std::string_view e = s.entry, n = s.name;
  if (e == "kvo_valai") {
    intake_scan = ec::valves::read_scan("ITVSCAN.dat", ec::valves::intake_area);
    return {intake_area_floor, "one interpolation between scan points"};
  }
  if (e == "kvo_valae") {
    exhaust_scan = ec::valves::read_scan("EXVSCAN.dat", ec::valves::exhaust_area);
    return {exhaust_area_floor, "one interpolation between scan points"};
  }
  if (e == "kvo_valve") {
    // The two floors differ in the flow function alone, which is checked
    // against the library's own.
    const bool subcritical = n.find("subcritical") != n.npos;
    return Floor(valve_kernel<nozzle>, subcritical ? "exp, 3 pow, 2 sqrt, 22 divisions" : "exp, 2 pow, 2 sqrt, 21 divisions")
        .with_physics(valve_kernel<nozzle_physics>,
                      subcritical ? "the flow function's 3 pow as 2 log and 1 exp"
                                  : "the flow function's 2 pow as 1 log and 1 exp",
                      nullptr, 1e-12, [](const State& st, EntryFn) { return flow_function_deviation(st, "kvo_valve"); });
  }
  return {};
}

}  // namespace ecbench::floors
