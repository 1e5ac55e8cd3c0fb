// Geometry and kinematics of one cylinder: slider-crank piston travel,
// volume, its rate of change and the chamber surface.
#pragma once

#include <cmath>

#include "model/config.h"

namespace ec::model {

struct Geometry {
  double bore = 0;               // m
  double piston_area = 0;        // m2, bore area
  double head_area = 0;          // m2, fire deck of the head: the bore area
  double crown_area = 0;         // m2, piston crown with its bowl: bore area times the bowl factor
  double displacement = 0;       // m3 per cylinder
  double clearance = 0;          // m3
  double crank_radius = 0;       // m
  double rod = 0;                // m
  double mean_piston_speed = 0;  // m/s
};

Geometry geometry(const EngineConfig& c);

// Piston distance from top dead centre at crank angle theta (deg, 0 = TDC).
double piston_travel(const Geometry& g, double theta_deg);

double cylinder_volume(const Geometry& g, double theta_deg);

// dV/dtheta, m3 per degree.
double volume_slope(const Geometry& g, double theta_deg);

// Liner exposed above the piston, with the clearance height V_c / A_p, m2:
// A_l = pi B (V_c / A_p + s(theta)).
double liner_area(const Geometry& g, double theta_deg);

// Chamber surface: head and piston crown plus the exposed liner, m2.
double wall_area(const Geometry& g, double theta_deg);

// Angle within a cylinder's own 720-degree cycle (inline: a step takes
// it a dozen times). a - 720 floor(a / 720) is exact (720 k is a multiple
// of a's last digit and the result is smaller than a), the same as fmod
// without its loop.
inline double local_angle(double engine_angle, double offset) {
  const double a = engine_angle - offset;
  double r = a - 720.0 * std::floor(a / 720.0);
  if (r < 0) r += 720.0;
  if (r >= 720.0) r -= 720.0;
  return r;
}

}  // namespace ec::model
