#include "model/valve_timing.h"

#include <cstdint>

#include "core/list_input.h"

namespace ec::model {

ValveScan valve_scan(Routine<1, 1> entry, const std::string& scan_file) {
  ValveScan s;
  s.area_at = entry;
  // The scan's first statement [N, phi1, phi2], read as the library reads it.
  datafile::File file;
  std::int32_t n = 0;
  double phi1 = 0, phi2 = 0;
  if (datafile::load(scan_file, 20, file) || datafile::read_statement(file, {&n, &phi1, &phi2})) return s;
  if (n < 1 || !(phi2 - phi1 <= 720)) return s;
  s.window_known = true;
  s.phi1 = phi1;
  s.phi2 = phi2;
  return s;
}

// Both scans share one vector layout.
static_assert(EC_IN(kvo_valae, "phi") == EC_IN(kvo_valai, "phi") &&
              EC_OUT(kvo_valae, "area") == EC_OUT(kvo_valai, "area"));

double valve_area(const ValveScan& scan, double theta) {
  double area = 0;
  for (double shift : {-720.0, 0.0, 720.0}) {
    const double phi = theta + shift;
    if (scan.window_known && !(phi > scan.phi1 && phi < scan.phi2)) continue;
    Routine<1, 1>::In in{};
    in[EC_IN(kvo_valai, "phi")] = phi;
    area += scan.area_at(in)[EC_OUT(kvo_valai, "area")];
  }
  return area;
}

}  // namespace ec::model
