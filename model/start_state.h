// The state a run starts from.
#pragma once

#include <vector>

#include "model/config.h"
#include "model/cylinder.h"
#include "model/gas.h"
#include "model/geometry.h"
#include "model/stepper.h"

namespace ec::model {

// The cylinders in firing order, each with its number and angle offset.
std::vector<Cylinder> cylinders(const EngineConfig& c);

// At engine angle theta0: the plenums at their start states; each cylinder
// filled from the intake plenum and compressed or expanded polytropically
// from BDC, or holding exhaust gas during its exhaust stroke.
State start_state(const GasContext& gk, const EngineConfig& c, const Geometry& geo,
                  const std::vector<Cylinder>& cyls, double theta0);

}  // namespace ec::model
