// Pressure losses of the gas path around the turbocharger: the air filter
// ahead of the compressor, the charge-air cooler behind it and the
// aftertreatment behind the turbine. Each is a quadratic flow resistance,
//   dp = dp_ref (mdot / mdot_ref)^2 (rho_ref / rho),
// the drop of a fixed geometry in turbulent flow (dp = zeta rho c^2 / 2 with
// c = mdot / (rho A)), given by its drop at a reference flow and density.
// The filter box, the cooler with its pipes and the aftertreatment's volume
// smooth the pulses, so each drop is taken at the previous cycle's mean
// flow and density and held over the next cycle.
#pragma once

#include "model/config.h"

namespace ec::model {

struct GasPathLosses {
  double air_filter = 0;      // Pa, ambient to compressor inlet
  double cooler = 0;          // Pa, compressor outlet to intake plenum
  double aftertreatment = 0;  // Pa, turbine outlet to ambient
};

// Cycle means the losses are taken at.
struct GasPathFlows {
  double mdot_air = 0;        // kg/s through filter and cooler
  double mdot_exhaust = 0;    // kg/s through the aftertreatment
  double rho_inlet = 0;       // kg/m3 at the filter (ambient air)
  double rho_charge = 0;      // kg/m3 at the cooler outlet (intake plenum)
  double rho_exhaust = 0;     // kg/m3 at the turbine outlet
};

// dp = dp_ref (mdot / mdot_ref)^2 (rho_ref / rho); 0 without flow.
double quadratic_drop(double dp_ref, double mdot_ref, double rho_ref, double mdot, double rho);

GasPathLosses gas_path_losses(const EngineConfig& c, const GasPathFlows& f);

}  // namespace ec::model
