// Heat release of a cylinder from kvo_rohr (state in the library) or
// kvo_rohr2 (state carried here), with the rate shape set from the
// operating point.
#pragma once

#include <array>

#include "model/config.h"
#include "model/library.h"

namespace ec::model {

// The rate shape of an operating point.
//
// The injection lasts t_inj = m_f / q_inj; in crank degrees
// span_inj = 6 n t_inj. Its ratio to the reference point's span,
// r = span_inj / span_inj,ref = (n / n_ref) (m_f / m_f,ref), sets the burn:
//   d = rohr_d r^e, held within [0.55, 1.25];
//   c such that the short (premixed) Wiebe component spans the share
//     s = rohr_premixed_span of the burn: s = (-3.9727273 - 0.09 d) c
//     + 5.43 d - 1.0272727, so c = (5.43 d - 1.0272727 - s) / (3.9727273 + 0.09 d),
//     unless rohr_c gives c outright (engine files written before the span);
//   kvo_rohr2: every span and the offset of the parameter set times
//     r^e, held within [0.5, 2].
// Within that range of d the correlations give positive shape exponents
// and a premixed span inside the burn, so the whole fuel mass is released.
struct CombustionSetup {
  double rohr_c = 0, rohr_d = 0;  // kvo_rohr's correlation variables c and d
  double rohr2_scale = 1;
  double injection_span_deg = 0;  // crank degrees of injection
  double injection_end = 0;       // deg of the cylinder's cycle
};

CombustionSetup combustion_setup(const EngineConfig& c);

// State of one cylinder's heat release carried by the host (kvo_rohr2), or
// with kvo_rohr the phase and start of combustion of its last answer
// (`known` once a call has answered).
struct HeatReleaseState {
  double phase = 0, soc = 0;
  std::array<double, 9> wiebe{};
  bool known = false;
};

struct HeatReleaseCall {
  const Library* lib = nullptr;
  const EngineConfig* config = nullptr;
  CombustionSetup setup;
  double omega = 0;  // crank speed, rad/s
  double Q = 0;      // J released per cylinder and cycle
};

// The call with a cylinder's own heat per cycle and rate shape.
inline HeatReleaseCall with_cylinder(HeatReleaseCall k, double Q, const CombustionSetup& setup) {
  k.Q = Q;
  k.setup = setup;
  return k;
}

// Combustion phase codes the entries report.
inline constexpr int phase_waiting = 0, phase_delay = 1, phase_burning = 2, phase_finished = 5;

struct Release {
  double rate = 0;  // J/s
  int phase = phase_waiting;
  double soc = 0;   // deg, the start of combustion the entry holds
};

// kvo_rohr and kvo_rohr2 cap the ignition delay at this, deg.
inline constexpr double ignition_delay_cap_deg = 20;

// How the start of combustion moves with the start of injection,
// d(theta_soc)/d(theta_inj) = 1 + d(delta)/d(theta), for the delay both
// entries read at the start of injection, delta = tau omega,
// tau ~ p^-1.19 exp(4650 / T):
//   d(delta)/d(theta) = delta (-1.19 dln(p)/d(theta) - 4650 / T^2 dT/d(theta)),
// with the charge's p and T and their slopes along the compression there.
// Below 0 a later start would burn earlier: the delay, read at one state
// only, then no longer stands for the charge it ignites in.
double combustion_start_slope(double delay_deg, double T, double dlnp_dtheta, double dT_dtheta);

// Release rate of cylinder `number` at its angle theta with the charge at p
// and T for injection from `injection_start`, and the phase the entry
// reports. One call per cylinder and crank angle, in rising order: kvo_rohr
// keeps its phase per cylinder in the library. While kvo_rohr waits for the
// start of injection (phase 0, theta < theta_inj, theta <= 710 after its
// reduction to the cycle) a call neither changes its phase nor releases
// heat, so its answer (0, phase 0, the last start of combustion) is given
// without the call.
Release release_rate(const HeatReleaseCall& k, HeatReleaseState& s, int number, double injection_start, double theta,
                     double p, double T);

}  // namespace ec::model
