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

// Flow from a to b (negative: from b to a) through `area`. The mass moved in
// one step of `dt` is at most the equalising mass: near top dead centre the
// cylinder is so small that an explicit step would otherwise overshoot and
// ring. The fuel part and the enthalpy flow are scaled with the mass flow.
Flow restriction_flow(const GasContext& k, const Gas& a, const Gas& b, double area, double dt);

// The same against a reservoir of fixed state (the ambient), which takes up
// any flow without a change of pressure.
Flow restriction_flow_to_reservoir(const GasContext& k, const Gas& a, double p_b, double T_b, double area,
                                   double dt);

}  // namespace ec::model
