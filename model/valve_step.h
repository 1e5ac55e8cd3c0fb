// A cylinder's valve flows over a Heun step solved at the step's end.
//
// With a valve open the cylinder's pressure settles against the plenum's
// within a small part of a coarse step, at the drop at which the valve
// passes what the piston asks; the drop is a few hundred Pa where the
// piston changes the pressure by tens of kPa over a step. Heun's corrector,
// at a predicted state the flow limit has brought to equal pressures, sees
// almost no flow, so the mean of the two stages leaves the cylinder behind
// the plenum by about the piston's change over one step, and a change of
// step moves that lag's mass within a step or two. Here each open valve
// moves, over the step,
//   m = (1 - theta) F(dp_n) + theta F(dp_end),
// F the orifice's square-root law through the stage at the step's end,
// F(x) = K sgn(x) sqrt|x|, K = |F_pred| / sqrt|dp_pred| (F_pred the
// corrector's flow without the limit), and the drops at the step's end
//   dp_end = D - h A m,
// D the drops at Heun's end of the step less the valves' Heun flows, A what
// one kilogram through each valve does to both drops of the cylinder: the
// inverse capacities, the receiving volume's at the incoming gas's
// temperature, dp = kappa R T_in dm / V. theta = 1/2 + (theta_stiff - 1/2)
// lambda h / (1 + lambda h), lambda h = A_vv h F / (2 |dp|): the trapezoid
// rule for a flow that barely moves its drop within the step, and towards
// theta_stiff for one that settles within it. In y = sgn(x) sqrt|x| the
// flows are linear, m = c + theta K y, and Newton's method solves, for both
// valves of a cylinder at once,
//   y|y| - D + h A (c + theta K y) = 0.
// The step takes the difference to Heun's mean flows, and the corrector's
// piston work is taken at the pressure the step then ends at.
#pragma once

#include <array>

#include "model/stepper.h"

namespace ec::model {

// theta of a flow that settles within the step: 1 holds the drop of the
// step's mean flow at its end, half a step late; below 1 the lag shrinks to
// (theta - 1/2) of a step, and an error of the drop changes sign and dies by
// a factor (1 - theta) / theta per step (1/9 at 0.9; at 3/4, 1/3, the flows
// after a change of step swing further than the continuity of the trace
// allows at one point).
inline constexpr double theta_stiff = 0.9;

struct EndFlows {
  // per cylinder, intake and exhaust: the end flow less Heun's mean of its
  // stages, in the valve's direction (into the cylinder, out of it); the end
  // flow carries the burnt fuel and enthalpy of the volume it comes from
  std::array<std::array<Flow, 2>, max_cylinders> extra{};
  std::array<double, max_cylinders> dp_cyl{};  // Pa, the cylinder pressure's change from the extra flows
};

// Heun's end of the step as the end flows see it: the cylinders with a valve
// open evaluated, the plenums from the predicted state to linear order.
State heun_end_state(const Stepper& s, const StageAngles& start, const StageAngles& end, const State& pred,
                     const Derivative& d1, const Derivative& d2, const State& heun);

// The pressure change a volume's rates make, ideal gas at the charge's
// kappa: dp/dt = (kappa - 1)/V (U' - u m') + p/m m', u = U/m.
double pressure_rate(const Gas& g, double dm, double dU);

EndFlows end_flows(const Stepper& s, const StageAngles& start, const StageAngles& end, const State& pred,
                   const Derivative& d1, const Derivative& d2, const State& heun_end);

// Moves the extra flows into `next` and books them, with the corrector's
// piston work of each cylinder with a valve open at the end pressure,
// W = 1/2 h (p_end - p_pred) dV/dt more.
void apply_end_flows(const Stepper& s, const EndFlows& e, const StageAngles& start, const StageAngles& end,
                     const State& pred, const State& heun_end, State& next, Books& books, RunTotals& totals,
                     StepOutcome& o);

}  // namespace ec::model
