// Mode 0 of gasprop: a closed-form real-gas correlation for air and its
// combustion products, 0 <= x <= 1. Pressure enters in technical
// atmospheres (1.01972e-5 per Pa), temperature in kilokelvin.
//
// Several coefficients are single-precision literals (sp(...)); every other
// literal is double. The grouping of each formula is the one evaluated.
#include "properties/gasprop.h"

#include <cmath>

#include "core/types.h"

namespace ec::properties {

namespace {

// Clamp that lets NaN through unchanged (NaN propagates into the results).
double clamp_nan_through(double v, double lo, double hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

// What a caller reads: everything; R, h and kappa; h alone.
enum class Need { all, flow, enthalpy };

// The correlation. Unless all results are needed it leaves out the entropy
// and the slopes in x (and with them both logarithms), which stay 0; it is
// inlined into each of its callers, so the compiler also drops whatever
// else the caller does not read. Every result it forms is the same whatever
// the need.
template <Need need>
[[gnu::always_inline]] inline GasProps evaluate(double p_in, double T_in, double x_in) {
  constexpr bool all = need == Need::all;
  const double T = clamp_nan_through(T_in, 200.0, 6000.0);
  const double x = clamp_nan_through(x_in, 0.0, 1.0);
  const double p = clamp_nan_through(p_in, 100.0, 1e8);

  // Scaled variables: pa in at, theta in kK, r falls from 1 (air) to 0.
  const double pa = 1.01972e-5 * p;
  const double theta = 0.001 * T;
  const double theta2 = theta * theta;
  const double C = 0.0698 * x + 1;
  const double r = (1 - x) / C;
  const double E = (0.008868 - 0.006131 * r) / theta2;

  // The transcendental functions first: every value live across a call is
  // saved and restored around it, and here few are live.
  const double exp_E = std::exp(E);
  double ln_T = 0, ln_pa = 0;
  if constexpr (all) {
    ln_T = std::log(T);
    ln_pa = std::log(pa);
  }

  // Enthalpy polynomial coefficients a0..a5, ac and the virial terms B0, B1.
  const double a0 = sp(0.131438f) - sp(0.383504f) * r;
  const double a1 = sp(0.185214f) * r + sp(0.477182f);
  const double a2 = sp(-0.287367f) - sp(0.0694862f) * r;
  const double a3 = sp(0.0164041f) * r + sp(0.0742561f);
  const double a4 = sp(-0.00916344f) - sp(0.00204537f) * r;
  const double a5 = sp(1.0161e-4f) * r + sp(4.39896e-4f);
  const double ac = sp(3.514956f) - sp(0.005026f) * r;
  const double B0 = 2.77105e-4 - 9.00711e-5 * r;
  const double B1 = 6.42217e-4 - 9.8367e-5 * r;

  // Real-gas terms: q = e^E/theta, J = B1 - B0 q, K = pa/theta, Z = J K + 1,
  // H = (B0 q (2 + E) - B1) K / theta.
  const double q = exp_E / theta;
  const double J = B1 - B0 * q;
  const double K = pa / theta;
  const double Z = J * K + 1;
  const double H = ((B0 * q * (1 + (1 + E)) - B1) * K) / theta;

  // Dimensionless enthalpy h_hat = h/(T Rm) and its slope D.
  const double h_hat = (((((theta * a5 + a4) * theta + a3) * theta + a2) * theta + a1) * theta + a0 - H) * theta + ac;
  const double D = (a0 + (2 * a1 + (3 * a2 + (4 * a3 + (5 * a4 + 6 * theta * a5) * theta) * theta) * theta) * theta) -
                   (K / theta) * (B1 - 4 * B0 * q * (E + (1 + E) * (1 + E)));

  // Mixture gas constant of the ideal mixture.
  const double Rm = 8314.7 * (0.3333333 * x + 4.773384) / (9.344254 * x + 138.2266);

  GasProps g;
  g.R = Z * Rm;
  g.h = h_hat * (T * Rm);
  g.u = g.h - T * g.R;

  if constexpr (all) {
    // Entropy: s = (Sa + ((Sb + (P6 + 2.972979)) + 0.805214 - B0 K q (1 + E))) Rm.
    const double Sa = (0.55314 - ((0.060056 * r + sp(5.76989f)) * r - 0.400981)) * r;
    const double Sb = (3.5566 - 0.0659 * r) * ln_T - ln_pa;
    const double d0 = 0.0583837 - 0.485001 * r;
    const double d1 = 0.0698183 * r + 0.871349;
    const double d2 = -0.451556 - 0.0028772 * r;
    const double d3 = 0.109164 - 6.93663e-4 * r;
    const double d4 = 9.20231e-5 * r + 0.0129754;
    const double d5 = 6.08234e-4 - 2.99679e-6 * r;
    const double P6 = (d0 + (d1 + (d2 + (d3 + (d4 + d5 * theta) * theta) * theta) * theta) * theta) * theta;
    g.s = (Sa + ((Sb + (P6 + 2.972979)) + 0.805214 - B0 * K * q * (1 + E))) * Rm;
  }

  // Slopes of R.
  g.dR_dp = (J / theta) * Rm * 1.01972e-5;
  g.dR_dT = H * Rm * 0.001;
  if constexpr (all) {
    const double G = (9.8367e-5 - (9.00711e-5 - 6.131e-4 * B0 / theta2) * q) * K;
    const double W = -1.0698 / (C * (698 * x + 1));
    const double V = -1.471965 / ((0.3333333 * x + 4.773384) * (9.344254 * x + 138.2266));
    g.dR_dx = (G * W - Z * V) * Rm;

    // Slopes of u; Ph uses double-precision literals and the constant 0.00506.
    const double L = 0.006131 * B0 / theta2;
    const double Ph = ((((((1.0161e-4 * theta - 0.00204537) * theta + 0.0164041) * theta - 0.0694862) * theta + 0.185214) * theta -
                        0.383504) *
                       theta) -
                      0.00506;
    g.du_dx = ((Ph + K * (-9.8367e-5 - 2 * q * ((1 + E) * (-9.00711e-5 - L) - L)) - G) * W - V * (h_hat - Z)) * (T * Rm);
  }
  g.du_dp = (T * Rm) * ((-theta * H / pa) - J / theta) * 1.01972e-5;
  g.du_dT = ((h_hat - Z) + (D - H) * theta) * Rm;

  // Specific heats from the clamped T and p.
  g.cp = Rm * (h_hat + theta * D);
  g.cv = g.du_dT + g.du_dp * (g.dR_dT + g.R / T) / (g.R / p - g.dR_dp);
  g.kappa = g.cp / g.cv;
  return g;
}

}  // namespace

GasProps correlation(double p, double T, double x) { return evaluate<Need::all>(p, T, x); }

FlowProps correlation_flow(double p, double T, double x) {
  const GasProps g = evaluate<Need::flow>(p, T, x);
  return {g.R, g.h, g.kappa};
}

double correlation_enthalpy(double p, double T, double x) { return evaluate<Need::enthalpy>(p, T, x).h; }

}  // namespace ec::properties
