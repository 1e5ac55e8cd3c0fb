// What a cylinder's geometry and valves give at a crank angle (volume, its
// slope, chamber surface, valve areas), computed once for every angle of
// the step grid: these depend on the angle alone, and each step needs them
// at both of its ends for every cylinder.
#pragma once

#include <cmath>
#include <vector>

#include "model/geometry.h"
#include "model/valve_timing.h"

namespace ec::model {

struct AngleData {
  double V = 0;          // m3
  double dV_dtheta = 0;  // m3/deg
  double liner_area = 0;  // m2, exposed liner (head and crown are constant)
  double area_in = 0, area_ex = 0;  // effective valve areas, m2
};

struct CrankTable {
  double step = 0;                // deg
  std::vector<AngleData> grid;    // at angles 0, step, 2 step, ... < 720
  const Geometry* geometry = nullptr;
  const ValveScan* intake = nullptr;
  const ValveScan* exhaust = nullptr;
};

CrankTable crank_table(const Geometry& g, const ValveScan& intake, const ValveScan& exhaust, double step);

AngleData angle_data_at(const Geometry& g, const ValveScan& intake, const ValveScan& exhaust, double theta);

// The grid index of an angle that lies on the grid (to 1e-9 of a step),
// taken round the cycle; -1 for one between grid points.
inline long grid_index(const CrankTable& t, double theta) {
  const double k = std::round(theta / t.step);
  if (!(std::fabs(k * t.step - theta) <= 1e-9 * t.step)) return -1;
  const long n = static_cast<long>(t.grid.size());
  const long i = static_cast<long>(k) % n;
  return i < 0 ? i + n : i;
}

// The data at a cylinder angle in 0..720: from the grid when the angle lies
// on it, computed otherwise (inline: a step reads it three times per cylinder).
inline AngleData at(const CrankTable& t, double theta) {
  const long i = grid_index(t, theta);
  return i >= 0 ? t.grid[i] : angle_data_at(*t.geometry, *t.intake, *t.exhaust, theta);
}

}  // namespace ec::model
