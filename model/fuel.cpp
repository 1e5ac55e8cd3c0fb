#include "model/fuel.h"

namespace ec::model {

FuelFigures fuel_figures(const EngineConfig& c) {
  // Atomic masses, kg/kmol
  constexpr double M_C = 12.011, M_H = 1.008, M_O = 15.999, M_N = 14.007, M_Ar = 39.948;
  constexpr double M_O2 = 2 * M_O, M_N2 = 2 * M_N, M_H2O = 2 * M_H + M_O;
  FuelFigures f;
  f.molar_mass = c.fuel_C * M_C + c.fuel_H * M_H + c.fuel_O * M_O + c.fuel_N * M_N;
  // O2 for complete combustion to CO2 and H2O: o = C + H/4 - O/2
  f.o2_demand = c.fuel_C + 0.25 * c.fuel_H - 0.5 * c.fuel_O;
  // air per mole of O2: 1 O2 + n_N2 N2 + n_Ar Ar
  const double air_per_o2 = M_O2 + c.air_N2_per_O2 * M_N2 + c.air_Ar_per_O2 * M_Ar;
  f.afr_stoich = f.o2_demand * air_per_o2 / f.molar_mass;
  f.fs = 1 / f.afr_stoich;
  // Higher heating value from the elemental mass percentages (Channiwala and
  // Parikh): HHV [MJ/kg] = 0.3491 C + 1.1783 H - 0.1034 O - 0.0151 N
  const double wC = 100 * c.fuel_C * M_C / f.molar_mass, wH = 100 * c.fuel_H * M_H / f.molar_mass;
  const double wO = 100 * c.fuel_O * M_O / f.molar_mass, wN = 100 * c.fuel_N * M_N / f.molar_mass;
  f.hhv = (0.3491 * wC + 1.1783 * wH - 0.1034 * wO - 0.0151 * wN) * 1e6;
  // LHV = HHV - m_H2O h_fg: H/2 mol water per mol fuel, h_fg = 2.442 MJ/kg at 25 C
  const double water = 0.5 * c.fuel_H * M_H2O / f.molar_mass;
  f.lhv = f.hhv - water * 2.442e6;
  return f;
}

}  // namespace ec::model
