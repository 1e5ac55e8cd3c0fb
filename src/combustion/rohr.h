// kvo_rohr: rate of heat release of one cylinder at one crank angle, with the
// cylinder's combustion phase kept in the library between calls.
#pragma once

#include <cstdint>

#include "combustion/wiebe.h"
#include "core/types.h"

namespace ec::combustion {

// Combustion phase codes, shared with kvo_rohr2.
inline constexpr std::int32_t waiting = 0, ignition_delay = 1, burning = 2, finished = 5;

// What one cylinder carries from call to call; every field zero at load.
struct CylinderState {
  std::int32_t phase = waiting;
  double theta_soc = 0;  // start-of-combustion angle, degrees
  double burn_span = 0;  // length of the burning phase, degrees
  DoubleWiebe dw;        // stored exactly as the correlations give them
  TripleWiebe tw;
};

// in: cylinder 1..4 (already truncated), -, -, theta_inj, crank angle, p, T,
//     -, -, -, -, omega, Q, factor, shape selector (2 double, 3 triple), c, d.
// out: rate, rate * factor, phase code, theta_soc.
// A cylinder outside 1..4 returns zeros and touches no record.
Vec<4> kvo_rohr(const Vec<17>& in);

}  // namespace ec::combustion
