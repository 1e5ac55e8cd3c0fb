// Flow through a restriction of given effective area between two volumes,
// from kvo_valve, limited so that one step cannot overshoot equal pressures.
#pragma once

#include "model/gas.h"

namespace ec::model {

// 1/C of a volume, C = dm/dp of isentropic filling = m / (kappa p).
double inverse_capacity(const Gas& g);

// Mass that brings two volumes to equal pressure, to linear order:
// dm = |pa - pb| / (1/Ca + 1/Cb). A side of infinite capacity (the ambient)
// has 1/C = 0.
double equalising_mass(double pa, double pb, double inv_ca, double inv_cb);

// The equalising mass of volume a against a reservoir at p_b, which takes
// up any flow without a change of pressure (1/C_b = 0).
double reservoir_equalising_mass(const Gas& a, double p_b);

// The mass flow of `mdot` that one step of `dt` lets through: at most the
// equalising mass `limit_mass`, |mdot| dt <= limit_mass, in the direction
// of mdot.
double step_limited(double mdot, double limit_mass, double dt);

// Whether a flow was held at its step's limit, and its unlimited mass flow.
struct FlowLimit {
  bool limited = false;
  double mdot = 0;  // kg/s
};

// Flow from a to b (negative: from b to a) through `area`. The mass moved in
// one step of `dt` is at most the mass that equalises the two pressures at
// the end of the step: near top dead centre the cylinder is so small that an
// explicit step would otherwise overshoot and ring. The pressures at the end
// of the step are those of now plus dp_a and dp_b, the changes the volumes
// undergo without this flow (the piston's compression or expansion), so
// that the limit lets through the flow that keeps up with the piston and
// does not raise the pressure drop of an open valve with the step. The fuel
// part and the enthalpy flow are scaled with the mass flow.
Flow restriction_flow(const GasContext& k, const Gas& a, const Gas& b, double area, double dt, double dp_a = 0,
                      double dp_b = 0, bool quasi_steady = false, FlowLimit* info = nullptr);

// The pressure change of a cylinder's charge over a step from its volume
// change alone, isentropic: dp = -kappa p dV / V.
double piston_pressure_change(const Gas& g, double V_next);

// The same against a reservoir of fixed state (the ambient), which takes up
// any flow without a change of pressure.
Flow restriction_flow_to_reservoir(const GasContext& k, const Gas& a, double p_b, double T_b, double area,
                                   double dt);

}  // namespace ec::model
