// Composition of the burnt gas of a fuel CcHhOoNn with an oxidiser of any
// twelve-species make-up: complete combustion, dissociation equilibrium, and
// kvo_N_CG's blend of the two by temperature.
//
// Species vectors hold H, O, N, H2, OH, CO, NO, O2, H2O, CO2, N2, Ar
// (gas_index.h, the species module's order). The oxidiser enters as ratios rho[X] = moles of X per mole
// of its O2 (rho[O2] = 1); "a oxidiser units" contain a moles of O2.
#pragma once

#include "core/types.h"

namespace ec::combustion {

// Atoms per fuel molecule.
struct Fuel {
  double c = 0, h = 0, o = 0, n = 0;
};

// Four times the O2 one oxidiser unit offers, net of what its own H, H2 and
// CO take and with what its O, OH and NO add.
double oxidiser_oxygen(const Vec<12>& rho);

// Products of burning phi moles of fuel with the oxidiser that burns one mole
// completely, without dissociation, as mole fractions. All zeros beyond the
// equivalence ratio at which no H2O is left, and when the oxidiser cannot
// burn the fuel (zero denominator of its stoichiometric amount).
Vec<12> complete_composition(const Fuel& fuel, const Vec<12>& rho, double phi);

// Outcome of the dissociation-equilibrium iteration.
struct EquilibriumSolution {
  Vec<12> x{};          // mole fractions; meaningful only when formed
  bool formed = false;  // both iterations settled within their caps, all fractions finite
  int outer_passes = 0;
  int inner_passes_max = 0;    // most passes of one inner iteration
  int inner_passes_total = 0;  // inner passes over all outer passes
};

// Most passes each iteration may take before the equilibrium counts as not
// formed; settling inputs stay far below both.
inline constexpr int equilibrium_inner_cap = 10000;
inline constexpr int equilibrium_outer_cap = 100000;

// Equilibrium of the products at p (Pa) and T (K): Newton on s = sqrt(pO2)
// inside a fixed-point iteration on the pressure of nitrogen atoms.
EquilibriumSolution solve_equilibrium(double p, double T, double phi, const Fuel& fuel, const Vec<12>& rho);

// The equilibrium fractions, or the complete-combustion fractions where the
// equilibrium cannot be formed.
Vec<12> equilibrium_composition(double p, double T, double phi, const Fuel& fuel, const Vec<12>& rho);

// log10 of the seven equilibrium constants at T, in the order
// H, O, N, OH, NO, H2O, CO2 (pressures in bar).
Vec<7> equilibrium_log10_constants(double T);

// Weight of the equilibrium products in the band T1 < T < T2:
// D = 3 x^2 - 2 x^3, x = (T - T1) / (T2 - T1).
double blend_weight(double T, double T1, double T2);

// in: p, T, phi, T1, T2, c, h, o, n, twelve oxidiser amounts.
// out: twelve product mole fractions. Twelve zeros for an oxidiser without O2.
Vec<12> kvo_n_cg(const Vec<21>& in);

}  // namespace ec::combustion
