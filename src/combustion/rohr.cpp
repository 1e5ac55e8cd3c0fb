#include "combustion/rohr.h"

#include <array>
#include <cmath>
#include <string_view>

#include "core/catalogue.h"

namespace ec::combustion {

namespace {

// Element positions of kvo_rohr's vectors, by their catalogue names.
consteval std::size_t in_at(std::string_view name) { return catalogue::input_index("kvo_rohr", name); }
consteval std::size_t out_at(std::string_view name) { return catalogue::output_index("kvo_rohr", name); }

// The four results, by name.
Vec<4> result(double rate, double rate_scaled, std::int32_t phase, double theta_soc) {
  Vec<4> out;
  out[out_at("rate")] = rate;
  out[out_at("rate_scaled")] = rate_scaled;
  out[out_at("phase")] = static_cast<double>(phase);
  out[out_at("theta_soc")] = theta_soc;
  return out;
}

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
  const std::int32_t cylinder = to_int32(in[in_at("cylinder")]);
  if (cylinder < 1 || cylinder > 4) return result(0, 0, waiting, 0);
  CylinderState& S = rohr_cylinder_state[static_cast<std::size_t>(cylinder - 1)];

  const double theta_inj = in[in_at("theta_inj")];
  // theta = theta_in - 720 trunc(theta_in / 720), the exact remainder with
  // the sign of theta_in; within one cycle that is theta_in itself, without
  // the costly fmod.
  const double theta_in = in[in_at("theta")];
  const double theta = std::abs(theta_in) < 720 ? theta_in : std::fmod(theta_in, 720.0);
  const double p = in[in_at("p")], T = in[in_at("T")], omega = in[in_at("omega")];
  const double Q = in[in_at("Q")], factor = in[in_at("factor")];
  const double selector = in[in_at("shape")], c = in[in_at("c")], d = in[in_at("d")];

  // Selectors other than 2 and 3 have no shape: the phase runs on with no rate.
  const auto burning_result = [&](double r) -> Vec<4> {
    if (selector != 2 && selector != 3) return result(0, 0, burning, S.theta_soc);
    return result(r, r * factor, burning, S.theta_soc);
  };
  const auto idle_result = [&](std::int32_t code) -> Vec<4> { return result(0, 0, code, S.theta_soc); };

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
