// Inputs that run but can hardly be what was meant, told from the settled
// cycle: warnings, not reasons for an invalid point.
#pragma once

#include <string>
#include <vector>

#include "model/config.h"
#include "model/figures.h"

namespace ec::model {

// The smoke limit of a direct-injection diesel at full load, as excess-air
// ratio (the map's default limit lambda_min too).
inline constexpr double smoke_limit_lambda = 1.3;
// Leaner than any engine runs, idle included.
inline constexpr double leanest_lambda = 10;

// One warning per implausible input, in words naming the key; empty when
// none. A run without fuel (motoring) is meant and gets none.
std::vector<std::string> implausible_inputs(const EngineConfig& c, const CycleFigures& f);

}  // namespace ec::model
