/*
 * For positive pressures upstream_side orients a restriction so that P is at least 1, the range
 * nozzle_flow_function is written for.
 */
#include "flow/nozzle.h"

#include <cmath>

namespace ec::flow {

double nozzle_flow_function(double P, double kappa) {
  const double Pc = 1 / std::pow(2 / (kappa + 1), kappa / (kappa - 1));
  // The subsonic curve has infinite slope at P = 1; the line avoids that and meets the curve at
  // 1.01, where 100 * 0.01 = 1.
  if (P <= 1.01) {
    return 100 * (P - 1) *
           std::sqrt(2 * kappa / (kappa - 1) *
                     (std::pow(1.01, -2 / kappa) - std::pow(1.01, -(kappa + 1) / kappa)));
  }
  if (P <= Pc) {
    return std::sqrt(2 * kappa / (kappa - 1) * (std::pow(P, -2 / kappa) - std::pow(P, -(kappa + 1) / kappa)));
  }
  return std::sqrt(kappa * std::pow(2 / (kappa + 1), (kappa + 1) / (kappa - 1)));
}

Upstream upstream_side(double pa, double pb, double Ta, double Tb, double xa, double xb) {
  const bool a_to_b = pa / pb > 1;
  if (a_to_b) return {true, pa, Ta, xa, pa / pb, 1};
  return {false, pb, Tb, xb, pb / pa, -1};
}

}  // namespace ec::flow
