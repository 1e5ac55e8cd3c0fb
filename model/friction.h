// Engine friction: friction mean effective pressure of the Chen-Flynn form
// from the peak cylinder pressure and the mean piston speed,
//   fmep = A + B p_max + C S_p + D S_p^2.
#pragma once

#include "model/config.h"

namespace ec::model {

double friction_mep(const EngineConfig& c, double p_max, double mean_piston_speed);

}  // namespace ec::model
