// gasprop: the library's property routine for air and combustion products.
// Mode 0 is a closed-form real-gas correlation, mode 1 an ideal mixture of
// seven species from tables (fuel and oxidiser from fuelairc.dat).
#pragma once

#include <cstdint>

namespace ec::properties {

// All per unit mass, SI units.
struct GasProps {
  double R = 0;      // effective gas constant, p v = R T, J/(kg K)
  double cp = 0;     // J/(kg K)
  double cv = 0;     // J/(kg K)
  double u = 0;      // J/kg
  double h = 0;      // J/kg
  double s = 0;      // J/(kg K)
  double kappa = 0;  // cp / cv
  double du_dp = 0;  // J/(kg Pa)
  double du_dT = 0;  // J/(kg K)
  double du_dx = 0;  // J/kg
  double dR_dp = 0;  // J/(kg K Pa)
  double dR_dT = 0;  // J/(kg K^2)
  double dR_dx = 0;  // J/(kg K)
};

// Properties at pressure p (Pa), temperature T (K) and fuel parameter x
// (equivalence ratio of the burnt mixture, 0 = air). A mode other than 0 or
// 1 is rewritten to 0 and treated as 0. Mode 0 sets status to 0; mode 1
// leaves it unchanged. Mode 1 reads fuelairc.dat at its first use.
GasProps gasprop(double p, double T, double x, std::int32_t& mode, std::int32_t& status);
GasProps gasprop(double p, double T, double x, std::int32_t& mode);

// R, h and kappa, the three results the flow routines (valve, compressor,
// turbine) take, exactly as gasprop gives them; in mode 0 without the
// arithmetic of the entropy and of the slopes in x.
struct FlowProps {
  double R = 0;      // J/(kg K)
  double h = 0;      // J/kg
  double kappa = 0;  // cp / cv
};
FlowProps gasprop_flow(double p, double T, double x, std::int32_t& mode);
// h alone, as gasprop gives it.
double gasprop_enthalpy(double p, double T, double x, std::int32_t& mode);

// Mode 0 alone.
GasProps correlation(double p, double T, double x);
FlowProps correlation_flow(double p, double T, double x);
double correlation_enthalpy(double p, double T, double x);

}  // namespace ec::properties
