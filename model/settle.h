// When a run has settled, and when it has fallen into a limit cycle instead.
#pragma once

#include <vector>

#include "model/figures.h"

namespace ec::model {

// Cycle changes that must all be within the tolerance.
constexpr int settle_run = 3;

// Settled: over the last `settle_run` cycle changes, IMEP, boost,
// turbocharger speed and lambda each changed by no more than `tolerance`
// of their value per cycle, the start of injection (which the CA50
// controller moves) by no more than 100 tolerances in degrees (0.1 deg at
// 0.001), and the mass balance of each of those cycles
// is within 5 tolerances (the engine no longer fills or empties its
// plenums). The first cycle starts from guesses and never counts.
bool settled(const std::vector<CycleFigures>& cycles, double tolerance);

// A limit cycle: not settled, but over the last 2P cycles every one of
// those figures repeats the value it had P cycles before, within the
// tolerance, for a period P of 2 to 5 cycles. Returns the smallest such P,
// 0 when there is none.
int limit_cycle_period(const std::vector<CycleFigures>& cycles, double tolerance);

}  // namespace ec::model
