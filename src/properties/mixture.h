// Mode 1 of gasprop: an ideal mixture of O2, H2O, CO2, N2, CO, H2 and Ar
// whose composition follows from x through the fuel-air table, with species
// properties interpolated in 100 K tables (argon from a closed formula).
#pragma once

namespace ec::properties {

struct MixtureProps {
  double R = 0;      // Ru / M, J/(kg K)
  double h = 0;      // J/kg (includes the enthalpy of formation)
  double u = 0;      // J/kg
  double s = 0;      // J/(kg K)
  double cp = 0;     // J/(kg K)
  double cv = 0;     // J/(kg K)
  double du_dx = 0;  // J/kg
  double dR_dx = 0;  // J/(kg K)
};

// Loads fuelairc.dat on first use. With data that are not valid nothing is
// computed and the previous results (zero) are returned.
MixtureProps species_mixture(double p, double T, double x);

}  // namespace ec::properties
