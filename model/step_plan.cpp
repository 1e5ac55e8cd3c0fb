#include "model/step_plan.h"

#include <cmath>

#include "model/geometry.h"

namespace ec::model {

// Coarse steps of `coarse_steps` fine steps only where every cylinder's
// valves stay shut over the whole step, fine steps elsewhere. Through an
// open valve the explicit step carries the cylinder's pressure behind the
// plenum's by an amount that grows with the step (the flow limit closes the
// gap at the end of each step, so the lag is of the order of the piston's
// pressure change over one step), and where the step changes the cylinder
// gains or loses the mass of that change of lag within a step or two: a
// spike of the valve flow of several times its change from step to step.
// With the valves shut there is no flow to disturb, and the heat release,
// a function of the angle alone, is integrated on its own finer grid.
// With four cylinders 180 deg apart some valve is open at every angle, so
// the default engine takes the fine step throughout.
std::vector<int> step_plan(const EngineConfig& c, const CrankTable& crank, const std::vector<Cylinder>& cyls,
                           double theta0) {
  const long n = std::lround(720.0 / c.crank_step);
  std::vector<bool> open(n, false);
  for (long k = 0; k < n; ++k) {
    for (int j = 0; j < c.cylinders; ++j) {
      const AngleData a = at(crank, local_angle(theta0 + k * c.crank_step, cyls[j].offset));
      open[k] = open[k] || a.area_in > 0 || a.area_ex > 0;
    }
  }
  const long m = c.coarse_steps;
  std::vector<int> parts(n, 1);
  for (long k = 0; m > 1 && k + m <= n; k += m) {
    bool shut = true;
    for (long i = k; i <= k + m; ++i) shut = shut && !open[i % n];
    if (shut) parts[k] = static_cast<int>(m);
  }
  return parts;
}

}  // namespace ec::model
