#include "model/crank_table.h"

#include <cmath>

namespace ec::model {

AngleData angle_data_at(const Geometry& g, const ValveScan& intake, const ValveScan& exhaust, double theta) {
  return {cylinder_volume(g, theta), volume_slope(g, theta), liner_area(g, theta), valve_area(intake, theta),
          valve_area(exhaust, theta)};
}

CrankTable crank_table(const Geometry& g, const ValveScan& intake, const ValveScan& exhaust, double step) {
  CrankTable t;
  t.step = step;
  t.geometry = &g;
  t.intake = &intake;
  t.exhaust = &exhaust;
  const long n = std::lround(720.0 / step);
  t.grid.reserve(n);
  for (long i = 0; i < n; ++i) t.grid.push_back(angle_data_at(g, intake, exhaust, i * step));
  return t;
}

}  // namespace ec::model
