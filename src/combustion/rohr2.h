// kvo_rohr2: rate of heat release of one cylinder at one crank angle, the
// triple Wiebe shape taken from a table of fixed parameter sets, with the
// phase, start angle and parameters carried by the host from call to call.
#pragma once

#include <array>

#include "combustion/wiebe.h"
#include "core/types.h"

namespace ec::combustion {

// The 20 fixed parameter sets; set k is tw_parameter_sets[k - 1].
extern const std::array<TripleWiebe, 20> tw_parameter_sets;

// in: cycle factor n (cycle of 180 n degrees), theta_inj, crank angle, p, T,
//     omega, Q, factor, -, set number, carried phase code, carried start
//     angle, nine carried parameters (w1, w2, offset, span1, span2, span3,
//     m1, m2, m3).
// out: rate, rate * factor, phase code, start angle, the nine parameters.
Vec<13> kvo_rohr2(const Vec<21>& in);

}  // namespace ec::combustion
