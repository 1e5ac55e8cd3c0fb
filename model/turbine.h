// The turbine (kvo_turbin) draining the exhaust plenum into the
// aftertreatment, with its bypass: a wastegate, a restriction (kvo_valve)
// from the exhaust plenum around the turbine. The turbine's reference area
// may be varied. Behind both the aftertreatment holds the outlet pressure
// above ambient by its back pressure.
#pragma once

#include "model/gas.h"

namespace ec::model {

struct TurbineSetup {
  double p_outlet = 0;        // Pa, ambient plus the aftertreatment's back pressure
  double T_ambient = 0;       // K, of gas flowing back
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
  // Of the flow through the turbine, for the cycle's weighted means:
  double dh_s = 0;            // J/kg, isentropic drop from the inlet state to the outlet pressure
  double isentropic_drop = 0; // W, mdot dh_s
  double blade_speed_ratio = 0;  // r omega / sqrt(2 dh_s)
  double outlet_temperature = 0; // K, T_a - dh / cp_a
};

// Turbine of reference area `area` and a wastegate of effective area
// `bypass_area` (0: closed), over a step of dt (for the flow limit). With
// `first` (the point at the step's start, for the corrector) the
// isentropic drop per kg and the outlet temperature are taken from it:
// over a step the plenum's state moves too little to change them.
TurbinePoint turbine(const GasContext& k, const TurbineSetup& s, const Gas& em, double omega, double area,
                     double bypass_area, double dt, const TurbinePoint* first = nullptr);

}  // namespace ec::model
