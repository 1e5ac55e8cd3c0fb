#include "model/valve_timing.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>

namespace ec::model {

namespace {

std::optional<double> number(std::string w) {
  std::replace(w.begin(), w.end(), 'D', 'E');
  std::replace(w.begin(), w.end(), 'd', 'e');
  double v = 0;
  const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  if (ec != std::errc() || end != w.data() + w.size()) return std::nullopt;
  return v;
}

}  // namespace

ValveScan valve_scan(Routine<1, 1> entry, const std::string& scan_file) {
  ValveScan s;
  s.area_at = entry;
  std::ifstream in(scan_file);
  std::string line;
  if (!std::getline(in, line)) return s;
  std::replace(line.begin(), line.end(), ',', ' ');
  std::istringstream words(line);
  std::string w[3];
  if (!(words >> w[0] >> w[1] >> w[2])) return s;
  const auto n = number(w[0]), a = number(w[1]), b = number(w[2]);
  if (!n || !a || !b || *n < 1 || !(*b - *a <= 720)) return s;
  s.window_known = true;
  s.phi1 = *a;
  s.phi2 = *b;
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
