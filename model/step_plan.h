// Where the integration takes fine steps and where coarse ones.
#pragma once

#include <vector>

#include "model/config.h"
#include "model/crank_table.h"
#include "model/cylinder.h"

namespace ec::model {

// Fine steps per step from each fine-grid angle of the cycle (counted from
// the engine angle theta0): `coarse_steps` where a coarse step may start,
// 1 elsewhere.
std::vector<int> step_plan(const EngineConfig& c, const CrankTable& crank, const std::vector<Cylinder>& cyls,
                           double theta0);

}  // namespace ec::model
