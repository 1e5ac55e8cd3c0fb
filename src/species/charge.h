// Temperature and pressure of a twelve-species charge from its species
// amounts, mass, thermal internal energy and volume (th_MEP, th_MEV2).
#pragma once

#include "core/types.h"
#include "species/species.h"

namespace ec::species {

// Passes after which the Newton iteration gives up. Energies above the
// largest internal energy of the high-range polynomials (air: about
// 9.03e6 J/kg near 9970 K) never settle; settling inputs take at most a few
// hundred passes (T0 = 1e30 K takes 272).
inline constexpr int max_passes = 10000;

struct TemperatureSolution {
  double T = 0;    // temperature of the last pass, K
  int passes = 0;  // passes run (max_passes when the iteration did not settle)
};

// Newton's method on u(T) = e from T0, the range chosen anew on every pass,
// stopping once |dT| / T <= 0.001; the last correction is not applied.
TemperatureSolution solve_temperature(const Composition& x, const Mixture& mix, double e, double T0);

struct Charge {
  double T = 0;     // K
  double p = 0;     // Pa
  Composition x{};  // normalised mole fractions
  int passes = 0;
};

// Normalises the amounts n, solves for T at e = U / m, p = (m / V) R T.
Charge charge_state(const Composition& n, double m, double U, double V, double T0);

// in: n_1..n_12, m, U, V, T0. out: T, p, x_1..x_12.
Vec<14> th_mep(const Vec<16>& in);
// As th_mep with the first two outputs exchanged: p, T, x_1..x_12.
Vec<14> th_mev2(const Vec<16>& in);

}  // namespace ec::species
