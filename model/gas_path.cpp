#include "model/gas_path.h"

namespace ec::model {

double quadratic_drop(double dp_ref, double mdot_ref, double rho_ref, double mdot, double rho) {
  if (!(mdot > 0) || !(rho > 0)) return 0;
  const double q = mdot / mdot_ref;
  return dp_ref * q * q * rho_ref / rho;
}

GasPathLosses gas_path_losses(const EngineConfig& c, const GasPathFlows& f) {
  const double ref = c.loss_reference_flow;
  return {quadratic_drop(c.air_filter_pressure_drop, ref, c.air_filter_reference_density, f.mdot_air, f.rho_inlet),
          quadratic_drop(c.cooler_pressure_drop, ref, c.cooler_reference_density, f.mdot_air, f.rho_charge),
          quadratic_drop(c.aftertreatment_back_pressure, ref, c.aftertreatment_reference_density, f.mdot_exhaust,
                         f.rho_exhaust)};
}

}  // namespace ec::model
