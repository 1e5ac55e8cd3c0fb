#include "combustion/rohr.h"

#include <array>
#include <cmath>

namespace ec::combustion {

namespace {

// The per-cylinder records, one for each cylinder index 1 to 4.
std::array<CylinderState, 4> rohr_cylinder_state{};

// Rate of the shape `selector` picks, from the parameters stored in S
// (0 for selectors other than 2 and 3).
double shape_rate(const CylinderState& S, double selector, double theta, double Q, double omega) {
  if (selector == 2) {
    return double_wiebe_rate(S.dw, S.burn_span, theta, S.theta_soc, Q, omega);
  }
  if (selector == 3) {
    // A burning span of zero or less leaves no shape.
    if (S.burn_span <= 0) return 0.0;
    return triple_wiebe_rate(S.tw, theta, S.theta_soc, Q, omega, kept_state_rule);
  }
  return 0.0;
}

// Parameters and burning span of the selected shape at the start of combustion.
void fit_shape(CylinderState& S, double selector, double c, double d) {
  if (selector == 2) {
    const DoubleWiebeFit fit = double_wiebe_fit(c, d);
    S.dw = fit.shape;
    S.burn_span = fit.burn_span;
  } else if (selector == 3) {
    const TripleWiebeFit fit = triple_wiebe_fit(c, d);
    S.tw = fit.shape;
    S.burn_span = fit.burn_span;
  }
}

}  // namespace

Vec<4> kvo_rohr(const Vec<17>& in) {
  const std::int32_t cylinder = to_int32(in[0]);
  if (cylinder < 1 || cylinder > 4) return {0, 0, 0, 0};
  CylinderState& S = rohr_cylinder_state[static_cast<std::size_t>(cylinder - 1)];

  const double theta_inj = in[3];
  // theta = in[4] - 720 trunc(in[4] / 720), the exact remainder with the sign
  // of in[4]; within one cycle that is in[4] itself, without the costly fmod.
  const double theta = std::abs(in[4]) < 720 ? in[4] : std::fmod(in[4], 720.0);
  const double p = in[5], T = in[6], omega = in[11], Q = in[12], factor = in[13];
  const double selector = in[14], c = in[15], d = in[16];

  // Selectors other than 2 and 3 have no shape: the phase runs on with no rate.
  const auto burning_result = [&](double r) -> Vec<4> {
    if (selector != 2 && selector != 3) return {0, 0, static_cast<double>(burning), S.theta_soc};
    return {r, r * factor, static_cast<double>(burning), S.theta_soc};
  };
  const auto idle_result = [&](std::int32_t code) -> Vec<4> {
    return {0, 0, static_cast<double>(code), S.theta_soc};
  };

  // Re-arm for the next cycle.
  if (theta < theta_inj && theta > 10 && S.phase == finished) {
    S.phase = waiting;
    return idle_result(waiting);
  }
  // Start of injection: the delay runs if the charge is hot and dense enough,
  // otherwise nothing burns this cycle.
  if (theta >= theta_inj && S.phase == waiting) {
    if (p >= 1e6 && T >= 600) {
      S.theta_soc = std::fmod(theta_inj + ignition_delay_deg(p, T, omega, sp(3.1415f)), 720.0);
      S.phase = ignition_delay;
    } else {
      S.phase = finished;
    }
    return idle_result(S.phase);
  }
  if (theta >= theta_inj && theta < S.theta_soc && S.phase == ignition_delay) {
    return idle_result(ignition_delay);
  }
  if (theta >= S.theta_soc) {
    if (S.phase == ignition_delay) {
      fit_shape(S, selector, c, d);
      S.phase = burning;
      return burning_result(shape_rate(S, selector, theta, Q, omega));
    }
    if (S.phase == burning && theta <= S.theta_soc + S.burn_span) {
      return burning_result(shape_rate(S, selector, theta, Q, omega));
    }
  }
  // Outside every window: the phase holds, and past 710 degrees the cycle is over.
  if (theta > 710) S.phase = finished;
  return idle_result(S.phase);
}

}  // namespace ec::combustion
