// kvo_turbin: quasi-steady turbocharger turbine, a restriction whose
// effective area and efficiency follow a built-in characteristic over the
// pressure ratio and the blade speed ratio.
#pragma once

#include "core/types.h"

namespace ec::turbo {

// The turbine characteristic at one pressure ratio.
struct Characteristic {
  double eta_peak;  // peak efficiency
  double mu0;       // flow coefficient at blade speed ratio 0
  double mu1;       // slope of mu below the optimum blade speed ratio
  double mu2;       // slope of mu above it
};

// The built-in table, interpolated linearly in pa/pb and held to its ends
// 1.25 and 3.0.
Characteristic characteristic_at(double ratio);

// Flow coefficient at blade speed ratio sigma, never below 0.
double flow_coefficient(const Characteristic& c, double sigma);

// Efficiency at blade speed ratio sigma, limited to [0, 1].
double efficiency(const Characteristic& c, double sigma);

// in: pa, pb, xa, xb, Ta, Tb, omega, A, r, mode; F turns a fuel parameter
// into a fuel-air mass ratio for the fuel part.
// out: torque, mdot, mdot, fuel part, fuel part, mdot ha, mdot (ha - dh).
Vec<7> turbine(const Vec<10>& in, double F);

// The entry's worker: the entry has no input of its own for F and hands
// the rotor radius r to both.
Vec<7> kvo_turbin(const Vec<10>& in);

}  // namespace ec::turbo
