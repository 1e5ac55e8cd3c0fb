// Constants and conversions the model's parts share: the charge's ratio of
// specific heats for isentropic estimates, and the engine's speed in its
// other units (a four-stroke: one cycle in two revolutions).
#pragma once

#include <numbers>

namespace ec::model {

// kappa of the charge for isentropic estimates (piston compression, the
// flow limit's capacities, Woschni's motored pressure, the start state): a
// mean over air and burnt gas across the cycle's temperatures (Heywood ch. 4).
inline constexpr double charge_kappa = 1.35;

// Angular speed of a speed in rpm, rad/s: omega = 2 pi n / 60.
constexpr double rad_per_s(double rpm) { return 2 * std::numbers::pi * rpm / 60; }

// The inverse, rpm of rad/s: n = 60 omega / (2 pi).
constexpr double rpm_of(double omega) { return 60 * omega / (2 * std::numbers::pi); }

// Crank degrees per second: 360 n / 60 = 6 n.
constexpr double crank_deg_per_s(double rpm) { return 6 * rpm; }

// Cycles per second of a four-stroke: n / 120.
constexpr double cycles_per_s(double rpm) { return rpm / 120; }

// Seconds per cycle of a four-stroke: 120 / n.
constexpr double cycle_time_s(double rpm) { return 120 / rpm; }

}  // namespace ec::model
