// The NO kinetics of the two-zone model against an independent integration
// (zeldovich_reference.py: N as a species of its own, SciPy's Radau method)
// over fixed temperature-pressure histories with fixed radical fractions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "model/nox.h"

namespace {

namespace nox = ec::model::nox;

const nox::Radicals radicals{2e-4, 3e-5, 2.5e-3, 0.72, 6e-3};

struct History {
  std::vector<double> t, T, p;
  double y0 = 0;
};

History history(const std::string& name) {
  if (name == "cooling") return {{0, 1e-3, 3e-3, 4e-3}, {2750, 2550, 2050, 1750}, {120e5, 100e5, 50e5, 30e5}, 0.0};
  return {{0, 2e-3}, {2400, 2400}, {80e5, 80e5}, 6e-3};
}

double between(const std::vector<double>& xs, const std::vector<double>& ys, double x) {
  const auto hi = std::upper_bound(xs.begin(), xs.end(), x);
  if (hi == xs.begin()) return ys.front();
  if (hi == xs.end()) return ys.back();
  const std::size_t i = static_cast<std::size_t>(hi - xs.begin());
  return ys[i - 1] + (ys[i] - ys[i - 1]) * (x - xs[i - 1]) / (xs[i] - xs[i - 1]);
}

// y_NO at t_end in steps of dt, as the model steps: kinetics at both ends.
double integrate(const History& h, double t_end, double dt) {
  double y = h.y0;
  nox::Kinetics last = nox::kinetics(h.T[0], h.p[0], radicals);
  const int n = static_cast<int>(t_end / dt + 0.5);
  for (int i = 1; i <= n; ++i) {
    const double t = i * dt;
    const nox::Kinetics now = nox::kinetics(between(h.t, h.T, t), between(h.t, h.p, t), radicals);
    y = nox::no_step(y, last, now, dt);
    last = now;
  }
  return y;
}

struct Reference {
  std::string history;
  double t, y_no;
};

// Printed by zeldovich_reference.py.
const Reference references[] = {
    {"cooling", 5.0e-04, 3.309940e-03},
    {"cooling", 1.0e-03, 4.296451e-03},
    {"cooling", 2.0e-03, 4.521559e-03},
    {"cooling", 4.0e-03, 4.395312e-03},
    {"decomposing", 2.0e-04, 5.917261e-03},
    {"decomposing", 1.0e-03, 5.636104e-03},
    {"decomposing", 2.0e-03, 5.374210e-03},
};

// Steps of 0.1 deg at 1800 rpm (9.3 us) and of 2 deg (185 us), the coarse
// steps of a closed cylinder; the trapezoid rule stays within 0.3 % and 2 %.
TEST(Zeldovich, FollowsAnIndependentIntegration) {
  for (const Reference& r : references) {
    const History h = history(r.history);
    EXPECT_NEAR(integrate(h, r.t, r.t / 54), r.y_no, 3e-3 * r.y_no) << r.history << " at " << r.t << " s";
    EXPECT_NEAR(integrate(h, r.t, r.t / std::max(1.0, std::round(r.t / 185e-6))), r.y_no, 2e-2 * r.y_no)
        << r.history << " at " << r.t << " s, coarse";
  }
}

// A step far longer than NO's relaxation time lands on the state where the
// net rate vanishes, from below and from above, without overshooting it (the
// trapezoid rule alone would swing past it).
TEST(Zeldovich, LongStepsSettleOnTheSteadyState) {
  const nox::Kinetics k = nox::kinetics(2600, 100e5, radicals);
  double lo = 0, hi = 0.1;  // the rate falls with y_NO: positive at 0, negative at 0.1
  for (int i = 0; i < 200; ++i) (nox::no_rate(k, 0.5 * (lo + hi)).value > 0 ? lo : hi) = 0.5 * (lo + hi);
  const double y_ss = 0.5 * (lo + hi);
  EXPECT_LT(nox::no_rate(k, y_ss).slope, 0);
  for (const double y0 : {0.0, 3 * y_ss}) {
    for (const double dt : {0.05, 1.0}) {
      EXPECT_NEAR(nox::no_step(y0, k, k, dt), y_ss, 1e-2 * y_ss) << "from " << y0 << " in " << dt << " s";
    }
  }
}

}  // namespace
