// Valve flow areas from lift scans, and the flow through a restriction.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/types.h"

namespace ec::valves {

// Scan points a valve table holds; a scan file with more is rejected.
inline constexpr std::int32_t scan_capacity = 100;

// Effective flow areas at equally spaced crank angles, point 1 at phi1 and
// point n at phi2 (area_mm2[0] holds point 1).
struct AreaTable {
  std::int32_t n = 0;
  double phi1 = 0;  // deg
  double phi2 = 0;  // deg
  std::array<double, scan_capacity> area_mm2{};
};

// Flow factor of the intake valve over the lift parameter a.
double intake_flow_factor(double a);
// Effective areas, mm2, from a scanned lift L in mm.
double intake_area(double lift);
double exhaust_area(double lift);

// Reads a scan file (unit 20): n, phi1, phi2, then n lifts, one per line,
// converted to areas by `area_of_lift`. More points than the table holds
// are fatal; n <= 0 reads no lifts and gives an empty table.
AreaTable read_scan(std::string_view file, double (*area_of_lift)(double));

// Area in m2 at crank angle phi (deg): 0 outside the open interval
// (phi1, phi2) and for an empty table; else linear between scan points.
double area_at(const AreaTable& table, double phi);

// Entry workers. kvo_valai and kvo_valae read their scan at their own first
// call and keep it.
Vec<1> kvo_valai(const Vec<1>& in);
Vec<1> kvo_valae(const Vec<1>& in);
// in: pa, pb, xa, xb, Ta, Tb, area (m2), mode, F.
// out: mdot, mdot, fuel flow, fuel flow, enthalpy flow, enthalpy flow,
// positive from side a to side b.
Vec<6> kvo_valve(const Vec<9>& in);

}  // namespace ec::valves
