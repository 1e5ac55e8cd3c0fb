#include "model/geometry.h"

#include <cmath>
#include <numbers>

namespace ec::model {

namespace {
constexpr double pi = std::numbers::pi;
}

Geometry geometry(const EngineConfig& c) {
  Geometry g;
  g.bore = c.bore;
  g.piston_area = pi / 4 * c.bore * c.bore;
  g.head_area = g.piston_area;
  g.crown_area = c.piston_bowl_area_factor * g.piston_area;
  g.displacement = g.piston_area * c.stroke;
  g.clearance = g.displacement / (c.compression_ratio - 1);
  g.crank_radius = 0.5 * c.stroke;
  g.rod = c.con_rod;
  // S_p = 2 S n / 60
  g.mean_piston_speed = 2 * c.stroke * c.speed_rpm / 60;
  return g;
}

// s = r (1 - cos theta) + l - sqrt(l^2 - r^2 sin^2 theta)
double piston_travel(const Geometry& g, double theta_deg) {
  const double th = theta_deg * pi / 180;
  const double r = g.crank_radius, l = g.rod;
  const double sn = std::sin(th);
  return r * (1 - std::cos(th)) + l - std::sqrt(l * l - r * r * sn * sn);
}

double cylinder_volume(const Geometry& g, double theta_deg) {
  return g.clearance + g.piston_area * piston_travel(g, theta_deg);
}

// dV/dtheta = A_p r sin(theta) (1 + r cos(theta) / sqrt(l^2 - r^2 sin^2 theta)) pi/180
double volume_slope(const Geometry& g, double theta_deg) {
  const double th = theta_deg * pi / 180;
  const double r = g.crank_radius, l = g.rod;
  const double sn = std::sin(th), cs = std::cos(th);
  return g.piston_area * r * sn * (1 + r * cs / std::sqrt(l * l - r * r * sn * sn)) * pi / 180;
}

double liner_area(const Geometry& g, double theta_deg) {
  const double clearance_height = g.clearance / g.piston_area;
  return pi * g.bore * (clearance_height + piston_travel(g, theta_deg));
}

double wall_area(const Geometry& g, double theta_deg) { return g.head_area + g.crown_area + liner_area(g, theta_deg); }

}  // namespace ec::model
