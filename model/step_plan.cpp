#include "model/step_plan.h"

#include <cmath>

#include "model/geometry.h"

namespace ec::model {

// Fine steps from 15 deg before to 15 deg after every cylinder's valve
// overlap, steps of `coarse_steps` fine steps elsewhere. During overlap the
// cylinder near top dead centre is small against the flows through both
// valves: coarser steps there move the pumping loop and the boost. At the
// ends of the overlap it still follows the plenums quickly, and a change of
// step right there leaves a kink in its pressure; 15 deg on, it does not.
// Closed cylinders, the burn and the blowdown take the coarse step.
std::vector<int> step_plan(const EngineConfig& c, const CrankTable& crank, const std::vector<Cylinder>& cyls,
                           double theta0) {
  constexpr double overlap_margin_deg = 15;
  const long n = std::lround(720.0 / c.crank_step);
  const long margin = std::lround(overlap_margin_deg / c.crank_step);
  std::vector<bool> fine(n, false);
  for (long k = 0; k < n; ++k) {
    for (int j = 0; j < c.cylinders; ++j) {
      const AngleData a = at(crank, local_angle(theta0 + k * c.crank_step, cyls[j].offset));
      if (a.area_in <= 0 || a.area_ex <= 0) continue;
      for (long i = k - margin; i <= k + margin; ++i) fine[((i % n) + n) % n] = true;
    }
  }
  const long m = c.coarse_steps;
  std::vector<int> parts(n, 1);
  for (long k = 0; m > 1 && k + m <= n; k += m) {
    bool coarse = true;
    for (long i = k; i <= k + m; ++i) coarse = coarse && !fine[i % n];
    if (coarse) parts[k] = static_cast<int>(m);
  }
  return parts;
}

}  // namespace ec::model
