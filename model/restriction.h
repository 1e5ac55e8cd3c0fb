// Flow through a restriction of given effective area between two volumes,
// from kvo_valve, limited so that one step cannot overshoot equal pressures.
#pragma once

#include <array>

#include "model/gas.h"

namespace ec::model {

// 1/C of a volume, C = dm/dp of isentropic filling = m / (kappa p).
double inverse_capacity(const Gas& g);

// The inverse capacities of a flow from a to b, the fall of p_a and the rise
// of p_b per kilogram, the receiving volume's at the incoming gas's
// temperature: kappa p/m (T_in/T), dp = kappa R T_in dm / V. The flow runs
// from the higher pressure (from a at equal pressures).
std::array<double, 2> inflow_inverse_capacities(const Gas& a, const Gas& b);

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
                      double dp_b = 0);

// A valve's flow without its step's limit.
struct FlowLimit {
  double mdot = 0;  // kg/s
};

// A valve's flow at one stage of a step whose valve flows are then solved at
// the step's end (model/valve_step.h), with the flow limit of
// restriction_flow in two respects changed: the receiving volume's pressure
// rises with the gas it takes in at that gas's temperature,
// dp = kappa R T_in dm / V = kappa p/m (T_in/T) dm, and a valve that is a
// cylinder's only open one over the step (`alone`) and has a small drop
// (below drop_share_quasi_steady of the higher pressure, where the
// square-root law holds) moves at most the quasi-steady mass: the mass m h
// with m = K sqrt(dp_eq - m h/C), K = mdot_now / sqrt(dp_now), dp_eq the
// end drop without this flow and 1/C the volumes' joint inverse capacity:
//   m = 2 K^2 dp_eq / (K^2 h/C + sqrt((K^2 h/C)^2 + 4 K^2 dp_eq)).
// The stage then ends at the drop at which the valve passes what the
// volumes' own changes ask, not at equal pressures, and the next stage sees
// that flow. `info` gets the flow without the limit.
Flow valve_stage_flow(const GasContext& k, const Gas& a, const Gas& b, double area, double dt, double dp_a,
                      double dp_b, bool alone, FlowLimit& info);

inline constexpr double drop_share_quasi_steady = 0.03;

// The pressure change of a cylinder's charge over a step from its volume
// change alone, isentropic: dp = -kappa p dV / V.
double piston_pressure_change(const Gas& g, double V_next);

// The same against a reservoir of fixed state (the ambient), which takes up
// any flow without a change of pressure.
Flow restriction_flow_to_reservoir(const GasContext& k, const Gas& a, double p_b, double T_b, double area,
                                   double dt);

}  // namespace ec::model
