#include "model/settle.h"

#include <cmath>

namespace ec::model {

namespace {

bool close(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance * std::fabs(b); }

// Degrees of the start of injection per unit of the relative tolerance.
constexpr double injection_start_scale_deg = 100;

// The figures of cycle a lie within the tolerance of those of cycle b.
bool alike(const CycleFigures& a, const CycleFigures& b, double tolerance) {
  return close(a.imep, b.imep, tolerance) && close(a.boost, b.boost, tolerance) &&
         close(a.turbo_rpm, b.turbo_rpm, tolerance) && close(a.lambda, b.lambda, tolerance) &&
         std::fabs(a.injection_start - b.injection_start) <= injection_start_scale_deg * tolerance;
}

}  // namespace

bool settled(const std::vector<CycleFigures>& cs, double tolerance) {
  if (cs.size() < static_cast<std::size_t>(settle_run) + 2) return false;
  for (std::size_t i = cs.size() - settle_run; i < cs.size(); ++i) {
    if (!alike(cs[i - 1], cs[i], tolerance)) return false;
    if (!(std::fabs(cs[i].mass_balance) <= 5 * tolerance)) return false;
  }
  return true;
}

int limit_cycle_period(const std::vector<CycleFigures>& cs, double tolerance) {
  for (int period = 2; period <= 5; ++period) {
    const std::size_t p = static_cast<std::size_t>(period);
    if (cs.size() < 3 * p + 1) continue;
    bool repeats = true;
    for (std::size_t i = cs.size() - 2 * p; i < cs.size() && repeats; ++i) repeats = alike(cs[i - p], cs[i], tolerance);
    if (!repeats) continue;
    // and it moves within the period (else it is settling, not cycling)
    bool moves = false;
    for (std::size_t i = cs.size() - p; i < cs.size() && !moves; ++i) moves = !alike(cs[i - 1], cs[i], tolerance);
    if (moves) return period;
  }
  return 0;
}

}  // namespace ec::model
