#include "model/settle.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

double remaining_share(const std::vector<double>& x, double tolerance) {
  constexpr double far = std::numeric_limits<double>::infinity();
  const std::size_t n = x.size();
  if (n < static_cast<std::size_t>(settle_run) + 1) return far;
  const double d1 = x[n - 3] - x[n - 4], d2 = x[n - 2] - x[n - 3], d3 = x[n - 1] - x[n - 2];
  if (d3 == 0 && d2 == 0) return 0;
  const double scale = std::fabs(x[n - 1]);
  if (!(scale > 0)) return far;
  const double largest = std::max({std::fabs(d1), std::fabs(d2), std::fabs(d3)});
  const double r = std::max(d1 != 0 ? std::fabs(d2 / d1) : far, d2 != 0 ? std::fabs(d3 / d2) : 0.0);
  // |d3| r / (1 - r)
  if (r < 1) return std::fabs(d3) * r / (1 - r) / scale;
  // not shrinking: changes of alternating sign keep it in a band as wide as
  // its largest change; changes of one sign drift, far unless tiny
  const bool alternating = d1 * d2 < 0 || d2 * d3 < 0;
  return alternating || largest <= 0.1 * tolerance * scale ? largest / scale : far;
}

bool settled(const std::vector<CycleFigures>& cs, double tolerance) {
  // the first cycle never counts
  if (cs.size() < static_cast<std::size_t>(settle_run) + 2) return false;
  const std::size_t from = cs.size() - settle_run - 1;
  std::vector<double> imep, boost, rpm, lambda, soi, egr;
  for (std::size_t i = from; i < cs.size(); ++i) {
    imep.push_back(cs[i].imep);
    boost.push_back(cs[i].boost);
    rpm.push_back(cs[i].turbo_rpm);
    lambda.push_back(cs[i].lambda);
    egr.push_back(cs[i].egr_rate);  // all zero without EGR
    // the start of injection, in units of injection_start_scale_deg about its last value
    soi.push_back(1 + (cs[i].injection_start - cs.back().injection_start) / injection_start_scale_deg);
    if (i > from && !(std::fabs(cs[i].mass_balance) <= 5 * tolerance)) return false;
  }
  for (const auto* x : {&imep, &boost, &rpm, &lambda, &soi, &egr}) {
    if (!(remaining_share(*x, tolerance) <= tolerance)) return false;
  }
  return true;
}

double shaft_speed_jump(const std::vector<CycleFigures>& cs) {
  const std::size_t n = cs.size();
  if (n < static_cast<std::size_t>(settle_run) + 1) return 0;
  const double d1 = cs[n - 3].turbo_rpm - cs[n - 4].turbo_rpm, d2 = cs[n - 2].turbo_rpm - cs[n - 3].turbo_rpm,
               d3 = cs[n - 1].turbo_rpm - cs[n - 2].turbo_rpm;
  if (d1 == 0 || d2 == 0) return 0;
  const double r1 = d2 / d1, r2 = d3 / d2;
  const bool geometric = r1 >= 0.3 && r1 <= 0.95 && r2 >= 0.3 && r2 <= 0.95 && std::fabs(r1 - r2) <= 0.15;
  if (!geometric) return 0;
  // d3 r / (1 - r)
  const double jump = d3 * r2 / (1 - r2);
  const double cap = 0.05 * std::fabs(cs[n - 1].turbo_rpm);
  return std::clamp(jump, -cap, cap);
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
