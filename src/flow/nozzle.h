// Isentropic nozzle flow function and the direction rule of a restriction,
// shared by the valve flow and the turbine.
#pragma once

namespace ec::flow {

// psi(P, kappa) for upstream/downstream pressure ratio P >= 1:
//   P <= 1.01:  the straight line 100 (P - 1) psi_sub(1.01)
//   P <= Pc:    psi_sub(P) = sqrt(2 k/(k-1) (P^(-2/k) - P^(-(k+1)/k)))
//   otherwise:  choked, sqrt(k (2/(k+1))^((k+1)/(k-1)))
// with the critical ratio Pc = 1 / (2/(k+1))^(k/(k-1)).
double nozzle_flow_function(double P, double kappa);

// The upstream state of a restriction between sides a and b: the flow runs
// from a to b when pa/pb > 1, otherwise (equal pressures too) from b to a.
struct Upstream {
  bool a_to_b;
  double p, T, x;  // pressure, temperature, fuel parameter upstream
  double P;        // upstream over downstream pressure
  double sign;     // +1 from a to b, -1 from b to a
};
Upstream upstream_side(double pa, double pb, double Ta, double Tb, double xa, double xb);

}  // namespace ec::flow
