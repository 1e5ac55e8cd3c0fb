#include "species/species.h"

#include <cmath>

namespace ec::species {

Mixture mixture_constants(const Composition& x) {
  Mixture mix;
  // M = sum_i x_i M_i
  for (std::size_t i = 0; i < count; ++i) mix.M += x[i] * molar_mass[i];
  // R = Ru / M
  mix.R = Ru / mix.M;
  // Q = sum_i x_i (R F_i - D_i / M)
  for (std::size_t i = 0; i < count; ++i) {
    mix.Q += x[i] * (mix.R * formation_temperature[i] - zero_point_enthalpy[i] / mix.M);
  }
  return mix;
}

Coefficients coefficient_sums(const Composition& x, double T) {
  const auto& range = T < switch_temperature ? low_range : high_range;
  Coefficients A{};
  // A_k = sum_i x_i a_k,i
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t k = 0; k < A.size(); ++k) A[k] += x[i] * range[i][k];
  }
  return A;
}

Powers powers(double T) { return {T, T * T, std::pow(T, 3.0), std::pow(T, 4.0)}; }

double cp_R(const Coefficients& A, const Powers& t) {
  // cp/R = A1 + A2 T + A3 T^2 + A4 T^3 + A5 T^4
  return A[0] + A[1] * t.T + A[2] * t.T2 + A[3] * t.T3 + A[4] * t.T4;
}

double h_RT(const Coefficients& A, const Powers& t) {
  // h/(R T) = A1 + A2 T/2 + A3 T^2/3 + A4 T^3/4 + A5 T^4/5 + A6/T
  return A[0] + A[1] * t.T / 2 + A[2] * t.T2 / 3 + A[3] * t.T3 / 4 + A[4] * t.T4 / 5 + A[5] / t.T;
}

double s_R(const Coefficients& A, const Powers& t) {
  // s/R = A1 ln T + A2 T + A3 T^2/2 + A4 T^3/3 + A5 T^4/4 + A7
  return A[0] * std::log(t.T) + A[1] * t.T + A[2] * t.T2 / 2 + A[3] * t.T3 / 3 + A[4] * t.T4 / 4 + A[6];
}

Properties properties(const Composition& x, const Mixture& mix, double T) {
  const Coefficients A = coefficient_sums(x, T);
  const Powers t = powers(T);
  const double R = mix.R;
  Properties p;
  p.cp = R * cp_R(A, t);             // cp = R (cp/R)
  p.cv = p.cp - R;                   // cv = cp - R
  p.h = R * T * h_RT(A, t) - mix.Q;  // h = R T (h/(R T)) - Q
  p.u = p.h - R * T;                 // u = h - R T
  p.s = R * s_R(A, t);               // s = R (s/R)
  return p;
}

}  // namespace ec::species
