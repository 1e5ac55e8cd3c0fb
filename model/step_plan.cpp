#include "model/step_plan.h"

#include <cmath>

#include "model/geometry.h"

namespace ec::model {

namespace {

// Whether some cylinder's valve areas meet `holds` at each fine-grid angle.
template <class Holds>
std::vector<bool> any_cylinder(const EngineConfig& c, const CrankTable& crank, const std::vector<Cylinder>& cyls,
                               double theta0, long n, Holds holds) {
  std::vector<bool> grid(n, false);
  for (long k = 0; k < n; ++k) {
    for (int j = 0; j < c.cylinders; ++j) {
      grid[k] = grid[k] || holds(at(crank, local_angle(theta0 + k * c.crank_step, cyls[j].offset)));
    }
  }
  return grid;
}

bool overlapping(const AngleData& a) { return a.area_in > 0 && a.area_ex > 0; }
bool some_valve_open(const AngleData& a) { return a.area_in > 0 || a.area_ex > 0; }

// The step sizes, in fine steps: 1, 2, 4, ... below `coarse`, then `coarse`;
// each with the span it needs before an overlap, its own and that of the
// smaller steps after it.
struct StepSize {
  long size = 1;
  long span = 1;
};

std::vector<StepSize> step_sizes(long coarse) {
  std::vector<StepSize> sizes;
  long span = 0;
  for (long s = 1; s < coarse; s *= 2) sizes.push_back({s, span += s});
  sizes.push_back({coarse, span + coarse});
  return sizes;
}

// Fine steps through every valve overlap, coarse steps elsewhere, the step
// at most doubling or halving from one step to the next.
//
// During overlap the cylinder, near its smallest volume, lies between two
// open valves, and the gas it exchanges with both plenums settles within a
// few degrees: the step follows that only when it is a small part of it,
// and the overlap's back flow sets the residual gas, the trapped air and
// the exhaust's state. With one valve open the flows solved at the step's
// end (valve_flows = step_end) hold the valve's quasi-steady drop at any
// step. (The stages' mean instead leaves the cylinder's pressure behind the
// plenum's by about the piston's pressure change over one step, and a change
// of step makes the cylinder take up or give off the change of that lag
// within a step: a flow spike of about (h_old - h_new) / h_new times the
// lag's flow.) Changing the step by at most a factor of two keeps what a
// change of step disturbs within the flow's own change from step to step,
// and a step starting at a multiple of itself makes every cylinder whose
// spacing is a whole number of coarse steps see the same steps.
std::vector<int> overlap_plan(const EngineConfig& c, const CrankTable& crank, const std::vector<Cylinder>& cyls,
                              double theta0) {
  const long n = std::lround(720.0 / c.crank_step);
  const std::vector<bool> overlap = any_cylinder(c, crank, cyls, theta0, n, overlapping);
  // clear[k]: fine steps from angle k to the next overlap angle (cyclic)
  std::vector<long> clear(n, 0);
  long run = 0;
  for (long pass = 0; pass < 2; ++pass) {
    for (long k = n - 1; k >= 0; --k) {
      run = overlap[k] ? 0 : run + 1;
      clear[k] = run;
    }
  }
  const std::vector<StepSize> sizes = step_sizes(c.coarse_steps);
  std::vector<int> parts(n, 1);
  long previous = 1;
  for (long k = 0; k < n;) {
    long s = 1;
    // The largest size at most twice the last whose step and the smaller
    // steps after it end before the overlap (the step's end angle included),
    // starting at a multiple of itself: the plan then repeats from cylinder
    // to cylinder wherever their spacing is a whole number of coarse steps,
    // and no step crosses the cycle's end.
    for (const StepSize& z : sizes) {
      if (z.size <= 2 * previous && z.span < clear[k] && k % z.size == 0 && k + z.size <= n) s = z.size;
    }
    parts[k] = static_cast<int>(s);
    previous = s;
    k += s;
  }
  return parts;
}

// Coarse steps of `coarse_steps` fine steps only where every cylinder's
// valves stay shut over the whole step, fine steps elsewhere. With the
// stages' mean through an open valve (valve_flows = stage_mean) the explicit
// step carries the cylinder's pressure behind the plenum's by about the
// piston's pressure change over one step, and where the step changes the
// cylinder gains or loses the mass of that change of lag within a step or
// two: a spike of the valve flow of several times its change from step to
// step. With the valves shut there is no flow to disturb, and the heat
// release, a function of the angle alone, is integrated on its own finer
// grid. With four cylinders 180 deg apart some valve is open at every angle,
// so the default engine takes the fine step throughout.
std::vector<int> shut_valve_plan(const EngineConfig& c, const CrankTable& crank, const std::vector<Cylinder>& cyls,
                                 double theta0) {
  const long n = std::lround(720.0 / c.crank_step);
  const std::vector<bool> open = any_cylinder(c, crank, cyls, theta0, n, some_valve_open);
  const long m = c.coarse_steps;
  std::vector<int> parts(n, 1);
  for (long k = 0; m > 1 && k + m <= n; k += m) {
    bool shut = true;
    for (long i = k; i <= k + m; ++i) shut = shut && !open[i % n];
    if (shut) parts[k] = static_cast<int>(m);
  }
  return parts;
}

}  // namespace

std::vector<int> step_plan(const EngineConfig& c, const CrankTable& crank, const std::vector<Cylinder>& cyls,
                           double theta0) {
  return c.coarse_steps_when == CoarseSteps::no_overlap ? overlap_plan(c, crank, cyls, theta0)
                                                        : shut_valve_plan(c, crank, cyls, theta0);
}

}  // namespace ec::model
