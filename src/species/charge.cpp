#include "species/charge.h"

#include <cmath>

namespace ec::species {

TemperatureSolution solve_temperature(const Composition& x, const Mixture& mix, double e, double T0) {
  const double R = mix.R;
  double T = T0;
  double dT = 0;
  int pass = 0;
  while (pass < max_passes) {
    ++pass;
    T = T - dT;
    const Coefficients A = coefficient_sums(x, T);
    const Powers t = powers(T);
    // f = R T (h/(R T) - 1) - Q - e = u(T) - e
    const double f = R * T * (h_RT(A, t) - 1) - mix.Q - e;
    // f' = R (cp/R - 1) = cv(T)
    const double df = R * (cp_R(A, t) - 1);
    dT = f / df;
    // Also stops at once for T < 0 and for a correction that is not a number.
    if (!(std::abs(dT) / T > 0.001)) break;
  }
  return {T, pass};
}

Charge charge_state(const Composition& n, double m, double U, double V, double T0) {
  Charge c;
  // S = sum n_i, x_i = n_i / S
  double S = 0;
  for (const double n_i : n) S += n_i;
  for (std::size_t i = 0; i < count; ++i) c.x[i] = n[i] / S;

  const Mixture mix = mixture_constants(c.x);
  const double e = U / m;  // target specific energy
  const TemperatureSolution sol = solve_temperature(c.x, mix, e, T0);
  c.T = sol.T;
  c.passes = sol.passes;
  // p = (m / V) R T
  c.p = m / V * mix.R * c.T;
  return c;
}

namespace {

Charge charge_of(const Vec<16>& in) {
  Composition n;
  for (std::size_t i = 0; i < count; ++i) n[i] = in[i];
  return charge_state(n, in[12], in[13], in[14], in[15]);
}

Vec<14> outputs(double first, double second, const Composition& x) {
  Vec<14> out;
  out[0] = first;
  out[1] = second;
  for (std::size_t i = 0; i < count; ++i) out[2 + i] = x[i];
  return out;
}

}  // namespace

Vec<14> th_mep(const Vec<16>& in) {
  const Charge c = charge_of(in);
  return outputs(c.T, c.p, c.x);
}

Vec<14> th_mev2(const Vec<16>& in) {
  const Charge c = charge_of(in);
  return outputs(c.p, c.T, c.x);
}

}  // namespace ec::species
