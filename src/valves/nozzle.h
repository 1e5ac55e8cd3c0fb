// Isentropic nozzle flow function, shared by the valve flow and the turbine.
#pragma once

namespace ec::valves {

// psi(P, kappa) for upstream/downstream pressure ratio P >= 1:
//   P <= 1.01:  the straight line 100 (P - 1) psi_sub(1.01)
//   P <= Pc:    psi_sub(P) = sqrt(2 k/(k-1) (P^(-2/k) - P^(-(k+1)/k)))
//   otherwise:  choked, sqrt(k (2/(k+1))^((k+1)/(k-1)))
// with the critical ratio Pc = 1 / (2/(k+1))^(k/(k-1)).
double nozzle_flow_function(double P, double kappa);

}  // namespace ec::valves
