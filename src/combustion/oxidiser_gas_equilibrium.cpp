// Model: dissociation equilibrium of a combustion gas of any oxidiser (the
// equilibrium half of kvo_N_CG), nested on nitrogen and oxygen; not kvo_eq.
//
// Dissociation equilibrium of combustion gas. Seven equilibria tie the minor
// species to u = sqrt(pH2), s = sqrt(pO2) and w = sqrt(pN2) (pressures in
// bar):
//   pH = K_H u, pO = K_O s, pN = K_N w, pOH = K_OH u s, pNO = K_NO w s,
//   pH2O = K_H2O u^2 s, pCO2 = K_CO2 pCO s.
// The hydrogen and nitrogen balances give u and w in closed form, the oxygen
// balance is solved by Newton's method in s, and the total pressure by a
// fixed-point iteration on the pressure Nt of nitrogen atoms.
#include <cmath>

#include "combustion/composition.h"
#include "combustion/gas_index.h"

namespace ec::combustion {

namespace {

// ln K = c1 (1 - ln T) - c2 T / 2 - c3 T^2 / 6 - c4 T^3 / 12 - c5 T^4 / 20 + c6 / T - c7
struct ConstantCoefficients {
  double c1, c2, c3, c4, c5, c6, c7;
};

// In the order H, O, N, OH, NO, H2O, CO2.
constexpr ConstantCoefficients constant_rows[7] = {
    // 1/2 H2 <=> H
    {-1.03358475, 0.00041329901, -7.3200285e-8, 7.7049255e-12, -3.44398075e-16, -25880.18791, -0.06547535},
    // 1/2 O2 <=> O
    {-0.713156555, 0.0003554990101, -6.63844473e-8, 5.33506445e-12, -1.70012546e-16, -29834.000625, -3.21461365},
    // 1/2 N2 <=> N
    {-0.939654715, 0.00052355955, -1.272921115e-7, 9.07426575e-12, -2.6767772e-16, -56595.749344, -1.71366569},
    // 1/2 H2 + 1/2 O2 <=> OH
    {0.458365335, -0.0003659311185, 1.502251815e-7, -2.40750645e-11, 1.428934585e-15, -4712.324615, -4.6494238},
    // 1/2 N2 + 1/2 O2 <=> NO
    {0.04605626, -0.0001643783885, 1.12232102e-7, -1.985775365e-11, 1.07961455e-15, -10991.394289, -1.72538045},
    // H2 + 1/2 O2 <=> H2O
    {2.086272015, -0.00181840082, 5.567935775e-7, -6.87337801e-11, 2.93063671e-15, 28464.849555, -6.19918548},
    // CO + 1/2 O2 <=> CO2
    {0.242455215, -0.00106154604, 4.395287975e-7, -7.12431331e-11, 3.81434486e-15, 34150.798375, 9.65967412},
};

// ln K = c1 (1 - ln T) - c2 T/2 - c3 T^2/6 - c4 T^3/12 - c5 T^4/20 + c6/T - c7,
// with ln T formed once by the caller for all seven constants.
double ln_constant(const ConstantCoefficients& k, double T, double ln_T) {
  const double T2 = T * T, T3 = T2 * T, T4 = T2 * T2;
  return k.c1 * (1 - ln_T) - k.c2 * T / 2 - k.c3 * T2 / 6 - k.c4 * T3 / 12 - k.c5 * T4 / 20 + k.c6 / T - k.c7;
}

struct Constants {
  double H, O, N, OH, NO, H2O, CO2;
};

Constants constants_at(double T) {
  double K[7];
  const double ln_T = std::log(T);
  for (int i = 0; i < 7; ++i) K[i] = std::exp(ln_constant(constant_rows[i], T, ln_T));
  return {K[0], K[1], K[2], K[3], K[4], K[5], K[6]};
}

}  // namespace

Vec<7> equilibrium_log10_constants(double T) {
  Vec<7> log10_K{};
  const double ln_T = std::log(T);
  for (int i = 0; i < 7; ++i) log10_K[static_cast<std::size_t>(i)] = ln_constant(constant_rows[i], T, ln_T) / std::log(10.0);
  return log10_K;
}

EquilibriumSolution solve_equilibrium(double p, double T, double phi_in, const Fuel& fuel, const Vec<12>& rho) {
  using namespace gas;
  const double c = fuel.c, h = fuel.h, o = fuel.o, n = fuel.n;
  EquilibriumSolution solution;

  const double oxidiser_O2 = oxidiser_oxygen(rho);
  if (oxidiser_O2 == 0) return solution;

  const double phi = phi_in == 0 ? 1e-8 : phi_in;
  const double P = p / 100000;  // bar
  // Oxidiser units per mole of fuel: A = (h - 2o + 4c) / (4 + 2 rho_O - ...) / phi
  const double A = (h - 2 * o + 4 * c) / oxidiser_O2 / phi;

  // Element ratios of one mole of fuel with A oxidiser units.
  // Q = o / 2 + (1 + rho_CO2 + rho_CO / 2 + rho_H2O / 2 + rho_O / 2 + rho_OH / 2 + rho_NO / 2) A
  const double Q =
      o / 2 + (1 + rho[CO2] + rho[CO] / 2 + rho[H2O] / 2 + rho[O] / 2 + rho[OH] / 2 + rho[NO] / 2) * A;
  // carbon, hydrogen and argon per oxygen atom, oxygen per nitrogen atom
  const double rC = (c + (rho[CO] + rho[CO2]) * A) / (2 * Q);
  const double rH = (h + 2 * A * (rho[H2] + rho[H2O] + rho[H] / 2 + rho[OH] / 2)) / (2 * Q);
  const double rAr = A * rho[Ar] / (2 * Q);
  const double rO = Q / (n / 2 + (rho[N] / 2 + rho[N2] + rho[NO] / 2) * A);

  const Constants K = constants_at(T);

  // Start values: s = 0.0245 / phi^2, Nt = 2 rho_N2 / (1 + sum of rho) P
  double s = 0.0245 / (phi * phi);
  const double moles_per_O2 = 1 + rho[H] + rho[O] + rho[N] + rho[H2] + rho[OH] + rho[CO] + rho[NO] + rho[H2O] +
                              rho[CO2] + rho[N2] + rho[Ar];
  double Nt = 2 * rho[N2] / moles_per_O2 * P;

  double Delta = 0;
  double u = 0, w = 0, Ct = 0, Art = 0;
  for (;;) {
    if (++solution.outer_passes > equilibrium_outer_cap) return solution;
    Nt = Nt + Delta;
    const double Ot = rO * Nt;
    Ct = rC * Ot;
    const double Ht = rH * Ot;
    Art = rAr * Ot;

    double delta = 0;
    for (int inner = 1;; ++inner) {
      if (inner > equilibrium_inner_cap) return solution;
      ++solution.inner_passes_total;
      if (inner > solution.inner_passes_max) solution.inner_passes_max = inner;
      s = s + delta;

      // Hydrogen: 2F u^2 + gH u = Ht, gH = K_H + K_OH s, F = 1 + K_H2O s
      const double gH = K.H + K.OH * s;
      const double F = 1 + K.H2O * s;
      const double e = std::sqrt(gH * gH + 8 * Ht * F);
      u = (e - gH) / (4 * F);
      // Nitrogen: 2 w^2 + gN w = Nt, gN = K_N + K_NO s
      const double gN = K.N + K.NO * s;
      const double f = std::sqrt(gN * gN + 8 * Nt);
      w = (f - gN) / 4;

      // Oxygen residual
      // R = Ct (2 - 1 / (1 + K_CO2 s)) + 2 s^2 + K_H2O s u^2 + K_OH s u + K_O s + K_NO s w - Ot
      const double R = Ct * (2 - 1 / (1 + K.CO2 * s)) + 2 * (s * s) + K.H2O * s * (u * u) + K.OH * s * u +
                       K.O * s + K.NO * s * w - Ot;
      // and its slope in s, through u(s) and w(s):
      // e' = (gH K_OH + 4 Ht K_H2O) / e, u' = -K_H2O u / F + (e' - K_OH) / (4F), w' = K_NO (gN / f - 1) / 4
      const double de = (gH * K.OH + 4 * Ht * K.H2O) / e;
      const double du = -K.H2O * u / F + (de - K.OH) / (4 * F);
      const double dw = K.NO * (gN / f - 1) / 4;
      // R' = K_CO2 Ct / (1 + K_CO2 s)^2 + 4s + K_H2O u^2 + 2 K_H2O s u u' + K_OH u + K_OH s u'
      //      + K_O + K_NO w + K_NO s w'
      const double CO2_share = 1 + K.CO2 * s;
      const double dR = K.CO2 * Ct / (CO2_share * CO2_share) + 4 * s + K.H2O * (u * u) + 2 * K.H2O * s * u * du +
                        K.OH * u + K.OH * s * du + K.O + K.NO * w + K.NO * s * dw;

      // Newton step, never below a tenth of s in one step; the last step is not applied.
      delta = -R / dR;
      if (delta < -0.9 * s) delta = -0.9 * s;
      if (!(std::abs(delta / s) > 0.001)) break;
    }

    // Partial pressures at the current s, u and w, in bar.
    Vec<12>& x = solution.x;
    x[O2] = s * s;
    x[O] = K.O * s;
    x[H2] = u * u;
    x[H] = K.H * u;
    x[OH] = K.OH * u * s;
    x[H2O] = K.H2O * (u * u) * s;
    x[N2] = w * w;
    x[N] = K.N * w;
    x[NO] = K.NO * w * s;
    // pCO2 = Ct / (1 + 1 / (K_CO2 s)), pCO = pCO2 / (K_CO2 s)
    x[CO2] = Ct / (1 + 1 / (K.CO2 * s));
    x[CO] = x[CO2] / (K.CO2 * s);
    x[Ar] = Art;

    // The total pressure closes the system; the last correction is not applied.
    const double sum = x[O2] + x[O] + x[H2] + x[H] + x[OH] + x[H2O] + x[N2] + x[N] + x[NO] + x[CO2] + x[CO] + x[Ar];
    Delta = P - sum;
    if (!(std::abs(Delta / Nt) > 0.001)) break;
  }

  bool finite = true;
  for (double& v : solution.x) {
    v = v / P;
    finite = finite && std::isfinite(v);
  }
  solution.formed = finite;
  return solution;
}

Vec<12> equilibrium_composition(double p, double T, double phi, const Fuel& fuel, const Vec<12>& rho) {
  const EquilibriumSolution solution = solve_equilibrium(p, T, phi, fuel, rho);
  return solution.formed ? solution.x : complete_composition(fuel, rho, phi);
}

}  // namespace ec::combustion
