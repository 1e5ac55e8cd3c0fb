// The turbine (kvo_turbin) draining the exhaust plenum to the ambient, with
// its bypass: a wastegate, a restriction (kvo_valve) from the exhaust
// plenum around the turbine. The turbine's reference area may be varied.
#pragma once

#include "model/gas.h"

namespace ec::model {

struct TurbineSetup {
  double p_ambient = 0, T_ambient = 0;
  double radius = 0;          // m
  double h_ambient = 0;       // J/kg of ambient air, for back flow
};

struct TurbinePoint {
  Flow out_of_exhaust;        // turbine and wastegate together
  double torque = 0;          // N m on the shaft
  double mdot_turbine = 0;    // kg/s, positive out of the plenum
  double mdot_wastegate = 0;  // kg/s, positive out of the plenum
  double mdot_air = 0;        // kg/s of air (not burnt fuel) through both
  double enthalpy_drop = 0;   // W, mdot (ha - hb) of the turbine
  double inlet_enthalpy = 0;  // J/kg at the turbine inlet
};

// Turbine of reference area `area` and a wastegate of effective area
// `bypass_area` (0: closed), over a step of dt (for the flow limit).
TurbinePoint turbine(const GasContext& k, const TurbineSetup& s, const Gas& em, double omega, double area,
                     double bypass_area, double dt);

}  // namespace ec::model
