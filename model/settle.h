// When a run has settled, and when it has fallen into a limit cycle instead.
#pragma once

#include <vector>

#include "model/figures.h"

namespace ec::model {

// Cycle changes the settle test reads.
constexpr int settle_run = 3;

// How far a figure still is from where it will end, as a share of its
// value, estimated from its last `settle_run` cycle changes d1, d2, d3
// (oldest first). Near a settled state the changes shrink geometrically,
// d(k+1) = r d(k), so the figure moves on by d3 (r + r^2 + ...) =
// |d3| r / (1 - r); r is the larger of |d2/d1| and |d3/d2| (the slower
// decay). A figure whose changes do not shrink (r >= 1) but alternate in
// sign wanders in a band: it is as far as its largest change. One that
// moves on in one sign drifts: infinitely far, unless none of its changes
// exceeds a tenth of the tolerance.
double remaining_share(const std::vector<double>& values, double tolerance);

// Settled: IMEP, boost, turbocharger speed and lambda each lie within
// `tolerance` of where they would end, the start of injection (which the
// CA50 controller moves) within 100 tolerances in degrees, and the mass balance of the last
// cycles is within 5 tolerances (the engine no longer fills or empties its
// plenums). The first cycle starts from guesses and never counts.
bool settled(const std::vector<CycleFigures>& cycles, double tolerance);

// The change of the turbocharger speed still to come, rpm, when its last
// `settle_run` cycle changes shrink geometrically with one ratio r (both
// ratios between 0.3 and 0.95 and within 0.15 of each other):
// d3 r / (1 - r), at most 5 % of the speed; 0 otherwise. The shaft, with
// its inertia, is the slowest part of the engine to settle: moving it by
// that change at once saves the cycles it would take to get there.
double shaft_speed_jump(const std::vector<CycleFigures>& cycles);

// A limit cycle: not settled, but over the last 2P cycles every one of
// those figures repeats the value it had P cycles before, within the
// tolerance, for a period P of 2 to 5 cycles. Returns the smallest such P,
// 0 when there is none.
int limit_cycle_period(const std::vector<CycleFigures>& cycles, double tolerance);

}  // namespace ec::model
