// Engine-out NO: a two-zone view of cylinder 1's closed cycle. The fuel
// that burns in a step joins a burnt zone as products of the burning
// mixture (fuel with the charge at nox_burnt_zone_phi) at their adiabatic
// flame temperature in dissociation equilibrium, from the unburnt charge at that moment at constant
// pressure; the zone then mixes its new and its older gas (mass-weighted
// temperature) and is compressed and expanded isentropically with the
// cylinder pressure, without wall heat. The unburnt charge follows the
// cylinder pressure isentropically from the start of combustion. In the
// burnt zone the extended Zeldovich mechanism forms NO, with O, H, OH, N2
// and O2 at their equilibrium at the zone's state (kvo_N_CG, its oxidiser
// the charge: air with its recirculated and residual burnt gas) and N in
// quasi-steady state. NO leaves with the exhaust as it stands at exhaust
// valve opening; below 1500 K its kinetics are frozen.
#pragma once

#include <array>

#include "model/gas.h"
#include "model/library.h"

namespace ec::model::nox {

inline constexpr double R_u = 8.314462618;        // J/(mol K)
inline constexpr double M_NO = 30.0061e-3;        // kg/mol
inline constexpr double M_NO2 = 46.0055e-3;       // kg/mol
inline constexpr double T_freeze = 1500;          // K: below it the zone's NO is frozen

// Extended Zeldovich rate constants, cm3/(mol s), T in K (Heywood, Internal
// Combustion Engine Fundamentals, Table 11.1, after Hanson and Salimian):
//   1  N2 + O  <-> NO + N   k1f = 7.6e13 exp(-38000/T),  k1r = 1.6e13
//   2  N  + O2 <-> NO + O   k2f = 6.4e9 T exp(-3150/T),  k2r = 1.5e9 T exp(-19500/T)
//   3  N  + OH <-> NO + H   k3f = 4.1e13,                k3r = 2.0e14 exp(-23650/T)
// all six times `scale`.
struct RateConstants {
  double k1f = 0, k1r = 0, k2f = 0, k2r = 0, k3f = 0, k3r = 0;
};
RateConstants rate_constants(double T, double scale = 1);

// Mole fractions of the species the mechanism reads.
struct Radicals {
  double O = 0, H = 0, OH = 0, N2 = 0, O2 = 0;
};

// The kinetics at one state: rate constants and concentrations, mol/cm3,
// [X] = y_X p / (R_u T); c the total concentration.
struct Kinetics {
  RateConstants k;
  double O = 0, H = 0, OH = 0, N2 = 0, O2 = 0, c = 0;
};
Kinetics kinetics(double T, double p, const Radicals& y, double scale = 1);

// d y_NO / dt (1/s) and its derivative in y_NO, with N in quasi-steady state:
//   [N] = (k1f [O][N2] + (k2r [O] + k3r [H]) [NO]) / (k1r [NO] + k2f [O2] + k3f [OH]),
//   d[NO]/dt = k1f [O][N2] - (k2r [O] + k3r [H]) [NO] + [N] (k2f [O2] + k3f [OH] - k1r [NO]).
struct Rate {
  double value = 0, slope = 0;
};
Rate no_rate(const Kinetics& k, double y_no);

// One step of dt by the theta method between the kinetics at its start and
// its end, y1 = y0 + dt ((1 - theta) f0(y0) + theta f1(y1)), solved by Newton:
// the trapezoid rule (theta = 1/2) while dt |df/dy| <= 2, towards the
// backward Euler rule beyond, theta = max(1/2, 1 - 1 / (dt |df/dy|)), so that
// a step longer than NO's relaxation time does not overshoot its equilibrium.
double no_step(double y0, const Kinetics& start, const Kinetics& end, double dt);

// What the zone needs of the run.
struct ZoneSetup {
  const Library* lib = nullptr;
  GasContext gas_context;
  double fuel_C = 0, fuel_H = 0, fuel_O = 0, fuel_N = 0;
  double air_N2 = 0, air_Ar = 0;  // mol per mol O2
  double phi = 1;                 // burning mixture's equivalence ratio with the charge
  double scale = 1;               // on the rate constants
  double e_burnt = 0;             // J/kg the burnt fuel brings in, its unreleased share taken off
  double released_per_kg = 0;     // J/kg released
  double mixing_time = 0;         // s in which the zone takes up its own mass of unburnt charge; 0: none
};

// The burnt zone of one burn, from its arming (cylinder 1 at 180 deg) to
// exhaust valve opening.
struct BurntZone {
  bool armed = false, active = false;
  double heat_last = 0;            // J, cylinder 1's cumulative release at the last call
  double p_before = 0, T_before = 0, x_before = 0;  // the charge at the last call before the burn
  double x_charge = 0;             // fuel parameter of the charge the fuel burns with
  double x_flame = 0;              // of the burning mixture's products, x_c + phi (1 - x_c)
  double x_zone = 0, phi_zone = 0; // of the zone, its products and the charge it took up
  double m_fuel = 0, m_charge = 0; // kg of fuel and of charge in the zone
  double cp_u = 0;                 // J/(kg K) of the unburnt charge
  double charge_per_fuel = 0;      // kg of charge burnt with a kg of fuel
  std::array<double, 12> oxidiser{};  // the charge's composition, mole fractions
  double formation_complete = 0;   // J/kg, formation enthalpy of the zone's products of complete combustion
  double p = 0, T_u = 0, kappa_u = 0;  // cylinder pressure and unburnt charge at the last call
  double m = 0, T = 0, y_no = 0;   // the zone: kg, K, NO mole fraction
  double T_flame = 0;              // K, of the last gas that joined
  double T_max = 0;
  Kinetics last;
  bool have_last = false;
};

// Arms the zone for the next burn.
BurntZone armed_zone(double heat1);

// Follows cylinder 1 at a step point: its gas, its cumulative release and
// the time since the last call.
void follow(BurntZone& z, const ZoneSetup& k, const Gas& cyl, double heat1, double dt);

// The burn's NO as the exhaust valve opens, per cylinder and cycle.
struct Result {
  double ppm_wet = 0, ppm_dry = 0;  // of the cylinder's gas
  double mass = 0;                  // kg of NO
  double T_burnt_max = 0;           // K
};
Result finish(const BurntZone& z, const ZoneSetup& k, const Gas& cyl);

// Mole fractions of the charge of fuel parameter x: the products of complete
// combustion of fuel with air at equivalence ratio x (kvo_N_CG below its blend).
std::array<double, 12> charge_composition(const ZoneSetup& k, double x);

}  // namespace ec::model::nox
